#pragma once
// The serial console session with the gateway's CPU: the port at
// 115200,n,8,1, the two console primitives, the handshake and the
// byte-editing dialogue. Every wait runs the event loop, so windows stay
// alive; nothing here shows a window.

#include "eeprom/EepromImage.h"

#include <QObject>
#include <QString>
#include <cstdint>
#include <functional>

class QSerialPort;

class ConsoleSession : public QObject {
    Q_OBJECT
public:
    static constexpr int BaudRate = 115200;

    explicit ConsoleSession(QObject *parent = nullptr);
    ~ConsoleSession() override;

    enum class OpenResult {
        Opened,
        NotFound, // no such port
        Occupied, // another program holds it
        Failed    // any other error: see the error text
    };
    // Opens device (a path or a system port name) and empties its input.
    // Already open: Opened, nothing changes.
    OpenResult Open(const QString &device, QString *errorText = nullptr);
    void Close();
    bool IsOpen() const;

    // Ends the primitive that is waiting, and fails every later one, until
    // the next Open. The port is closed.
    void Abort();
    bool Aborted() const { return aborted; }

    // What the console sent back to the last COMPortSend, cut before the
    // expected text.
    QString ConsoleResponse;
    // How long a primitive waits for its expected answer, in ms: during the
    // handshake, and for each byte of the transfer.
    int HandshakeTimeout = 200;
    int ByteTimeout = 50;
    int ConsoleTimeout = HandshakeTimeout;

    // Sends one command line and waits for expect (letter case ignored).
    bool COMPortSend(const QString &command, const QString &expect);
    // Sends one command line and reads the byte of the editing prompt that
    // follows expect, e.g. B(12)=34--> for "B(12)=". False without the prompt
    // within ConsoleTimeout, and for a value that is not a byte.
    bool ReadWriteEEPROM(const QString &command, const QString &expect, uint8_t &value);

    enum class HandshakeResult { Ok, Timeout, Foreign };
    // Brings the console to its top prompt from whatever state it was left
    // in and checks that it is a CPU52XD console.
    HandshakeResult Handshake();
    // "use eeprom": the console's EEPROM mode.
    bool EnterEepromMode();

    // How far a WriteBlock got. A byte is stored once the console has moved
    // on from it (the next byte's prompt, or "]" after the last); a byte whose
    // value went out unanswered may or may not be.
    struct BlockWriteState {
        int Stored = 0;       // bytes 0 .. Stored - 1 hold the new values
        bool InDoubt = false; // byte Stored was sent, not confirmed
    };

    // Block access in EEPROM mode. byteDone runs after every byte exchanged
    // but the first. ReadBlock writes every byte back unchanged and leaves the
    // editing before the last byte; WriteBlock stores all 256 bytes.
    bool ReadBlock(int block, EepromBlock &out, const std::function<void()> &byteDone);
    bool WriteBlock(int block, const EepromBlock &data, const std::function<void()> &byteDone,
                    BlockWriteState *state = nullptr);

    // Characters put on the line and taken from it since the port opened.
    quint64 CharsSent() const { return sent; }
    quint64 CharsReceived() const { return received; }

private:
    void DiscardInput();
    bool SendLine(const QString &command);
    QString ReadSome();
    // Pulls in what the port has received but not yet delivered.
    void TakeIn();
    // Reads the answer until complete(text so far) holds; false when
    // ConsoleTimeout passed first, the session was aborted or the port failed.
    bool Collect(const std::function<bool(const QString &)> &complete);
    bool Usable() const;

    QSerialPort *port;
    bool aborted = false;
    bool lineSent = false; // the last primitive's line went to the driver
    bool failed = false;   // the device went away (unplugged adapter)
    quint64 sent = 0;
    quint64 received = 0;
};
