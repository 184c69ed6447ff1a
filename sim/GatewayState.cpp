/*
 * Holds the simulated gateway: device slots with up to four connections each, input and output
 * data areas, the two map lists, COM port settings and version text. Register reads decode that
 * state into 16-bit words by address range. advanceBus writes generated input bytes through the
 * input map for running, healthy devices. applyReset applies pending settings and zeroes the data
 * areas. Built-in demo and large layouts, and an INI-style scenario parser, build a whole state.
 * The parser reports the first error as a line number and message, and changes nothing on failure.
 */
#include "GatewayState.h"

#include <QFile>
#include <QRegularExpression>
#include <QStringList>

#include <algorithm>

namespace gxsim {

// A non-negative override is returned as it stands. Otherwise the explicit bit is combined with
// one bit for each connection in use.
uint8_t SimDevice::allocChoice() const {
    if (allocOverride >= 0) return static_cast<uint8_t>(allocOverride);
    uint8_t bits = AllocExplicit;
    for (int c = 0; c < ConnCount; ++c)
        if (conn[c].inUse()) bits |= AllocBit[c];
    return bits;
}

SimDevice &GatewayState::addDevice(int mac, bool started, bool healthy) {
    SimDevice &d = devices.at(mac);
    // Resetting the slot first drops any earlier connections, name and overrides of that MAC ID.
    d = SimDevice{};
    d.present = true;
    d.started = started;
    d.healthy = healthy;
    return d;
}

void GatewayState::setConnection(int mac, ConnIndex c, uint16_t in, uint16_t out, uint16_t rate) {
    devices.at(mac).conn[c] = SimConnection{in, out, rate};
}

void GatewayState::addInputMap(uint16_t start, uint16_t length, uint8_t mac, uint8_t connType) {
    // Input entries get direction 0 and output entries direction 1, and both get the trailer 13
    // that scenario map lines also get.
    inputMap.append(SimMapEntry{start, length, mac, connType, 0, 13});
}

void GatewayState::addOutputMap(uint16_t start, uint16_t length, uint8_t mac, uint8_t connType) {
    outputMap.append(SimMapEntry{start, length, mac, connType, 1, 13});
}

namespace {

uint16_t areaWord(const std::array<uint8_t, AreaSize> &area, int reg) {
    // Big-endian: register 3 reads bytes 6 (high) and 7 (low).
    return static_cast<uint16_t>(area[2 * reg] << 8 | area[2 * reg + 1]);
}

// Word w (0..3) of the map list's entry area; entries past the count read 0.
uint16_t mapWord(const QList<SimMapEntry> &list, int reg) {
    // Four registers per entry. Example: MapAreaRegister + 6 is entry 1, word 2, the MAC ID and
    // connection type of the second entry.
    const int index = (reg - MapAreaRegister) / 4;
    if (index >= list.size()) return 0;
    const SimMapEntry &e = list.at(index);
    switch ((reg - MapAreaRegister) % 4) {
    case 0:
        return e.startOffset;
    case 1:
        return e.length;
    case 2:
        return static_cast<uint16_t>(e.macId << 8 | e.connType);
    default:
        return static_cast<uint16_t>(e.direction << 8 | e.trailer);
    }
}

bool inMapArea(int reg) {
    // Covers MaxMapEntries entries of four registers each, whether or not they are filled.
    return reg >= MapAreaRegister && reg < MapAreaRegister + 4 * MaxMapEntries;
}

void putWord(QByteArray &b, int at, int value) {
    // Stores big-endian at at and at + 1, with no range check.
    b[at] = static_cast<char>((value >> 8) & 0xFF);
    b[at + 1] = static_cast<char>(value & 0xFF);
}

} // namespace

// Returns false for any register outside the known ranges, and value is then left untouched.
bool GatewayState::inputRegister(int reg, uint16_t &value) const {
    if (reg >= 0 && reg < DataAreaRegisters) {
        value = areaWord(inputArea, reg);
    } else if (reg == MapCountRegister) {
        value = static_cast<uint16_t>(inputMap.size());
    } else if (inMapArea(reg)) {
        value = mapWord(inputMap, reg);
    } else if (reg >= ModuleStatusRegister && reg < ModuleStatusRegister + 3) {
        const int w = reg - ModuleStatusRegister;
        // Word 0 packs the master MAC ID (high byte) with the baud code (low byte), word 1 is
        // dnmVersion, and word 2 is moduleStatus.
        value = w == 0   ? static_cast<uint16_t>(masterMacId << 8 | baudCode)
                : w == 1 ? dnmVersion
                         : moduleStatus;
    } else if (reg >= DeviceStatusRegister &&
               reg < DeviceStatusRegister + DeviceSlots * DeviceStatusRegisters) {
        // Each device has DeviceStatusRegisters consecutive registers. Word w takes bytes 2w and
        // 2w+1 of that device's status block, high byte first.
        const int mac = (reg - DeviceStatusRegister) / DeviceStatusRegisters;
        const int w = (reg - DeviceStatusRegister) % DeviceStatusRegisters;
        const QByteArray block = deviceStatusBlock(mac);
        value = static_cast<uint16_t>(uint8_t(block[2 * w]) << 8 | uint8_t(block[2 * w + 1]));
    } else if (reg >= AllocationTableRegister && reg < AllocationTableRegister + DeviceSlots / 2) {
        // Two devices per register, the even MAC ID in the high byte. Example:
        // AllocationTableRegister + 3 covers MACs 6 and 7. An empty slot reads 255.
        const int mac = 2 * (reg - AllocationTableRegister);
        auto alloc = [this](int m) {
            return devices[m].present ? devices[m].allocChoice() : uint8_t(255);
        };
        value = static_cast<uint16_t>(alloc(mac) << 8 | alloc(mac + 1));
    } else {
        return false;
    }
    return true;
}

// Only the output data area and the output map are readable this way. Every other register returns
// false.
bool GatewayState::holdingRegister(int reg, uint16_t &value) const {
    if (reg >= 0 && reg < DataAreaRegisters) {
        value = areaWord(outputArea, reg);
    } else if (reg == MapCountRegister) {
        value = static_cast<uint16_t>(outputMap.size());
    } else if (inMapArea(reg)) {
        value = mapWord(outputMap, reg);
    } else {
        return false;
    }
    return true;
}

QByteArray GatewayState::deviceStatusBlock(int mac) const {
    const SimDevice &d = devices.at(mac);
    // An override is used only when it is exactly 110 bytes. Any other length falls back to the
    // generated block.
    if (d.statusOverride.size() == 5 * 22) return d.statusOverride;
    QByteArray out(5 * 22, '\0');
    // Five 22-byte records: record 0 is the explicit connection, and records 1 to 4 mirror conn[0]
    // to conn[3].
    for (int k = 0; k < 5; ++k) {
        const int at = 22 * k;
        out[at + 11] = char(NoneCode); // connection state
        out[at + 13] = char(NoneCode); // result code
        // An empty slot keeps only the two "none" codes, and its connection instance stays 0.
        if (!d.present) continue;
        out[at] = char(k + 1); // connection instance
        const bool isExplicit = k == 0;
        // The explicit connection has fixed sizes of 0 and a packet rate of 2500.
        const SimConnection c = isExplicit ? SimConnection{0, 0, 2500} : d.conn[k - 1];
        if (!isExplicit && !c.inUse()) continue;
        putWord(out, at + 2, c.inputSize);
        putWord(out, at + 4, c.outputSize);
        putWord(out, at + 14, c.packetRate);
        // A present but stopped device reports sizes and rate, and leaves its state and result
        // codes at "none".
        if (!d.started) continue;
        out[at + 10] = 1;
        out[at + 11] = char(d.healthy ? ConnStateEstablished : ConnStateTimedOut);
        if (isExplicit)
            out[at + 13] = char(d.healthy ? ExplicitHealthyCode : ExplicitFaultCode);
        else
            out[at + 13] = char(d.healthy ? HealthyCode[k - 1] : ConnFaultCode);
    }
    return out;
}

void GatewayState::advanceBus(uint32_t step) {
    for (int mac = 0; mac < DeviceSlots; ++mac) {
        const SimDevice &d = devices[mac];
        // Stopped or unhealthy devices are skipped, so their mapped input bytes keep their last
        // values.
        if (!d.present || !d.started || !d.healthy) continue;
        for (int c = 0; c < ConnCount; ++c) {
            const int produced = d.conn[c].inputSize;
            if (produced == 0) continue;
            for (const SimMapEntry &e : std::as_const(inputMap)) {
                // A map entry's connection type is the connection index plus one.
                if (e.macId != mac || e.connType != c + 1) continue;
                // Writes no more than the entry length, the connection's input size, or the room
                // left in the area.
                const int n = std::min<int>({e.length, produced, AreaSize - e.startOffset});
                for (int j = 0; j < n; ++j)
                    inputArea[e.startOffset + j] = uint8_t(step + mac * 7 + c * 31 + j * 3);
            }
        }
    }
}

void GatewayState::applyReset() {
    if (pendingMasterMacId >= 0) masterMacId = uint8_t(pendingMasterMacId);
    if (pendingBaudCode >= 0) baudCode = uint8_t(pendingBaudCode);
    // -1 marks "nothing pending", so a second reset keeps the values the first one applied.
    pendingMasterMacId = pendingBaudCode = -1;
    inputArea.fill(0);
    outputArea.fill(0);
}

GatewayState GatewayState::demo() {
    GatewayState s;
    s.addDevice(1).name = "Photo eye";
    s.setConnection(1, Polling, 8, 4, 200);
    s.addDevice(2).name = "Push buttons";
    s.setConnection(2, BitStrobe, 2, 0, 100);
    s.addDevice(3).name = "Valve bank";
    s.setConnection(3, Cos, 4, 2, 250);
    // Device 4 is started but unhealthy, and device 5 is not started, so advanceBus leaves their
    // mapped input bytes at 0.
    s.addDevice(4, true, false).name = "Drive";
    s.setConnection(4, Cyclic, 6, 6, 500);
    s.addDevice(5, false).name = "Scale";
    s.setConnection(5, Polling, 2, 2, 200);
    s.addInputMap(0, 8, 1, 1);
    s.addInputMap(8, 2, 2, 2);
    s.addInputMap(10, 4, 3, 3);
    s.addInputMap(14, 6, 4, 4);
    s.addInputMap(20, 2, 5, 1);
    s.addOutputMap(0, 4, 1, 1);
    s.addOutputMap(4, 2, 3, 3);
    s.addOutputMap(6, 6, 4, 4);
    s.addOutputMap(12, 2, 5, 1);
    s.com[1] = SimComPort{19200, 8, 1, 1, 0, 1000};
    return s;
}

GatewayState GatewayState::large() {
    GatewayState s;
    // Every device polls 4 in / 4 out; the first 37 also report a 1-byte
    // COS connection, so each list ends at exactly 100 entries.
    for (int mac = 1; mac < DeviceSlots; ++mac) {
        s.addDevice(mac);
        s.setConnection(mac, Polling, 4, 4, 200);
        if (mac <= 37) s.setConnection(mac, Cos, 1, 1, 250);
    }
    // Entries are packed back to back: MAC 1 uses input bytes 0 to 3 for polling and byte 4 for
    // COS, and MAC 2 starts at byte 5.
    uint16_t in = 0, out = 0;
    for (int mac = 1; mac < DeviceSlots; ++mac) {
        s.addInputMap(in, 4, uint8_t(mac), 1);
        s.addOutputMap(out, 4, uint8_t(mac), 1);
        in += 4;
        out += 4;
        if (mac <= 37) {
            s.addInputMap(in++, 1, uint8_t(mac), 3);
            s.addOutputMap(out++, 1, uint8_t(mac), 3);
        }
    }
    return s;
}

// ---- scenario files ----

namespace {

struct ScenarioError {
    QString text;
};

[[noreturn]] void fail(int line, const QString &what) {
    // Thrown so that any helper can abort loadScenarioText, which catches it and turns it into the
    // error text.
    throw ScenarioError{QStringLiteral("line %1: %2").arg(line).arg(what)};
}

long parseNumber(int line, const QString &key, const QString &text, long min, long max) {
    bool ok = false;
    const QString t = text.trimmed();
    // Surrounding spaces are trimmed. A "0x" prefix in either case reads hex, so "0x1F" gives 31.
    long v = t.startsWith("0x", Qt::CaseInsensitive) ? t.mid(2).toLong(&ok, 16) : t.toLong(&ok);
    // The message quotes the text before trimming.
    if (!ok || v < min || v > max)
        fail(line, QStringLiteral("%1: \"%2\" is not a number in %3..%4")
                       .arg(key, text, QString::number(min), QString::number(max)));
    return v;
}

QList<long> parseNumbers(int line, const QString &key, const QString &text, int minCount,
                         int maxCount, long max) {
    // An empty value splits into one empty part, which then fails as a number. Every part must be
    // in 0..max.
    const QStringList parts = text.split(',');
    if (parts.size() < minCount || parts.size() > maxCount)
        fail(line, QStringLiteral("%1: expected %2 to %3 comma-separated numbers")
                       .arg(key, QString::number(minCount), QString::number(maxCount)));
    QList<long> out;
    for (const QString &p : parts)
        out << parseNumber(line, key, p, 0, max);
    return out;
}

bool parseBool(int line, const QString &key, const QString &text) {
    // Only 0 and 1 are accepted.
    return parseNumber(line, key, text, 0, 1) == 1;
}

void applyGatewayKey(GatewayState &s, int line, const QString &key, const QString &value) {
    // Keys are matched without regard to case, and error messages keep the key as written.
    const QString k = key.toLower();
    if (k == "netid")
        s.netId = uint8_t(parseNumber(line, key, value, 0, 255));
    else if (k == "mastermacid")
        s.masterMacId = uint8_t(parseNumber(line, key, value, 0, 63));
    else if (k == "baudcode")
        s.baudCode = uint8_t(parseNumber(line, key, value, 0, 2));
    else if (k == "modulestatus")
        s.moduleStatus = uint16_t(parseNumber(line, key, value, 0, 65535));
    else if (k == "totalcomport")
        s.totalComPorts = uint8_t(parseNumber(line, key, value, 0, 2));
    else if (k == "stationpercomport")
        s.stationsPerComPort = uint8_t(parseNumber(line, key, value, 0, 255));
    else if (k == "dnmversion") {
        // "3.2" packs into 3 << 8 | 2 = 770. A value with no dot is taken as the whole 16-bit
        // number.
        const QStringList p = value.split('.');
        if (p.size() == 2)
            s.dnmVersion = uint16_t(parseNumber(line, key, p[0], 0, 255) << 8 |
                                    parseNumber(line, key, p[1], 0, 255));
        else
            s.dnmVersion = uint16_t(parseNumber(line, key, value, 0, 65535));
    } else if (k == "modbusversion") {
        const QStringList p = value.split('.');
        if (p.size() != 3) fail(line, "ModbusVersion: expected major.minor.patch");
        for (int i = 0; i < 3; ++i)
            s.modbusVersion[i] = uint8_t(parseNumber(line, key, p[i], 0, 255));
    } else if (k == "modbusdate") {
        const QStringList p = value.split('/');
        if (p.size() != 3) fail(line, "ModbusDate: expected year/month/day");
        s.modbusYear = uint16_t(parseNumber(line, key, p[0], 2000, 2255));
        s.modbusMonth = uint8_t(parseNumber(line, key, p[1], 1, 12));
        s.modbusDay = uint8_t(parseNumber(line, key, p[2], 1, 31));
    } else if (k == "osversion")
        s.osVersion = value;
    else if (k == "tuncomlibversion")
        s.tunComVersion = value;
    else if (k == "libversions")
        s.libVersions = value;
    else
        fail(line, QStringLiteral("unknown key %1 in [Gateway]").arg(key));
}

void applyComKey(SimComPort &p, int line, const QString &key, const QString &value) {
    const QString k = key.toLower();
    if (k == "baudrate")
        p.baudRate = uint32_t(parseNumber(line, key, value, 1, 4000000));
    else if (k == "databit")
        p.dataBits = uint8_t(parseNumber(line, key, value, 7, 8));
    else if (k == "paritybit")
        p.parity = uint8_t(parseNumber(line, key, value, 0, 2));
    else if (k == "stopbit")
        p.stopBits = uint8_t(parseNumber(line, key, value, 1, 2));
    else if (k == "enablemode")
        p.enableMode = uint8_t(parseNumber(line, key, value, 0, 4));
    else if (k == "timeout")
        p.timeout = uint16_t(parseNumber(line, key, value, 0, 65535));
    else
        fail(line, QStringLiteral("unknown key %1 in a COM section").arg(key));
}

void applyDeviceKey(SimDevice &d, int line, const QString &key, const QString &value) {
    static const QStringList connKeys = {"polling", "bitstrobe", "cos", "cyclic"};
    const QString k = key.toLower();
    if (const int c = int(connKeys.indexOf(k)); c >= 0) {
        // Written as in,out[,rate]. Example: "cos=4,2" gives input 4, output 2 and the default
        // rate of 200.
        const QList<long> n = parseNumbers(line, key, value, 2, 3, 65535);
        d.conn[c] = SimConnection{uint16_t(n[0]), uint16_t(n[1]), uint16_t(n.value(2, 200))};
    } else if (k == "name")
        d.name = value;
    else if (k == "started")
        d.started = parseBool(line, key, value);
    else if (k == "healthy")
        d.healthy = parseBool(line, key, value);
    else if (k == "allocchoice")
        d.allocOverride = int(parseNumber(line, key, value, 0, 255));
    else
        fail(line, QStringLiteral("unknown key %1 in a Device section").arg(key));
}

void applyMapLine(QList<SimMapEntry> &list, uint8_t direction, int line, const QString &key,
                  const QString &value) {
    // The key is not checked. Only the four numbers start,length,MAC,connection matter, and the
    // key appears only in messages.
    const QList<long> n = parseNumbers(line, key, value, 4, 4, 65535);
    // An entry must have at least one byte, and start plus length must not exceed AreaSize.
    if (n[0] + n[1] > AreaSize || n[1] < 1) fail(line, "map entry outside the 512-byte area");
    if (n[2] >= DeviceSlots) fail(line, "map entry MAC ID above 63");
    if (n[3] < 1 || n[3] > 4) fail(line, "map entry connection must be 1..4");
    if (list.size() >= MaxMapEntries) fail(line, "more than 100 map entries");
    list.append(
        SimMapEntry{uint16_t(n[0]), uint16_t(n[1]), uint8_t(n[2]), uint8_t(n[3]), direction, 13});
}

} // namespace

bool GatewayState::loadScenarioText(const QString &text, QString *error) {
    // Starting from a default state means anything the file leaves out takes its default, not its
    // current value. This object is replaced only after the whole text has parsed.
    GatewayState s; // a scenario describes the whole gateway
    try {
        enum { None, Gateway, Com, Device, InputMap, OutputMap } section = None;
        int index = 0;
        static const QRegularExpression deviceName("^device(\\d{1,2})$");
        const QStringList lines = text.split('\n');
        for (int i = 0; i < lines.size(); ++i) {
            const int lineNo = i + 1;
            QString line = lines[i].trimmed();
            // Whole-line comments begin with ';' or '#'.
            if (line.isEmpty() || line.startsWith(';') || line.startsWith('#')) continue;
            // A trailing comment needs whitespace before its ';' or '#'. Without it, the marker
            // stays part of the value.
            static const QRegularExpression comment("\\s[;#].*$");
            line.remove(comment);
            if (line.startsWith('[')) {
                if (!line.endsWith(']')) fail(lineNo, "unterminated section name");
                const QString name = line.mid(1, line.size() - 2).trimmed().toLower();
                const auto m = deviceName.match(name);
                if (name == "gateway")
                    section = Gateway;
                else if (name == "com1" || name == "com2") {
                    section = Com;
                    // com1 and com2 map to com[0] and com[1].
                    index = name.back().digitValue() - 1;
                } else if (m.hasMatch() && m.captured(1).toInt() < DeviceSlots) {
                    section = Device;
                    index = m.captured(1).toInt();
                    // addDevice marks a slot present, so a second section for the same MAC ID is
                    // caught here.
                    if (s.devices[index].present) fail(lineNo, "device section repeated");
                    s.addDevice(index);
                } else if (name == "inputmap")
                    section = InputMap;
                else if (name == "outputmap")
                    section = OutputMap;
                else
                    fail(lineNo, QStringLiteral("unknown section [%1]").arg(name));
                continue;
            }
            const int eq = int(line.indexOf('='));
            // Rejects a line with no '=' and a line whose key is empty.
            if (eq <= 0) fail(lineNo, "expected key=value");
            const QString key = line.left(eq).trimmed();
            const QString value = line.mid(eq + 1).trimmed();
            switch (section) {
            case None:
                // fail() never returns, so this case cannot fall into the next.
                fail(lineNo, "key outside a section");
            case Gateway:
                applyGatewayKey(s, lineNo, key, value);
                break;
            case Com:
                applyComKey(s.com[index], lineNo, key, value);
                break;
            case Device:
                applyDeviceKey(s.devices[index], lineNo, key, value);
                break;
            case InputMap:
                applyMapLine(s.inputMap, 0, lineNo, key, value);
                break;
            case OutputMap:
                applyMapLine(s.outputMap, 1, lineNo, key, value);
                break;
            }
        }
    } catch (const ScenarioError &e) {
        // Without an error pointer the reason is lost, but false is still returned.
        if (error) *error = e.text;
        return false;
    }
    *this = s;
    return true;
}

bool GatewayState::loadScenarioFile(const QString &path, QString *error) {
    QFile f(path);
    // Text mode turns CRLF into '\n', which loadScenarioText splits lines on.
    if (!f.open(QIODevice::ReadOnly | QIODevice::Text)) {
        if (error) *error = QStringLiteral("%1: %2").arg(path, f.errorString());
        return false;
    }
    if (!loadScenarioText(QString::fromUtf8(f.readAll()), error)) {
        // The path is prefixed, so messages read "path: line N: ...".
        if (error) *error = path + ": " + *error;
        return false;
    }
    return true;
}

} // namespace gxsim
