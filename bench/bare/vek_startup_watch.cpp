// Starts a program and watches the X server for its first top-level window and
// for its tray icon being mapped inside the XEmbed tray (the tray reparents the
// icon window, then maps it). A few seconds after the start it reads the
// program's resident memory and the shared libraries it has mapped, then ends it.
//
//   vek_startup_watch [--seconds S] -- program [arguments...]
//
// Prints one line: window_ms=... tray_ms=... rss_kib=... libraries=... library_kib=...
// then the resident memory by kind (from /proc/PID/smaps): program_kib (the
// executable's own pages), heap_kib (the main heap), anon_kib (other anonymous
// memory: thread arenas, large blocks, stacks), library_rss_kib (shared
// libraries) and file_kib (other files: fonts, caches, locale data), and what
// the program holds of its own (from /proc/PID/smaps_rollup): private_dirty_kib,
// anonymous_kib and pss_kib (shared pages counted in part). Clean file pages
// belong to the page cache, not to the program. A time is -1 when it did not
// happen within S seconds.

#include <xcb/xcb.h>

#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

double millisecondsSince(Clock::time_point start)
{
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

long residentKiB(pid_t pid)
{
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("VmRSS:", 0) == 0)
            return std::strtol(line.c_str() + 6, nullptr, 10);
    }
    return -1;
}

// Distinct shared objects in the process's mappings, and their sizes on disk.
void mappedLibraries(pid_t pid, int &count, long &kib)
{
    std::ifstream maps("/proc/" + std::to_string(pid) + "/maps");
    std::set<std::string> paths;
    std::string line;
    while (std::getline(maps, line)) {
        const auto slash = line.find('/');
        if (slash == std::string::npos)
            continue;
        const std::string path = line.substr(slash);
        if (path.find(".so") != std::string::npos)
            paths.insert(path);
    }
    count = int(paths.size());
    kib = 0;
    for (const auto &path : paths) {
        struct stat info { };
        if (stat(path.c_str(), &info) == 0)
            kib += long(info.st_size / 1024);
    }
}

struct ResidentByKind {
    long program = 0;
    long heap = 0;
    long anonymous = 0;
    long libraries = 0;
    long files = 0;
};

ResidentByKind residentByKind(pid_t pid)
{
    const std::string proc = "/proc/" + std::to_string(pid);
    std::vector<char> target(4096);
    const ssize_t length = readlink((proc + "/exe").c_str(), target.data(), target.size() - 1);
    const std::string executable(target.data(), length > 0 ? size_t(length) : 0);
    std::ifstream smaps(proc + "/smaps");
    ResidentByKind result;
    long *kind = nullptr;
    std::string line;
    while (std::getline(smaps, line)) {
        const auto dash = line.find('-');
        const auto space = line.find(' ');
        if (dash != std::string::npos && space != std::string::npos && dash < space
            && line.find_first_not_of("0123456789abcdef") == dash) {
            // A mapping's first line: range, permissions, offset, device, inode, name.
            const auto slash = line.find('/');
            const std::string name =
                slash == std::string::npos ? std::string() : line.substr(slash);
            if (line.find("[heap]") != std::string::npos)
                kind = &result.heap;
            else if (name.empty())
                kind = &result.anonymous;
            else if (name == executable)
                kind = &result.program;
            else if (name.find(".so") != std::string::npos)
                kind = &result.libraries;
            else
                kind = &result.files;
        } else if (kind && line.rfind("Rss:", 0) == 0) {
            *kind += std::strtol(line.c_str() + 4, nullptr, 10);
        }
    }
    return result;
}

struct Rollup {
    long privateDirty = -1;
    long anonymous = -1;
    long proportional = -1;
};

Rollup rollup(pid_t pid)
{
    std::ifstream smaps("/proc/" + std::to_string(pid) + "/smaps_rollup");
    Rollup result;
    std::string line;
    const auto read = [&line](const char *key, long &into) {
        const size_t length = std::strlen(key);
        if (line.compare(0, length, key) == 0)
            into = std::strtol(line.c_str() + length, nullptr, 10);
    };
    while (std::getline(smaps, line)) {
        read("Private_Dirty:", result.privateDirty);
        read("Anonymous:", result.anonymous);
        read("Pss:", result.proportional);
    }
    return result;
}

void endChild(pid_t pid)
{
    kill(pid, SIGTERM);
    for (int i = 0; i < 500; ++i) {
        if (waitpid(pid, nullptr, WNOHANG) == pid)
            return;
        usleep(10000);
    }
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
}

} // namespace

