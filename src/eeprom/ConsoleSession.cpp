#include "eeprom/ConsoleSession.h"

#include "eeprom/ConsoleAnswer.h"
#include "platform/Clock.h"
#include "platform/SerialLatency.h"

#include <QFile>
#include <QSerialPort>

#ifndef Q_OS_WIN
#include <unistd.h>
#endif

ConsoleSession::ConsoleSession(QObject *parent) : QObject(parent), port(new QSerialPort(this)) {
    connect(port, &QSerialPort::errorOccurred, this, [this](QSerialPort::SerialPortError e) {
        if (e == QSerialPort::ResourceError) failed = true;
    });
}

ConsoleSession::~ConsoleSession() {
    Close();
}

ConsoleSession::OpenResult ConsoleSession::Open(const QString &device, QString *errorText) {
    if (port->isOpen()) return OpenResult::Opened;
    aborted = false;
    failed = false;
    sent = received = 0;
    port->setPortName(device);
    port->setBaudRate(BaudRate);
    port->setDataBits(QSerialPort::Data8);
    port->setParity(QSerialPort::NoParity);
    port->setStopBits(QSerialPort::OneStop);
    port->setFlowControl(QSerialPort::NoFlowControl);
    if (port->open(QIODevice::ReadWrite)) {
        port->clear(QSerialPort::Input);
        // Where the driver refuses, the copy still works, only slower.
        SetSerialLowLatency(*port);
        return OpenResult::Opened;
    }
    const QSerialPort::SerialPortError error = port->error();
    if (errorText) *errorText = port->errorString();
    port->clearError();
    switch (error) {
    case QSerialPort::DeviceNotFoundError:
        return OpenResult::NotFound;
    case QSerialPort::PermissionError: {
#ifdef Q_OS_WIN
        return OpenResult::Occupied;
#else
        // Refused although we may read and write the device: someone holds it.
        const QString path = port->portName().startsWith(QLatin1Char('/'))
                                 ? port->portName()
                                 : QStringLiteral("/dev/") + port->portName();
        if (::access(QFile::encodeName(path).constData(), R_OK | W_OK) == 0)
            return OpenResult::Occupied;
        return OpenResult::Failed;
#endif
    }
    default:
        return OpenResult::Failed;
    }
}

void ConsoleSession::Close() {
    if (port->isOpen()) port->close();
}

bool ConsoleSession::IsOpen() const {
    return port->isOpen();
}

void ConsoleSession::Abort() {
    aborted = true;
    Close();
}

bool ConsoleSession::Usable() const {
    return !aborted && !failed && port->isOpen();
}

void ConsoleSession::DiscardInput() {
    received += port->readAll().size();
    port->clear(QSerialPort::Input);
}

bool ConsoleSession::SendLine(const QString &command) {
    // The whole line goes to the driver at once: the line itself paces it, a
    // character every 86.8 us at 115200 baud.
    const QByteArray line = command.toLatin1() + '\r';
    const qint64 written = port->write(line);
    lineSent = written > 0;
    if (written != line.size()) return false;
    sent += line.size();
    port->flush();
    const bool drained =
        WaitUntil([this] { return !Usable() || port->bytesToWrite() == 0; }, ConsoleTimeout,
                  [this] {
                      if (Usable()) port->flush();
                  });
    return drained && Usable() && port->bytesToWrite() == 0;
}

void ConsoleSession::TakeIn() {
    if (!Usable()) return;
    // Asks the driver directly, whatever its notifications have delivered.
    port->waitForReadyRead(0);
    // Nothing there is no fault of the port.
    if (port->error() == QSerialPort::TimeoutError) port->clearError();
}

QString ConsoleSession::ReadSome() {
    const QByteArray bytes = port->readAll();
    received += bytes.size();
    return TrimSpaces(QString::fromLatin1(bytes));
}

bool ConsoleSession::Collect(const std::function<bool(const QString &)> &complete) {
    // One wait for the whole answer: the condition takes in what arrived and
    // is checked after every event, so each character costs no more than a
    // look at the port.
    QString text;
    bool done = false;
    WaitUntil(
        [&] {
            if (!Usable()) return true;
            if (port->bytesAvailable() > 0) text += ReadSome();
            done = complete(text);
            return done;
        },
        ConsoleTimeout, [this] { TakeIn(); });
    return done && Usable();
}

