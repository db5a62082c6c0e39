#include "support/ZTTestHome.h"
#include "support/main/ZTSanitizerDefaults.h"
#include "ztcore/ZTAppSetup.h"

#include <QApplication>

#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <poll.h>
#include <string>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// A private X server for this test process: Xvfb picks a free display and
// tells it through a pipe, so test processes running side by side never meet.
class Xvfb {
public:
    ~Xvfb()
    {
        if (m_pid > 0) {
            kill(m_pid, SIGTERM);
            waitpid(m_pid, nullptr, 0);
        }
    }

    // The display name (":N"), or an empty string with the reason in error.
    std::string start(std::string &error)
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
            for (int fd = 3; fd < 1024; ++fd) {
                if (fd != fds[1])
                    close(fd);
            }
            const std::string fd = std::to_string(fds[1]);
            execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-nolisten", "tcp", "-screen", "0",
                "640x480x24", static_cast<char *>(nullptr));
            _exit(127);
        }
        close(fds[1]);
        std::string number;
        pollfd readable {fds[0], POLLIN, 0};
        char character = 0;
        while (
            poll(&readable, 1, 20000) > 0 && read(fds[0], &character, 1) == 1 && character != '\n')
            number += character;
        close(fds[0]);
        if (number.empty()) {
            error = "Xvfb did not start (is the package xvfb installed?)";
            return {};
        }
        return ":" + number;
    }

private:
    pid_t m_pid = -1;
};

} // namespace

int main(int argc, char **argv)
{
    ZTTestHome home;
    ::testing::InitGoogleTest(&argc, argv);
    // Listing the tests needs no display.
    if (GTEST_FLAG_GET(list_tests))
        return RUN_ALL_TESTS();

    // These tests need a real X server: without one they fail, never skip.
    Xvfb xvfb;
    std::string error;
    const std::string display = xvfb.start(error);
    if (display.empty()) {
        std::fprintf(stderr, "X11 tests cannot run: %s\n", error.c_str());
        return 1;
    }
    qputenv("DISPLAY", display.c_str());
    qputenv("QT_QPA_PLATFORM", "xcb");
    QApplication app(argc, argv);
    ZTAppSetup::setTestingMode(true);
    return RUN_ALL_TESTS();
}
