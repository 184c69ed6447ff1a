#pragma once
// An estimate of what a configuration asks of the DeviceNet bus: the share
// of the bus its I/O connections take at the configured baud rate, typical
// and worst case, how long one round of every connection's messages takes,
// and the devices that take the most. Computed from the configuration alone,
// never measured: every figure shown from here is called an estimate.
// No widgets; the windows, the check and the command line share it.
//
// Where the numbers come from:
// - A CAN data frame with an 11-bit identifier and n data bytes is 44 + 8n
//   bits (start of frame 1, identifier 11, RTR 1, IDE 1, r0 1, DLC 4, data
//   8n, CRC 15, CRC delimiter 1, ACK slot 1, ACK delimiter 1, end of frame
//   7), and 3 more bits of interframe space before the next frame: 47 + 8n.
// - Bit stuffing covers start of frame to CRC, 34 + 8n bits; at worst one
//   stuff bit follows every four bits after the first, floor((34 + 8n - 1)
//   / 4) in all (24 for n = 8, so 135 bits). Typical is taken as none.
// - An I/O message of up to 8 bytes is one frame; a longer one is sent in
//   fragments of one fragmentation byte and up to 7 data bytes.
// - The baud rates are the Bus Parameter window's items: code 0, 1, 2 for
//   125, 250, 500 kbit/s.
// - PerDeviceTurnaroundUs is an assumption, not a measurement of this
//   gateway: the time between a device's last frame and the master's next
//   request (the device's answer time and the master's own handling).

#include "model/ProjectConfig.h"

#include <QJsonObject>
#include <QList>
#include <QString>
#include <cstdint>

constexpr int FrameOverheadBits = 47;
constexpr int SingleFrameBytes = 8;
constexpr int FragmentDataBytes = 7;
constexpr int StrobeRequestBytes = 8;
constexpr int PerDeviceTurnaroundUs = 500;

// 125, 250, 500 for the codes 0, 1, 2; 0 for any other code.
int BaudRateKbit(int baudCode);
// The longest trunk of thick cable at the rate: 500, 250, 100 m; 0 for an
// unknown code. Thin cable carries 100 m at every rate.
int MaxThickTrunkM(int baudCode);
constexpr int MaxThinTrunkM = 100;

// Bits on the wire of one frame of n data bytes, interframe space included.
int FrameBits(int dataBytes);
int FrameBitsWorst(int dataBytes); // with the most stuff bits it can carry

// One I/O message of `bytes` bytes: its frames and their bits.
struct MessageCost {
    int Frames = 0;
    int64_t Bits = 0;
    int64_t WorstBits = 0;
};
MessageCost IoMessageCost(int bytes);

// What one device's connections take, in percent of the bus.
struct DeviceLoad {
    uint8_t MacId = 0;
    QString Description;
    double Percent = 0;
    double WorstPercent = 0;
};

struct BusBudget {
    // The baud rate is one of the three: otherwise nothing else is filled.
    bool Known = false;
    int BaudKbit = 0;
    int Devices = 0;     // devices with at least one connection with data
    int Connections = 0; // connections with data
    double Percent = 0;  // typical: no stuff bits
    double WorstPercent = 0;
    double FramesPerSecond = 0;
    // One round: every connection's messages once, the strobe request once,
    // and a turnaround per device.
    double CycleMs = 0;
    double WorstCycleMs = 0;
    QList<DeviceLoad> Busiest; // every device with data, the most worst-case load first
};

// Per connection with data (an input or output size above 0), once per
// packet rate:
// - Polling: the master's poll command with the output data (a 0-byte frame
//   without) and the device's response with its input data.
// - Bit-Strobe: the device's response. One 8-byte strobe request reaches
//   every strobed device together, at the shortest packet rate among them,
//   and every strobed device answers each one; the request belongs to no
//   device's share.
// - COS and Cyclic: the device's production with its input data, the
//   master's 0-byte acknowledgement, and the master's output data when
//   there is some.
// A packet rate of 0 or less counts as one message each round.
BusBudget EstimateBusBudget(const ProjectConfig &config, int baudCode);
inline BusBudget EstimateBusBudget(const ProjectConfig &config) {
    return EstimateBusBudget(config, config.MasterBaudCode);
}

// "23", or "4.5" below 10 %: how the percentages are shown.
QString LoadPercentText(double percent);
// "1.4", one decimal: how the cycle times are shown.
QString CycleMsText(double ms);
// "Bus load estimate: 23 % typical, 31 % worst case at 500 kbit/s; poll
// cycle about 4.1 ms"
QString BudgetSummaryText(const BusBudget &budget);
// {"estimate": true, "baudKbit", "loadPercent", "worstLoadPercent", "cycleMs",
//  "worstCycleMs", "framesPerSecond", "busiest": [{"mac", "description",
//  "loadPercent", "worstLoadPercent"}]}; rounded to what the figures mean.
QJsonObject BudgetJson(const BusBudget &budget);
