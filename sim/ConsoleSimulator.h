#pragma once
// The gateway CPU's console on a pseudo-terminal. The utility opens
// devicePath() like any serial port. A thread of its own serves the line, so
// the simulator keeps its timing while the caller's event loop is busy or
// waiting: input characters arrive, and output leaves, one character time
// apart (86.8 us at 115200 baud).

#include "ConsoleModel.h"

#include <QString>
#include <atomic>
#include <functional>
#include <mutex>
#include <thread>

namespace gxsim {

class ConsoleSimulator {
public:
    ConsoleSimulator();
    ~ConsoleSimulator();
    ConsoleSimulator(const ConsoleSimulator &) = delete;
    ConsoleSimulator &operator=(const ConsoleSimulator &) = delete;

    // Opens the pseudo-terminal and starts serving it; false with *error.
    bool start(QString *error = nullptr);
    void stop();
    // The terminal's device, e.g. /dev/pts/3.
    QString devicePath() const { return m_path; }

    // Line rate in baud (10 bits a character); 0 sends and takes every
    // character at once.
    void setBaudRate(int baud) { m_baud = baud; }
    // A slow console: every answer starts this late after its carriage return.
    void setAnswerDelay(int ms) { m_answerDelayMs = ms; }
    // Saves the EEPROM to path whenever the console leaves EEPROM mode after
    // a change, and at stop(). Loads it first when the file exists.
    bool setImageFile(const QString &path, QString *error = nullptr);

    // The console, under the simulator's lock: settings, faults, EEPROM.
    void withModel(const std::function<void(ConsoleModel &)> &f);
    // Shorthands for tests.
    QByteArray eeprom();
    int exchanges();
    QList<QByteArray> lines();
    // Characters taken from and put on the line since start.
    quint64 charsIn() const { return m_charsIn; }
    quint64 charsOut() const { return m_charsOut; }
    // Time the line has carried a character in either direction since
    // start, in ns: the floor of any dialogue over it. Both directions run
    // at once, so this is less than the characters' count times a character
    // time whenever the echo overlaps the typing. 0 with baud rate 0.
    quint64 lineBusyNs() const { return m_lineBusyNs; }
    // Called by the serving thread with every command line received.
    void setLineLogger(std::function<void(int n, const QByteArray &line)> f);

    // What a client typed, line by line, and how many characters came back
    // for each (echo and answer): enough to replay a dialogue without
    // knowing its protocol.
    struct Exchange {
        QByteArray Typed; // up to and including the carriage return
        int Answered = 0;
    };
    void setRecording(bool on);
    QList<Exchange> takeRecording();

private:
    void run();
    void saveIfDirty();

    int m_master = -1;
    int m_holder = -1; // keeps the terminal open between the utility's sessions
    int m_wake[2] = {-1, -1};
    QString m_path;
    QString m_imageFile;
    std::thread m_thread;
    std::mutex m_lock;
    ConsoleModel m_model;
    std::function<void(int, const QByteArray &)> m_logger;
    bool m_recording = false;
    QList<Exchange> m_recorded;
    Exchange m_current;
    std::atomic<int> m_baud{115200};
    std::atomic<int> m_answerDelayMs{0};
    std::atomic<quint64> m_charsIn{0};
    std::atomic<quint64> m_charsOut{0};
    std::atomic<quint64> m_lineBusyNs{0};
    std::atomic<bool> m_stop{false};
};

} // namespace gxsim
