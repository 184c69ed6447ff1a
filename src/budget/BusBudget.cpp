/*
 * Turns a project's I/O connections into a DeviceNet bus-load estimate by counting CAN frames and
 * their bits. IoMessageCost splits one message into frames, ConnectionCost adds up the messages
 * one connection sends in its period, and EstimateBusBudget sums these in two passes: once as a
 * single round for the cycle time, and once scaled by each packet rate for the percentages and the
 * per-device list. The strobe request shared by all Bit-Strobe devices is added once in each pass.
 * The text and JSON helpers only format a finished BusBudget.
 */
#include "budget/BusBudget.h"

#include <QJsonArray>

#include <algorithm>
#include <cmath>

namespace {

// A connection counts only when it carries bytes in at least one direction; a packet rate alone
// does not make it active.
bool HasData(const IoConnection &c) {
    return c.InputSize > 0 || c.OutputSize > 0;
}

// A size a corrupt file made negative carries no byte.
int Bytes(int32_t size) {
    return std::max(0, int(size));
}

MessageCost &operator+=(MessageCost &a, const MessageCost &b) {
    a.Frames += b.Frames;
    a.Bits += b.Bits;
    a.WorstBits += b.WorstBits;
    return a;
}

MessageCost Frame(int dataBytes) {
    return {1, FrameBits(dataBytes), FrameBitsWorst(dataBytes)};
}

// The messages of one connection in one of its periods. Bit-Strobe's
// request is counted once for all, by the caller.
MessageCost ConnectionCost(int conn, const IoConnection &c) {
    MessageCost m;
    const int in = Bytes(c.InputSize), out = Bytes(c.OutputSize);
    switch (conn) {
    // The poll command is sent even with no output data, as a 0-byte frame of 47 bits, since
    // IoMessageCost(0) is still one frame.
    case ConnPolling:
        m += IoMessageCost(out);
        m += IoMessageCost(in);
        break;
    case ConnBitStrobe:
        m += IoMessageCost(in);
        break;
    default: // COS, Cyclic
        m += IoMessageCost(in);
        // The master's acknowledgement is one 0-byte frame, while the output message is added only
        // when there are output bytes.
        m += Frame(0);
        if (out > 0) m += IoMessageCost(out);
        break;
    }
    return m;
}

} // namespace

int BaudRateKbit(int baudCode) {
    switch (baudCode) {
    case 0:
        return 125;
    case 1:
        return 250;
    case 2:
        return 500;
    }
    return 0;
}

int MaxThickTrunkM(int baudCode) {
    switch (baudCode) {
    case 0:
        return 500;
    case 1:
        return 250;
    case 2:
        return 100;
    }
    return 0;
}

int FrameBits(int dataBytes) {
    return FrameOverheadBits + 8 * dataBytes;
}

int FrameBitsWorst(int dataBytes) {
    // Worst-case stuff bits in integer division: for n = 0 the extra is 33 / 4 = 8, so a 0-byte
    // frame is 47 bits typical and 55 at worst.
    return FrameBits(dataBytes) + (34 + 8 * dataBytes - 1) / 4;
}

MessageCost IoMessageCost(int bytes) {
    bytes = std::max(0, bytes);
    // Up to 8 bytes go in one frame. For 20 bytes: 3 fragments, the first two full frames of 1 + 7
    // bytes (111 bits each), the last 1 + 6 bytes (103 bits), which gives 3 frames and 325 bits. A
    // negative size is clamped to an empty frame.
    if (bytes <= SingleFrameBytes) return Frame(bytes);
    const int fragments = (bytes + FragmentDataBytes - 1) / FragmentDataBytes;
    const int last = bytes - FragmentDataBytes * (fragments - 1);
    MessageCost m;
    const MessageCost full = Frame(1 + FragmentDataBytes);
    m.Frames = fragments - 1;
    m.Bits = full.Bits * (fragments - 1);
    m.WorstBits = full.WorstBits * (fragments - 1);
    m += Frame(1 + last);
    return m;
}