int main(int argc, char **argv)
{
    double seconds = 5;
    int first = 1;
    for (; first < argc; ++first) {
        if (std::strcmp(argv[first], "--seconds") == 0 && first + 1 < argc)
            seconds = std::atof(argv[++first]);
        else if (std::strcmp(argv[first], "--") == 0) {
            ++first;
            break;
        } else
            break;
    }
    if (first >= argc) {
        std::fprintf(stderr, "usage: %s [--seconds S] -- program [arguments...]\n", argv[0]);
        return 2;
    }

    xcb_connection_t *connection = xcb_connect(nullptr, nullptr);
    if (xcb_connection_has_error(connection)) {
        std::fprintf(stderr, "cannot connect to the X server\n");
        return 1;
    }
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(connection)).data->root;
    const uint32_t rootMask = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
    xcb_change_window_attributes(connection, root, XCB_CW_EVENT_MASK, &rootMask);
    // A round trip, so the selection holds before the program starts.
    free(xcb_get_input_focus_reply(connection, xcb_get_input_focus(connection), nullptr));

    const Clock::time_point start = Clock::now();
    const pid_t pid = fork();
    if (pid == 0) {
        execvp(argv[first], argv + first);
        std::perror("exec");
        _exit(127);
    }

    struct Mapped {
        xcb_window_t window;
        double ms;
    };
    std::vector<Mapped> topLevels;
    std::set<xcb_window_t> docked;
    xcb_window_t pendingIcon = XCB_NONE;
    double trayMs = -1;

    const auto iconMapped = [&](xcb_window_t window) {
        if (trayMs < 0)
            trayMs = millisecondsSince(start);
        if (pendingIcon == window)
            pendingIcon = XCB_NONE;
    };

    const int fd = xcb_get_file_descriptor(connection);
    bool exited = false;
    while (true) {
        const double left = seconds * 1000 - millisecondsSince(start);
        if (left <= 0)
            break;
        pollfd waiting {fd, POLLIN, 0};
        poll(&waiting, 1, int(left) + 1);
        while (xcb_generic_event_t *event = xcb_poll_for_event(connection)) {
            const std::unique_ptr<xcb_generic_event_t, decltype(&free)> owned(event, &free);
            switch (event->response_type & 0x7f) {
            case XCB_MAP_NOTIFY: {
                const auto *map = reinterpret_cast<xcb_map_notify_event_t *>(event);
                if (map->event == root && !map->override_redirect)
                    topLevels.push_back({map->window, millisecondsSince(start)});
                else if (map->window == pendingIcon)
                    iconMapped(map->window);
                break;
            }
            case XCB_REPARENT_NOTIFY: {
                // Only the tray reparents here: no window manager runs.
                const auto *reparent = reinterpret_cast<xcb_reparent_notify_event_t *>(event);
                if (reparent->event != root || reparent->parent == root)
                    break;
                docked.insert(reparent->window);
                if (trayMs >= 0)
                    break;
                const uint32_t mask = XCB_EVENT_MASK_STRUCTURE_NOTIFY;
                xcb_change_window_attributes(
                    connection, reparent->window, XCB_CW_EVENT_MASK, &mask);
                pendingIcon = reparent->window;
                // It may have been mapped before the selection took hold.
                xcb_get_window_attributes_reply_t *attributes = xcb_get_window_attributes_reply(
                    connection, xcb_get_window_attributes(connection, reparent->window), nullptr);
                if (attributes && attributes->map_state != XCB_MAP_STATE_UNMAPPED)
                    iconMapped(reparent->window);
                free(attributes);
                break;
            }
            default:
                break;
            }
        }
        if (xcb_connection_has_error(connection)) {
            std::fprintf(stderr, "lost the X server\n");
            break;
        }
        if (waitpid(pid, nullptr, WNOHANG) == pid) {
            exited = true;
            break;
        }
    }

    double windowMs = -1;
    for (const auto &mapped : topLevels) {
        if (!docked.count(mapped.window)) {
            windowMs = mapped.ms;
            break;
        }
    }
    long rss = -1;
    int libraries = 0;
    long libraryKiB = 0;
    ResidentByKind byKind;
    Rollup own;
    if (!exited) {
        rss = residentKiB(pid);
        own = rollup(pid);
        mappedLibraries(pid, libraries, libraryKiB);
        byKind = residentByKind(pid);
        endChild(pid);
    } else {
        std::fprintf(stderr, "the program ended before %.1f s\n", seconds);
    }
    xcb_disconnect(connection);
    std::printf("window_ms=%.1f tray_ms=%.1f rss_kib=%ld libraries=%d library_kib=%ld "
                "program_kib=%ld heap_kib=%ld anon_kib=%ld library_rss_kib=%ld file_kib=%ld "
                "private_dirty_kib=%ld anonymous_kib=%ld pss_kib=%ld\n",
        windowMs, trayMs, rss, libraries, libraryKiB, byKind.program, byKind.heap, byKind.anonymous,
        byKind.libraries, byKind.files, own.privateDirty, own.anonymous, own.proportional);
    return exited ? 1 : 0;
}
