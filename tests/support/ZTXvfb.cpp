/*
 * Starts Xvfb on a display number the server picks itself and reports through a pipe, so runs side
 * by side do not collide. The caller gets the display's name and ends the server with stop().
 */
#include "ZTXvfb.h"

#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

std::string ZTXvfb::start(std::string &error)
{
    int fds[2];
    if (pipe(fds) != 0) {
        error = "cannot create a pipe";
        return {};
    }
    m_pid = fork();
    if (m_pid < 0) {
        error = "cannot fork";
        return {};
    }
    if (m_pid == 0) {
        // The server dies with this process, however it ends, and holds none of
        // its outputs: a test runner waiting for them would wait for ever.
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        const int null = open("/dev/null", O_RDWR);
        dup2(null, STDIN_FILENO);
        dup2(null, STDOUT_FILENO);
        dup2(null, STDERR_FILENO);
        // Closes what was inherited except the pipe's write end, which Xvfb needs for its answer.
        for (int fd = 3; fd < 1024; ++fd) {
            if (fd != fds[1])
                close(fd);
        }
        const std::string fd = std::to_string(fds[1]);
        execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-nolisten", "tcp", "-screen", "0",
            "640x480x24", static_cast<char *>(nullptr));
        _exit(127);
    }
    // With this copy closed, a child that dies leaves no writer, and the read below ends at once
    // instead of waiting for the limit.
    close(fds[1]);
    std::string number;
    pollfd readable {fds[0], POLLIN, 0};
    char character = 0;
    while (poll(&readable, 1, 20000) > 0 && read(fds[0], &character, 1) == 1 && character != '\n')
        number += character;
    close(fds[0]);
    if (number.empty()) {
        error = "Xvfb did not start (is the package xvfb installed?)";
        return {};
    }
    // An answer of "99" and a newline becomes ":99".
    return ":" + number;
}

void ZTXvfb::stop()
{
    // A pid of -1 would make kill() signal every process it may reach.
    if (m_pid <= 0)
        return;
    kill(m_pid, SIGTERM);
    waitpid(m_pid, nullptr, 0);
    m_pid = -1;
}
