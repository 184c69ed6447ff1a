#pragma once
// The PC serial ports offered for the gateway console and the messages that
// name them. On Windows the list is COM 1 .. COM 16; elsewhere it holds the
// serial ports present (built-in, USB and ACM adapters) and the user may type
// any device path, a pseudo-terminal included.

#include <QList>
#include <QString>

struct ConsolePort {
    QString Shown;       // as the list shows it: "COM 3", "/dev/ttyUSB0"
    QString Description; // what the system says it is; may be empty
    int Number = 0;      // Windows: the COM port number, 1..16
};

QList<ConsolePort> ConsolePortList();
// Whether the list takes a typed device path.
bool ConsolePortTyped();
// The device QSerialPort opens for a port as shown or typed.
QString ConsolePortDevice(const QString &shown);

QString CantOpenPortMessage(const QString &shown); // "Can't open COM 3!"
QString PortOccupiedMessage(const QString &shown); // "COM 3 has been occupied"
