/*
 * On Linux this reads the port's serial_struct, sets ASYNC_LOW_LATENCY if it is missing and writes
 * the struct back. Elsewhere it returns false.
 */
#include "platform/SerialLatency.h"

#include <QSerialPort>

#ifdef __linux__
#include <linux/serial.h>
#include <sys/ioctl.h>

bool SetSerialLowLatency(QSerialPort &port) {
    const int fd = port.handle();
    if (fd < 0) return false;
    serial_struct ss{};
    if (::ioctl(fd, TIOCGSERIAL, &ss) != 0) return false;
    // Already set: nothing needs writing.
    if (ss.flags & ASYNC_LOW_LATENCY) return true;
    ss.flags |= ASYNC_LOW_LATENCY;
    return ::ioctl(fd, TIOCSSERIAL, &ss) == 0;
}
#else
// The handle is no file descriptor here (a Windows HANDLE).
bool SetSerialLowLatency(QSerialPort &) {
    return false;
}
#endif
