#include "platform/SerialLatency.h"

#ifdef __linux__
#include <linux/serial.h>
#include <sys/ioctl.h>

bool SetSerialLowLatency(int fd) {
    if (fd < 0) return false;
    serial_struct ss{};
    if (::ioctl(fd, TIOCGSERIAL, &ss) != 0) return false;
    if (ss.flags & ASYNC_LOW_LATENCY) return true;
    ss.flags |= ASYNC_LOW_LATENCY;
    return ::ioctl(fd, TIOCSSERIAL, &ss) == 0;
}
#else
bool SetSerialLowLatency(int) {
    return false;
}
#endif
