// Start-up: wall time from launching a process to its main window being
// shown and painted once, for the utility as a user starts it, for a bare
// Qt main window (a menu bar with a few menus, a status bar, nothing else;
// Qt Widgets alone), and for the floor: the utility's window contents made of
// stock Qt parts, linked with the libraries the utility needs. The three are
// launched in rotation so a load elsewhere weighs on all alike; each figure
// is the median of its turns, with the child's CPU time (user and system,
// from wait4) beside it.
//
//   bench_startup [turns] [platform] [utility child] [bare child] [contents child]
//   defaults: 15 turns each, offscreen, the children built beside this program
//   xvfb-run -a -s "-noreset -screen 0 1600x1000x24" bench_startup 15 xcb
//
// Without -noreset the X server resets each time its last client has gone,
// between two launches, and a launch meanwhile waits or fails. Another
// build's bench_startup_gx4120 as the utility child compares two versions of
// the utility against the same bare window. A child run alone under
// valgrind --tool=callgrind (with QT_QPA_PLATFORM set, and QT_NO_GLIB=1 for
// the utility's) counts its instructions up to the first paint, whatever the
// machine's load.
//
// The children end as soon as they have been painted (StartupProbe.cpp), so
// what a program does later, and its exit, is not counted. The utility's
// child is src/main.cpp itself, built with the same libraries as gx4120, and
// runs on Qt's own event loop (QT_NO_GLIB=1) as the utility does; the other
// two run on Qt's defaults.

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#ifndef GX_STARTUP_UTILITY
#define GX_STARTUP_UTILITY "bench_startup_gx4120"
#endif
#ifndef GX_STARTUP_BARE
#define GX_STARTUP_BARE "bench_startup_bare"
#endif
#ifndef GX_STARTUP_CONTENTS
#define GX_STARTUP_CONTENTS "bench_startup_contents"
#endif

extern char **environ;

namespace {

[[noreturn]] void Fail(const std::string &what) {
    std::fprintf(stderr, "bench_startup: %s\n", what.c_str());
    std::exit(1);
}

long long MonotonicNs() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return ts.tv_sec * 1000000000LL + ts.tv_nsec;
}

double Ms(const timeval &tv) {
    return tv.tv_sec * 1e3 + tv.tv_usec / 1e3;
}

struct Child {
    const char *label;
    const char *program;
    bool ownEventLoop; // QT_NO_GLIB=1
};

struct Turn {
    double wallMs, cpuMs;
};

// The environment the children start with: the platform chosen, and the
// event loop each one runs on.
std::vector<std::string> ChildEnvironment(const std::string &platform, bool ownEventLoop) {
    std::vector<std::string> env;
    for (char **e = environ; *e; ++e) {
        const std::string s = *e;
        if (s.rfind("QT_QPA_PLATFORM=", 0) == 0 || s.rfind("QT_NO_GLIB=", 0) == 0) continue;
        env.push_back(s);
    }
    env.push_back("QT_QPA_PLATFORM=" + platform);
    if (ownEventLoop) env.push_back("QT_NO_GLIB=1");
    return env;
}

// What a child says on stderr (Qt's warnings) is shown only when it fails.
std::string ChildErrors(int fd) {
    std::string text;
    char buf[4096];
    lseek(fd, 0, SEEK_SET);
    for (ssize_t n; (n = read(fd, buf, sizeof buf)) > 0;)
        text.append(buf, size_t(n));
    return text;
}

