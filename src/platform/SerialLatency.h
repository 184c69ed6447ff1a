#pragma once
// USB serial adapters hold received bytes back for up to 16 ms by default,
// which would stretch a byte-by-byte console dialogue many times over.

class QSerialPort;

// Asks the driver of the open serial port to hand over received bytes at
// once (Linux: ASYNC_LOW_LATENCY). False where the driver or the system does
// not allow it (elsewhere the user sets the adapter's latency); the port
// works either way.
bool SetSerialLowLatency(QSerialPort &port);
