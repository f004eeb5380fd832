// Start-up as a person sees it: from exec to the first window mapped on an X server (a private
// Xvfb), and the resident memory at that moment, for the application against a bare Qt window
// (this program itself, started with --bare-window), by turns, six runs each, both on a private
// session bus. Prints the medians
// and their ratios (goal: at most 1.5x for the time; the memory's ratio is shown beside it).
#include <QApplication>
#include <QWidget>
#include <xcb/xcb.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "bench/shop_environment.h"

namespace {

constexpr int kRuns = 6;
// Applies to one launch, counted from just before its fork.
constexpr int kMapLimitMs = 30000;
using Clock = std::chrono::steady_clock;

// Stays in the event loop until measure() ends it with SIGTERM, so the window is still up when the
// parent reads its memory.
int bareWindow(int argc, char **argv) {
    QApplication app(argc, argv);
    QWidget window;
    window.resize(1280, 800);
    window.show();
    return app.exec();
}

// A private X server on the first free display from :140; -1 when none started.
pid_t startXvfb(int &display) {
    // On success display keeps the number of the running server, from which main builds DISPLAY.
    for (display = 140; display < 180; ++display) {
        const std::string lock = "/tmp/.X" + std::to_string(display) + "-lock";
        if (access(lock.c_str(), F_OK) == 0) continue;
        const pid_t pid = fork();
        if (pid == 0) {
            const int devnull = open("/dev/null", O_WRONLY);
            dup2(devnull, 1);
            dup2(devnull, 2);
            const std::string name = ":" + std::to_string(display);
            execlp("Xvfb", "Xvfb", name.c_str(), "-screen", "0", "1280x800x24", "-nolisten", "tcp", static_cast<char *>(nullptr));
            // Reached only when execlp fails; _exit skips flushing the stdio buffers copied from
            // the parent, which could print their text twice.
            _exit(127);
        }
        const std::string socket = "/tmp/.X11-unix/X" + std::to_string(display);
        // The socket's appearance is taken as ready. 100 checks 50 ms apart allow about 5 s; a
        // server that exits sooner ends the wait at once and the next display is tried.
        for (int i = 0; i < 100; ++i) {
            struct stat st{};
            if (stat(socket.c_str(), &st) == 0) return pid;
            if (waitpid(pid, nullptr, WNOHANG) == pid) break;
            usleep(50000);
        }
        kill(pid, SIGTERM);
        waitpid(pid, nullptr, 0);
    }
    return -1;
}

// A private session bus, as every desktop has one: without it each child would have Qt start one
// of its own, left running after the child. Answers the daemon's pid, or -1.
pid_t startSessionBus() {
    int pipeFds[2];
    if (pipe(pipeFds) != 0) return -1;
    const pid_t pid = fork();
    if (pid == 0) {
        close(pipeFds[0]);
        const int devnull = open("/dev/null", O_WRONLY);
        dup2(devnull, 2);
        // The pipe is not close-on-exec, so the daemon inherits this descriptor under the same
        // number and can write its address there.
        const std::string printAddress = "--print-address=" + std::to_string(pipeFds[1]);
        execlp("dbus-daemon", "dbus-daemon", "--session", "--nofork", printAddress.c_str(), static_cast<char *>(nullptr));
        _exit(127);
    }
    // The parent has to drop its copy of the write end, or read would not report end of file when
    // the daemon exits.
    close(pipeFds[1]);
    // Zero-filled and read up to 511 bytes, so the text stays terminated. The address may come in
    // pieces, hence the loop until a newline.
    char address[512] = {};
    size_t got = 0;
    pollfd fd{pipeFds[0], POLLIN, 0};
    // Bounded: a daemon that never answers leaves the children without a bus.
    while (got < sizeof address - 1 && !std::memchr(address, '\n', got) && poll(&fd, 1, 5000) > 0) {
        const ssize_t n = read(pipeFds[0], address + got, sizeof address - 1 - got);
        if (n <= 0) break;
        got += size_t(n);
    }
    close(pipeFds[0]);
    address[std::strcspn(address, "\n")] = 0;
    if (address[0] == 0) {
        kill(pid, SIGTERM);
        waitpid(pid, nullptr, 0);
        return -1;
    }
    // Set in this process so that children forked later inherit it; the bus therefore has to start
    // before the first measure().
    setenv("DBUS_SESSION_BUS_ADDRESS", address, 1);
    return pid;
}

// VmRSS is given in units of 1024 bytes: "VmRSS: 51200 kB" yields 51200, which main would print as
// 50.0 MiB. Answers -1 when the file can't be opened or has no such line.
long residentKiB(pid_t pid) {
    const std::string path = "/proc/" + std::to_string(pid) + "/status";
    FILE *f = std::fopen(path.c_str(), "r");
    if (!f) return -1;
    char line[256];
    long kib = -1;
    while (std::fgets(line, sizeof line, f))
        if (std::strncmp(line, "VmRSS:", 6) == 0) kib = std::strtol(line + 6, nullptr, 10);
    std::fclose(f);
    return kib;
}

// Both stay -1 until a map is seen; main takes a negative ms as a failed run.
struct Run {
    double ms = -1;
    long rssKiB = -1;
};

// Starts `argv` on the display and waits for a top-level window to be mapped.
Run measure(xcb_connection_t *x, const std::vector<std::string> &args, const std::string &home) {
    while (xcb_generic_event_t *stale = xcb_poll_for_event(x)) std::free(stale);
    // Events left by the previous child were drained just above, so an old map can't count for
    // this one. The clock starts before the fork, so process creation and library loading are
    // included.
    const Clock::time_point start = Clock::now();
    const pid_t pid = fork();
    if (pid == 0) {
        // Set after the fork, so the parent's own environment keeps its home.
        setenv("HOME", home.c_str(), 1);
        setenv("XDG_CONFIG_HOME", (home + "/.config").c_str(), 1);
        setenv("XDG_DATA_HOME", (home + "/.local/share").c_str(), 1);
        const int devnull = open("/dev/null", O_WRONLY);
        dup2(devnull, 1);
        dup2(devnull, 2);
        std::vector<char *> argv;
        for (const std::string &a : args) argv.push_back(const_cast<char *>(a.c_str()));
        argv.push_back(nullptr);
        execv(argv[0], argv.data());
        _exit(127);
    }
    Run run;
    pollfd fd{xcb_get_file_descriptor(x), POLLIN, 0};
    while (run.ms < 0) {
        const auto waited = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
        // Two ways out without a map: the limit passes, or the child exits first, for example with
        // 127 when execv fails. ms then stays -1.
        if (waited > kMapLimitMs || waitpid(pid, nullptr, WNOHANG) == pid) break;
        // Empties xcb's queue before polling, since events it has already read no longer make the
        // descriptor readable. Only the first map is recorded; later ones are just freed.
        while (xcb_generic_event_t *e = xcb_poll_for_event(x)) {
            // The top bit marks events sent by another client, so it is masked off before the type
            // is compared.
            if ((e->response_type & 0x7F) == XCB_MAP_NOTIFY && run.ms < 0) {
                run.ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
                // Read after the time is taken, so the cost of reading /proc stays out of it.
                run.rssKiB = residentKiB(pid);
            }
            std::free(e);
        }
        // An arriving event wakes this early; the 20 ms bound how long a child's exit or the limit
        // can go unnoticed.
        if (run.ms < 0) poll(&fd, 1, 20);
    }
    kill(pid, SIGTERM);
    for (int i = 0; i < 100 && waitpid(pid, nullptr, WNOHANG) != pid; ++i) usleep(20000);
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
    return run;
}

template <class T>
T median(std::vector<T> v) {
    // Sorts its own copy. With an even count the upper middle value is taken: 10, 11, 12, 14, 15,
    // 90 gives v[3], 14, and the outlier has no weight.
    std::sort(v.begin(), v.end());
    return v.empty() ? T() : v[v.size() / 2];
}

}  // namespace

