/*
 * Runs the body directly for an ordinary user, and under root in a forked child that gives up its
 * groups and ids first. The child's exit status carries the outcome back: 0 for success, 1 for
 * failed expectations, 77 for privileges it could not drop.
 */
#include "ZTUnprivileged.h"

#include <gtest/gtest.h>

#include <grp.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace {

// The kernel's overflow ids, "nobody" and "nogroup" on Debian: no file is theirs.
constexpr uid_t kUnprivilegedUser = 65534;
constexpr gid_t kUnprivilegedGroup = 65534;
constexpr int kCannotDrop = 77;

} // namespace

void ZTRunUnprivileged(const std::function<void()> &body)
{
    if (geteuid() != 0) {
        body();
        return;
    }
    // Text still buffered at the fork would be copied into the child and printed twice.
    std::fflush(nullptr);
    const pid_t child = fork();
    if (child < 0)
        GTEST_SKIP() << "permissions do not bind root, and no child could be made to drop them: "
                     << std::strerror(errno);
    if (child == 0) {
        // The user id goes last: once it is no longer root's, the process may not change its
        // groups.
        if (setgroups(0, nullptr) != 0 || setresgid(kUnprivilegedGroup, kUnprivilegedGroup,
                                              kUnprivilegedGroup) != 0
            || setresuid(kUnprivilegedUser, kUnprivilegedUser, kUnprivilegedUser) != 0
            || geteuid() == 0) {
            std::fprintf(stderr, "cannot drop privileges: %s\n", std::strerror(errno));
            std::fflush(nullptr);
            _exit(kCannotDrop);
        }
        body();
        std::fflush(nullptr);
        // No exit handlers: they belong to the parent's run.
        _exit(::testing::Test::HasFailure() ? 1 : 0);
    }
    int status = 0;
    // A signal can interrupt the wait before the child ends, so it is repeated.
    while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    if (WIFEXITED(status) && WEXITSTATUS(status) == kCannotDrop)
        GTEST_SKIP() << "permissions do not bind root, and it could not drop to uid "
                     << kUnprivilegedUser;
    // A child killed by a signal has no exit status and fails here too.
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
        << "the unprivileged run failed (status " << status << "), see its output above";
}
