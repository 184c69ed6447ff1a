/*
 * Builds the list of serial ports offered for the console and maps a shown name to the device to
 * open. On Windows the list is fixed, and its names carry a space that ConsolePortDevice removes.
 * Elsewhere the list comes from QSerialPortInfo, each port gets a fallback description, and the
 * list is sorted so USB adapters come first.
 */
#include "eeprom/ConsolePorts.h"

#include <QSerialPortInfo>
#include <algorithm>
#include <tuple>

QList<ConsolePort> ConsolePortList() {
    QList<ConsolePort> ports;
#ifdef Q_OS_WIN
    // A fixed list, whether or not the ports exist; Number holds the COM number.
    for (int n = 1; n <= 16; ++n)
        ports.append({QStringLiteral("COM %1").arg(n), QString(), n});
#else
    for (const QSerialPortInfo &info : QSerialPortInfo::availablePorts()) {
        const QString path = info.systemLocation();
        QString description = info.description();
        if (description.isEmpty()) description = info.manufacturer();
        // Built-in UARTs report nothing about themselves.
        if (description.isEmpty()) {
            if (path.contains(QLatin1String("ttyUSB")))
                description = QStringLiteral("USB serial adapter");
            else if (path.contains(QLatin1String("ttyACM")))
                description = QStringLiteral("USB serial device (ACM)");
            else
                description = QStringLiteral("Built-in serial port");
        }
        ports.append({path, description, 0});
    }
    // Adapters first, as the console is usually wired through one; then by
    // name, numbers in numeric order.
    auto key = [](const QString &path) {
        const int rank = path.contains(QLatin1String("ttyUSB"))   ? 0
                         : path.contains(QLatin1String("ttyACM")) ? 1
                                                                  : 2;
        // Splits a trailing number off the name, so /dev/ttyUSB10 sorts after /dev/ttyUSB2,
        // because (0, "/dev/ttyUSB", 2) is less than (0, "/dev/ttyUSB", 10). A name without
        // trailing digits gets 0.
        qsizetype i = path.size();
        while (i > 0 && path[i - 1].isDigit())
            --i;
        return std::make_tuple(rank, path.left(i), path.mid(i).toLongLong());
    };
    // stable_sort keeps the system's order among ports whose keys are equal.
    std::stable_sort(ports.begin(), ports.end(), [&](const ConsolePort &a, const ConsolePort &b) {
        return key(a.Shown) < key(b.Shown);
    });
#endif
    return ports;
}

bool ConsolePortTyped() {
#ifdef Q_OS_WIN
    return false;
#else
    return true;
#endif
}

QString ConsolePortDevice(const QString &shown) {
#ifdef Q_OS_WIN
    // "COM 3" as shown, "COM3" for the system.
    QString device = shown;
    device.remove(QLatin1Char(' '));
    return device;
#else
    return shown.trimmed();
#endif
}

QString CantOpenPortMessage(const QString &shown) {
    return QStringLiteral("Can't open %1!").arg(shown);
}

QString PortOccupiedMessage(const QString &shown) {
    return QStringLiteral("%1 has been occupied").arg(shown);
}