int main(int argc, char **argv) {
    setShopEnvironment();
    // Has to come before the server starts: the child is this same program and would otherwise run
    // the whole benchmark again. It keeps the xcb platform inherited from the parent.
    if (argc > 1 && std::strcmp(argv[1], "--bare-window") == 0) return bareWindow(argc, argv);
    // The children draw on the private server with the platform a desktop uses.
    setenv("QT_QPA_PLATFORM", "xcb", 1);
    int display = 0;
    const pid_t server = startXvfb(display);
    if (server < 0) {
        std::fprintf(stderr, "startup_map_bench: no Xvfb could start\n");
        return 1;
    }
    const std::string name = ":" + std::to_string(display);
    setenv("DISPLAY", name.c_str(), 1);
    xcb_connection_t *x = xcb_connect(name.c_str(), nullptr);
    int code = 1;
    if (xcb_connection_has_error(x) == 0) {
        xcb_screen_t *screen = xcb_setup_roots_iterator(xcb_get_setup(x)).data;
        const uint32_t mask = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
        // Asks for map notices of the root's direct children, whichever client made them. The
        // flush sends the request before the first child starts.
        xcb_change_window_attributes(x, screen->root, XCB_CW_EVENT_MASK, &mask);
        xcb_flush(x);
        char homeTemplate[] = "/tmp/melvora-startup-XXXXXX";
        const std::string home = mkdtemp(homeTemplate) ? homeTemplate : "/tmp";
        char self[4096] = {};
        // readlink adds no terminator, so the string is built from the length n.
        const ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
        const std::vector<std::string> bare{n > 0 ? std::string(self, size_t(n)) : std::string(argv[0]), "--bare-window"};
        const std::vector<std::string> app{MELVORA_APP_BINARY};
        const pid_t bus = startSessionBus();
        std::printf("session bus: %s\n", bus > 0 ? "a private dbus-daemon" : "none (each child starts its own)");
        std::vector<double> bareMs, appMs;
        std::vector<long> bareKiB, appKiB;
        bool mapped = true;
        for (int i = 0; i < kRuns && mapped; ++i) {
            const Run b = measure(x, bare, home);
            const Run a = measure(x, app, home);
            std::printf("run %d: bare window %.1f ms, %ld KiB; application %.1f ms, %ld KiB\n", i + 1, b.ms, b.rssKiB, a.ms, a.rssKiB);
            std::fflush(stdout);
            // One failed launch ends the loop. Its -1 is still stored, but medians are computed
            // only when all runs mapped.
            mapped = b.ms >= 0 && a.ms >= 0;
            bareMs.push_back(b.ms);
            appMs.push_back(a.ms);
            bareKiB.push_back(b.rssKiB);
            appKiB.push_back(a.rssKiB);
        }
        if (mapped) {
            const double ratio = median(appMs) / median(bareMs);
            std::printf("exec to first map, application / bare window: %.1f / %.1f ms = %.2fx (goal at most 1.5x) %s\n",
                        median(appMs), median(bareMs), ratio, ratio <= 1.5 ? "ok" : "ABOVE GOAL");
            std::printf("memory at first map, application / bare window: %.1f / %.1f MiB = %.2fx\n", median(appKiB) / 1024.0,
                        median(bareKiB) / 1024.0, double(median(appKiB)) / double(median(bareKiB)));
            // A ratio above the goal is only printed; the exit code tells whether the measurement
            // completed.
            code = 0;
        } else {
            std::fprintf(stderr, "startup_map_bench: a window was not mapped within %d ms\n", kMapLimitMs);
        }
        if (bus > 0) {
            kill(bus, SIGTERM);
            waitpid(bus, nullptr, 0);
        }
        std::string rm = "rm -rf '" + home + "'";
        // The prefix test keeps the fallback home, plain /tmp, from being deleted.
        if (home.rfind("/tmp/melvora-startup-", 0) == 0 && std::system(rm.c_str()) != 0) std::fprintf(stderr, "left %s\n", home.c_str());
    }
    if (x) xcb_disconnect(x);
    kill(server, SIGTERM);
    waitpid(server, nullptr, 0);
    return code;
}
