/*
 * Serves a simulated console over a pseudo-terminal, pacing every character at the configured baud
 * rate in both directions. start() opens the master and slave ends, makes the slave raw, and
 * launches a thread running run(). That thread stamps each byte read from the master with the time
 * it would finish crossing the line. When a byte is due, it is fed to m_model under m_lock, and
 * the echo and answer are queued to leave one character time apart. The model, logger and
 * recording are shared under m_lock, while the counters and settings are atomics. stop() wakes the
 * thread through a pipe, joins it, then saves the EEPROM image.
 */
#include "ConsoleSimulator.h"

#include <QFile>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <fcntl.h>
#include <poll.h>
#include <sys/prctl.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>
#include <utility>

namespace gxsim {

namespace {

// Uses the monotonic clock so that changes to the wall clock cannot shift the schedule; every At
// value and deadline in run() is measured on it.
int64_t NowNs() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return int64_t(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

struct TimedChar {
    int64_t At; // when the character has fully crossed the line
    char C;
};

// Reads errno at the time of the call, so fail() builds the message before close() has a chance to
// overwrite errno.
QString ErrnoText(const char *what) {
    return QStringLiteral("%1: %2").arg(QLatin1String(what),
                                        QString::fromLocal8Bit(strerror(errno)));
}

} // namespace

ConsoleSimulator::ConsoleSimulator() = default;

ConsoleSimulator::~ConsoleSimulator() {
    stop();
}

// Returns true at once if already running. Any failing step goes through fail(), which closes
// every descriptor opened so far and resets it to -1, so a later start() begins clean.
bool ConsoleSimulator::start(QString *error) {
    if (m_thread.joinable()) return true;
    auto fail = [&](const char *what) {
        if (error) *error = ErrnoText(what);
        for (int *fd : {&m_master, &m_holder, &m_wake[0], &m_wake[1]}) {
            if (*fd >= 0) ::close(*fd);
            *fd = -1;
        }
        return false;
    };
    m_master = ::posix_openpt(O_RDWR | O_NOCTTY);
    if (m_master < 0) return fail("posix_openpt");
    if (::grantpt(m_master) != 0 || ::unlockpt(m_master) != 0) return fail("grantpt");
    char name[128];
    if (::ptsname_r(m_master, name, sizeof name) != 0) return fail("ptsname");
    m_path = QString::fromLocal8Bit(name);
    // m_holder keeps the slave end open even while no client has it open; it is never read here.
    m_holder = ::open(name, O_RDWR | O_NOCTTY | O_NONBLOCK);
    if (m_holder < 0) return fail("open terminal");
    // A serial line carries bytes as they are: no echo, no line editing, no
    // CR/LF translation by the terminal itself.
    termios t{};
    if (::tcgetattr(m_holder, &t) != 0) return fail("tcgetattr");
    ::cfmakeraw(&t);
    ::cfsetspeed(&t, B115200);
    if (::tcsetattr(m_holder, TCSANOW, &t) != 0) return fail("tcsetattr");
    // With a non-blocking master, a write while the client is not reading returns short instead of
    // stalling the thread; run() then waits for POLLOUT.
    if (::fcntl(m_master, F_SETFL, ::fcntl(m_master, F_GETFL) | O_NONBLOCK) != 0)
        return fail("fcntl");
    // A self-pipe lets stop() wake a ppoll() that has no timeout.
    if (::pipe2(m_wake, O_NONBLOCK | O_CLOEXEC) != 0) return fail("pipe");
    m_stop = false;
    m_charsIn = m_charsOut = 0;
    m_thread = std::thread([this] { run(); });
    return true;
}

// Can be called twice or without start(). The save runs without the lock because the thread has
// already been joined.
void ConsoleSimulator::stop() {
    if (m_thread.joinable()) {
        m_stop = true;
        const char b = 1;
        [[maybe_unused]] const ssize_t n = ::write(m_wake[1], &b, 1);
        m_thread.join();
    }
    saveIfDirty();
    for (int *fd : {&m_master, &m_holder, &m_wake[0], &m_wake[1]}) {
        if (*fd >= 0) ::close(*fd);
        *fd = -1;
    }
}

bool ConsoleSimulator::setImageFile(const QString &path, QString *error) {
    std::lock_guard<std::mutex> lock(m_lock);
    m_imageFile = path;
    // The path is kept even when no file exists yet, so the first save creates it; an empty path
    // turns saving off.
    if (path.isEmpty() || !QFile::exists(path)) return true;
    return m_model.loadImage(path, error);
}

void ConsoleSimulator::saveIfDirty() {
    // Called with m_lock held, or after the thread ended.
    if (m_imageFile.isEmpty() || !m_model.dirty) return;
    // dirty stays set if the save fails, so the next chance retries it.
    if (m_model.saveImage(m_imageFile, nullptr)) m_model.dirty = false;
}

void ConsoleSimulator::withModel(const std::function<void(ConsoleModel &)> &f) {
    std::lock_guard<std::mutex> lock(m_lock);
    f(m_model);
}

QByteArray ConsoleSimulator::eeprom() {
    std::lock_guard<std::mutex> lock(m_lock);
    return m_model.eeprom();
}

int ConsoleSimulator::exchanges() {
    std::lock_guard<std::mutex> lock(m_lock);
    return m_model.exchanges();
}

QList<QByteArray> ConsoleSimulator::lines() {
    std::lock_guard<std::mutex> lock(m_lock);
    return m_model.lines();
}

void ConsoleSimulator::setLineLogger(std::function<void(int, const QByteArray &)> f) {
    std::lock_guard<std::mutex> lock(m_lock);
    m_logger = std::move(f);
}

void ConsoleSimulator::setRecording(bool on) {
    std::lock_guard<std::mutex> lock(m_lock);
    m_recording = on;
    // A line typed partly before the switch is dropped, so each recorded exchange starts at a line
    // boundary.
    m_current = {};
}

QList<ConsoleSimulator::Exchange> ConsoleSimulator::takeRecording() {
    std::lock_guard<std::mutex> lock(m_lock);
    return std::exchange(m_recorded, {});
}

void ConsoleSimulator::run() {
    // Sleeps end on time to the microsecond, not within the default 50 us
    // slack: the pacing is what the simulator is for.
    ::prctl(PR_SET_TIMERSLACK, 1UL, 0, 0, 0);
    // lastIn and lastOut hold the end time of the last character queued each way, so consecutive
    // characters are spaced by at least charNs.
    std::deque<TimedChar> in, out;
    int64_t lastIn = 0, lastOut = 0;
    // The line is busy while a character crosses it either way. Characters
    // are booked roughly in the order they start; one that starts before
    // the busy time booked so far ends counts only beyond it, so the sum
    // never exceeds the time the line really carried characters.
    int64_t busyUntil = 0;
    // Example with charNs 86805, busyUntil 1000000 and end 1050000: start = max(963195, 1000000) =
    // 1000000, so only 50000 ns are added.
    auto book = [&](int64_t end, int64_t charNs) {
        const int64_t start = std::max(end - charNs, busyUntil);
        if (end > start) m_lineBusyNs += quint64(end - start);
        busyUntil = std::max(busyUntil, end);
    };
    char buf[4096];

    while (!m_stop) {
        const int baud = m_baud;
        // At 115200 baud this is 10e9/115200 = 86805 ns. At baud 0 it is 0: characters are due at
        // once and book() adds nothing.
        const int64_t charNs = baud > 0 ? int64_t(10) * 1000000000 / baud : 0;
        int64_t now = NowNs();

        // Characters that have arrived reach the console in order.
        while (!in.empty() && in.front().At <= now) {
            const char c = in.front().C;
            const int64_t arrived = in.front().At;
            in.pop_front();
            ConsoleModel::Output o;
            {
                std::lock_guard<std::mutex> lock(m_lock);
                // A change in the exchange count marks a completed command line. The logger runs
                // with m_lock held, so it must not call methods that take the lock, such as
                // withModel().
                const int before = m_model.exchanges();
                o = m_model.feed(c);
                if (m_model.exchanges() != before && m_logger)
                    m_logger(m_model.exchanges(), m_model.lines().last());
                if (m_recording) {
                    m_current.Typed += c;
                    m_current.Answered += int(o.Echo.size() + o.Answer.size());
                    if (c == '\r') m_recorded.append(std::exchange(m_current, {}));
                }
                if (m_model.leftEepromMode) {
                    m_model.leftEepromMode = false;
                    saveIfDirty();
                }
            }
            // Each byte ends one character time after the later of `from` and the previous queued
            // byte. Example: a character arrives at T with no delay, so the echo ends at T+86805
            // and the first answer byte at T+173610.
            auto send = [&](const QByteArray &bytes, int64_t from) {
                for (char b : bytes) {
                    lastOut = std::max(from, lastOut) + charNs;
                    out.push_back({lastOut, b});
                    book(lastOut, charNs);
                }
            };
            send(o.Echo, arrived);
            send(o.Answer, arrived + int64_t(m_answerDelayMs) * 1000000);
        }

        // Everything due goes out in one write: a late wake-up does not
        // stretch the line.
        now = NowNs();
        size_t due = 0;
        // At most one buffer's worth goes out per pass; the rest is sent on the next pass.
        while (due < out.size() && due < sizeof buf && out[due].At <= now) {
            buf[due] = out[due].C;
            ++due;
        }
        bool blocked = false;
        if (due > 0) {
            const ssize_t n = ::write(m_master, buf, due);
            if (n > 0) {
                // After a short write, only the n bytes written leave the queue; the rest stay in
                // order.
                out.erase(out.begin(), out.begin() + n);
                m_charsOut += quint64(n);
            }
            // A negative n also counts as blocked. The output deadline is then left out of the
            // timeout, and POLLOUT is awaited instead.
            blocked = n < ssize_t(due);
        }

        int64_t next = -1;
        if (!in.empty()) next = in.front().At;
        // The earliest pending deadline; -1 means wait with no timeout until input arrives or the
        // wake pipe fires.
        if (!out.empty() && !blocked && (next < 0 || out.front().At < next)) next = out.front().At;
        pollfd fds[2] = {{m_master, POLLIN, 0}, {m_wake[0], POLLIN, 0}};
        if (blocked) fds[0].events |= POLLOUT;
        timespec timeout{};
        timespec *tp = nullptr;
        if (next >= 0) {
            const int64_t wait = std::max<int64_t>(0, next - NowNs());
            timeout.tv_sec = time_t(wait / 1000000000);
            timeout.tv_nsec = long(wait % 1000000000);
            tp = &timeout;
        }
        // EINTR just repeats the loop; any other ppoll error ends the thread.
        if (::ppoll(fds, 2, tp, nullptr) < 0 && errno != EINTR) break;
        if (fds[1].revents & POLLIN) {
            // Draining the pipe stops the next ppoll from returning at once.
            while (::read(m_wake[0], buf, sizeof buf) > 0) {
            }
        }
        if (fds[0].revents & POLLIN) {
            const ssize_t n = ::read(m_master, buf, sizeof buf);
            now = NowNs();
            for (ssize_t i = 0; i < n; ++i) {
                // A burst written at once still crosses the line one character at a time. Example:
                // 3 bytes read at `now` into an empty queue arrive at now+86805, now+173610 and
                // now+260415.
                lastIn = std::max(now, lastIn) + charNs;
                in.push_back({lastIn, buf[i]});
                book(lastIn, charNs);
            }
            if (n > 0) m_charsIn += quint64(n);
        } else if (fds[0].revents & (POLLHUP | POLLERR)) {
            // Nobody on the other side for a moment; the holder keeps the
            // terminal, so this passes.
            struct timespec pause = {0, 1000000};
            ::nanosleep(&pause, nullptr);
        }
    }
}

} // namespace gxsim