bool ConsoleSession::COMPortSend(const QString &command, const QString &expect) {
    lineSent = false;
    if (!Usable()) return false;
    DiscardInput();
    if (!SendLine(command)) return false;
    ConsoleResponse.clear();
    return Collect([&](const QString &text) {
        const auto before = TextBeforePrompt(text, expect);
        ConsoleResponse = before.value_or(text);
        return before.has_value();
    });
}

bool ConsoleSession::ReadWriteEEPROM(const QString &command, const QString &expect,
                                     uint8_t &value) {
    lineSent = false;
    if (!Usable()) return false;
    DiscardInput();
    if (!SendLine(command)) return false;
    EditAnswerResult r;
    // A refused answer ends the wait as soon as it is complete.
    Collect([&](const QString &text) {
        r = ParseEditAnswer(text, expect);
        return r.Kind != EditAnswer::Incomplete;
    });
    if (r.Kind != EditAnswer::Value || !Usable()) return false;
    value = r.Value;
    return true;
}

ConsoleSession::HandshakeResult ConsoleSession::Handshake() {
    ConsoleTimeout = HandshakeTimeout;
    // Whatever state the console was left in (editing a byte, EEPROM mode,
    // a half-typed line) ends at its top prompt; only the last answer counts.
    for (int i = 0; i < 3; ++i)
        COMPortSend(QString(), QStringLiteral(">"));
    COMPortSend(QStringLiteral("."), QStringLiteral("]"));
    COMPortSend(QStringLiteral("quit"), QStringLiteral(">"));
    COMPortSend(QString(), QStringLiteral(">"));
    if (!COMPortSend(QString(), QStringLiteral(">"))) return HandshakeResult::Timeout;
    const QString banner = TrimSpaces(ConsoleResponse);
    if (banner.contains(QLatin1String("mPLC-52X_UDP"), Qt::CaseInsensitive) ||
        banner.contains(QLatin1String("cpu52x"), Qt::CaseInsensitive))
        return HandshakeResult::Ok;
    return HandshakeResult::Foreign;
}

bool ConsoleSession::EnterEepromMode() {
    return COMPortSend(QStringLiteral("use eeprom"), QStringLiteral("]"));
}

namespace {
QString AddressPrompt(int address) {
    return QStringLiteral("B(%1)=").arg(address);
}
} // namespace

bool ConsoleSession::ReadBlock(int block, EepromBlock &out, const std::function<void()> &byteDone) {
    ConsoleTimeout = ByteTimeout;
    if (!COMPortSend(QStringLiteral("block %1").arg(block), QStringLiteral("]"))) return false;
    if (!ReadWriteEEPROM(QStringLiteral("e 0"), AddressPrompt(0), out[0])) return false;
    for (int j = 1; j < EepromBlockSize; ++j) {
        // Writing the value just read back keeps the EEPROM as it was.
        if (!ReadWriteEEPROM(QString::number(out[j - 1]), AddressPrompt(j), out[j])) return false;
        if (byteDone) byteDone();
    }
    return COMPortSend(QStringLiteral("."), QStringLiteral("]"));
}

bool ConsoleSession::WriteBlock(int block, const EepromBlock &data,
                                const std::function<void()> &byteDone, BlockWriteState *state) {
    BlockWriteState local;
    BlockWriteState &st = state ? *state : local;
    st = {};
    ConsoleTimeout = ByteTimeout;
    if (!COMPortSend(QStringLiteral("block %1").arg(block), QStringLiteral("]"))) return false;
    uint8_t current = 0;
    if (!ReadWriteEEPROM(QStringLiteral("e 0"), AddressPrompt(0), current)) return false;
    for (int k = 0; k + 1 < EepromBlockSize; ++k) {
        if (!ReadWriteEEPROM(QString::number(data[k]), AddressPrompt(k + 1), current)) {
            st.InDoubt = lineSent;
            return false;
        }
        st.Stored = k + 1;
        if (byteDone) byteDone();
    }
    // The last byte stored, the console returns to its prompt.
    if (!COMPortSend(QString::number(data[EepromBlockSize - 1]), QStringLiteral("]"))) {
        st.InDoubt = lineSent;
        return false;
    }
    st.Stored = EepromBlockSize;
    if (byteDone) byteDone();
    return true;
}
