#pragma once

#include <functional>

// Runs `body` as a user that file permissions bind. Under root, as CI runs, it
// runs in a child process that has dropped to an unprivileged uid and gid first,
// and the child's failures fail the test; the test is skipped, saying why, only
// where privileges cannot be dropped. Files the body needs it makes itself.
void ZTRunUnprivileged(const std::function<void()> &body);