Turn Launch(const Child &child, const std::string &platform) {
    int out[2];
    if (pipe2(out, O_CLOEXEC) != 0) Fail(std::string("pipe: ") + std::strerror(errno));
    FILE *errors = std::tmpfile();
    if (!errors) Fail(std::string("tmpfile: ") + std::strerror(errno));
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, fileno(errors), STDERR_FILENO);

    std::vector<std::string> env = ChildEnvironment(platform, child.ownEventLoop);
    std::vector<char *> envp;
    for (std::string &s : env)
        envp.push_back(s.data());
    envp.push_back(nullptr);
    char *argv[] = {const_cast<char *>(child.program), nullptr};

    pid_t pid = 0;
    const long long start = MonotonicNs();
    const int rc = posix_spawn(&pid, child.program, &actions, nullptr, argv, envp.data());
    posix_spawn_file_actions_destroy(&actions);
    close(out[1]);
    if (rc != 0) Fail(std::string(child.program) + ": " + std::strerror(rc));

    // The child reports "first-paint <CLOCK_MONOTONIC ns>" and ends.
    std::string report;
    char buf[256];
    pollfd pfd{out[0], POLLIN, 0};
    while (report.find('\n') == std::string::npos) {
        if (poll(&pfd, 1, 30000) <= 0) {
            kill(pid, SIGKILL);
            Fail(std::string(child.label) + ": no window painted within 30 s\n" +
                 ChildErrors(fileno(errors)));
        }
        const ssize_t n = read(out[0], buf, sizeof buf);
        if (n <= 0) break;
        report.append(buf, size_t(n));
    }
    close(out[0]);

    int status = 0;
    rusage usage{};
    if (wait4(pid, &status, 0, &usage) != pid) Fail("wait4 failed");
    long long painted = 0;
    if (std::sscanf(report.c_str(), "first-paint %lld", &painted) != 1 || !WIFEXITED(status) ||
        WEXITSTATUS(status) != 0)
        Fail(std::string(child.label) + ": ended without showing its window (" + child.program +
             ")\n" + ChildErrors(fileno(errors)));
    std::fclose(errors);
    return {(painted - start) / 1e6, Ms(usage.ru_utime) + Ms(usage.ru_stime)};
}

double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    const size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

struct Figures {
    std::vector<double> wall, cpu;
    void Add(const Turn &t) {
        wall.push_back(t.wallMs);
        cpu.push_back(t.cpuMs);
    }
};

void Print(const char *what, const Figures &f) {
    const auto [lo, hi] = std::minmax_element(f.wall.begin(), f.wall.end());
    std::printf("  %-46s %7.1f ms  (%.1f to %.1f)   CPU %7.1f ms\n", what, Median(f.wall), *lo, *hi,
                Median(f.cpu));
}

} // namespace

int main(int argc, char **argv) {
    const int turns = argc > 1 ? std::atoi(argv[1]) : 15;
    const std::string platform = argc > 2 ? argv[2] : "offscreen";
    if (turns < 1) Fail("turns must be at least 1");
    if (platform != "offscreen" && !std::getenv("DISPLAY") && !std::getenv("WAYLAND_DISPLAY"))
        Fail("platform " + platform + " needs a display (run under xvfb-run)");

    const Child utility{"utility", argc > 3 ? argv[3] : GX_STARTUP_UTILITY, true};
    const Child bare{"bare Qt main window", argc > 4 ? argv[4] : GX_STARTUP_BARE, false};
    const Child contents{"stock Qt window of the same contents",
                         argc > 5 ? argv[5] : GX_STARTUP_CONTENTS, false};

    // One unmeasured launch each: the first pays for cold file caches.
    Launch(bare, platform);
    Launch(utility, platform);
    Launch(contents, platform);

    Figures u, b, c;
    std::vector<double> ratios, floorRatios;
    for (int i = 0; i < turns; ++i) {
        // Rotate which goes first, so none always follows another.
        const Child *order[] = {&bare, &utility, &contents};
        std::rotate(order, order + i % 3, order + 3);
        Turn tb{}, tu{}, tc{};
        for (const Child *child : order) {
            const Turn t = Launch(*child, platform);
            (child == &bare ? tb : child == &utility ? tu : tc) = t;
        }
        b.Add(tb);
        u.Add(tu);
        c.Add(tc);
        ratios.push_back(tu.wallMs / tb.wallMs);
        floorRatios.push_back(tc.wallMs / tb.wallMs);
    }

    std::printf("start-up to the main window painted once, platform %s, "
                "median of %d launches each, alternated (min to max):\n",
                platform.c_str(), turns);
    Print("bare Qt main window (menu bar, status bar)", b);
    Print("stock Qt window of the utility's contents", c);
    Print("GX-4120 Utility main window", u);
    std::printf("  utility / bare Qt main window, medians:      %.3f   (goal at most 1.1)\n",
                Median(u.wall) / Median(b.wall));
    std::printf("  utility / bare of the same turn, median:     %.3f\n", Median(ratios));
    std::printf("  CPU, utility / bare, medians:                %.3f\n",
                Median(u.cpu) / Median(b.cpu));
    // What the window's contents and the libraries impose before any code of
    // the utility's own runs.
    std::printf("  floor: stock contents / bare, medians:       %.3f   (same turn: %.3f)\n",
                Median(c.wall) / Median(b.wall), Median(floorRatios));
    std::printf("  utility / stock contents, medians:           %.3f\n",
                Median(u.wall) / Median(c.wall));
    return 0;
}