BusBudget EstimateBusBudget(const ProjectConfig &config, int baudCode) {
    BusBudget b;
    b.BaudKbit = BaudRateKbit(baudCode);
    // An unknown baud code returns at once with Known false and every count and figure left at
    // zero.
    if (b.BaudKbit == 0) return b;
    b.Known = true;
    const double bitsPerMs = b.BaudKbit; // kbit/s is bits per millisecond

    // The round first: a packet rate of 0 takes it as its period.
    MessageCost round;
    bool strobed = false;
    int strobeRateMs = 0; // the shortest positive packet rate of the strobed
    for (const DeviceEntry &d : config.Devices) {
        if (d.MacId == EmptyMacId) continue;
        bool any = false;
        for (int k = 0; k < ConnectionsPerDevice; ++k) {
            const IoConnection &c = d.Connections[k];
            if (!HasData(c)) continue;
            any = true;
            ++b.Connections;
            round += ConnectionCost(k, c);
            if (k == ConnBitStrobe) {
                strobed = true;
                // Only positive rates compete; when every strobed connection has a rate of 0 or
                // less, strobeRateMs stays 0 and the strobe traffic later counts once per cycle.
                if (c.PacketRate > 0 && (strobeRateMs == 0 || c.PacketRate < strobeRateMs))
                    strobeRateMs = c.PacketRate;
            }
        }
        // The bool adds 1 only for a device that has at least one connection with data.
        b.Devices += any;
    }
    if (strobed) round += Frame(StrobeRequestBytes);
    // With 4 devices the turnaround is 2 ms; at 500 kbit/s a round of 1000 bits adds another 2 ms,
    // so CycleMs is 4.0.
    const double turnaroundMs = b.Devices * PerDeviceTurnaroundUs / 1000.0;
    b.CycleMs = double(round.Bits) / bitsPerMs + turnaroundMs;
    b.WorstCycleMs = double(round.WorstBits) / bitsPerMs + turnaroundMs;

    // Messages of one period, repeated 1000 / period times a second; the
    // shares add up in bits per second.
    double bits = 0, worstBits = 0;
    auto add = [&](const MessageCost &m, int rateMs, double &devBits, double &devWorst) {
        // A positive rate sets the repetitions: 10 ms gives 100 messages a second. A rate of 0 or
        // less falls back to the cycle time computed above.
        const double perSecond = 1000.0 / (rateMs > 0 ? rateMs : b.CycleMs);
        devBits += m.Bits * perSecond;
        devWorst += m.WorstBits * perSecond;
        b.FramesPerSecond += m.Frames * perSecond;
    };
    // The bus capacity in bits per second: 500000 at 500 kbit/s, the denominator of every
    // percentage.
    const double busBits = bitsPerMs * 1000.0;
    for (int mac = 0; mac < MaxDevices; ++mac) {
        const DeviceEntry &d = config.Devices[mac];
        if (d.MacId == EmptyMacId) continue;
        double devBits = 0, devWorst = 0;
        bool any = false;
        for (int k = 0; k < ConnectionsPerDevice; ++k) {
            const IoConnection &c = d.Connections[k];
            if (!HasData(c)) continue;
            any = true;
            // Bit-Strobe responses repeat at the shared strobe rate, not at the device's own
            // packet rate.
            add(ConnectionCost(k, c), k == ConnBitStrobe ? strobeRateMs : c.PacketRate, devBits,
                devWorst);
        }
        if (!any) continue;
        bits += devBits;
        worstBits += devWorst;
        b.Busiest.append(
            {uint8_t(mac), d.Description, 100.0 * devBits / busBits, 100.0 * devWorst / busBits});
    }
    // The strobe request counts toward the totals and frames per second but appears in no device's
    // row.
    if (strobed) {
        double reqBits = 0, reqWorst = 0;
        add(Frame(StrobeRequestBytes), strobeRateMs, reqBits, reqWorst);
        bits += reqBits;
        worstBits += reqWorst;
    }
    // Nothing caps the figure, so a configuration that asks too much reports over 100 %.
    b.Percent = 100.0 * bits / busBits;
    b.WorstPercent = 100.0 * worstBits / busBits;
    // The list was built in MAC order, and stable_sort keeps that order among devices with equal
    // worst-case load.
    std::stable_sort(
        b.Busiest.begin(), b.Busiest.end(),
        [](const DeviceLoad &x, const DeviceLoad &y) { return x.WorstPercent > y.WorstPercent; });
    return b;
}

QString LoadPercentText(double percent) {
    // 4.53 is shown as "4.5" and 23.4 as "23".
    return QString::number(percent, 'f', percent < 10.0 ? 1 : 0);
}

QString CycleMsText(double ms) {
    return QString::number(ms, 'f', 1);
}

QString BudgetSummaryText(const BusBudget &b) {
    if (!b.Known) return QStringLiteral("Bus load estimate: none, the baud rate is unknown");
    return QStringLiteral("Bus load estimate: %1 % typical, %2 % worst case at %3 kbit/s; poll "
                          "cycle about %4 ms")
        .arg(LoadPercentText(b.Percent), LoadPercentText(b.WorstPercent),
             QString::number(b.BaudKbit), CycleMsText(b.WorstCycleMs));
}

namespace {
// Two decimals: an estimate has no more.
double Rounded(double v) {
    // 4.567 becomes 4.57.
    return std::round(v * 100.0) / 100.0;
}
} // namespace

QJsonObject BudgetJson(const BusBudget &b) {
    QJsonArray busiest;
    for (const DeviceLoad &d : b.Busiest)
        busiest.append(QJsonObject{{"mac", d.MacId},
                                   {"description", d.Description},
                                   {"loadPercent", Rounded(d.Percent)},
                                   {"worstLoadPercent", Rounded(d.WorstPercent)}});
    return {{"estimate", true},
            {"baudKbit", b.BaudKbit},
            {"loadPercent", Rounded(b.Percent)},
            {"worstLoadPercent", Rounded(b.WorstPercent)},
            {"cycleMs", Rounded(b.CycleMs)},
            {"worstCycleMs", Rounded(b.WorstCycleMs)},
            {"framesPerSecond", Rounded(b.FramesPerSecond)},
            {"busiest", busiest}};
}
