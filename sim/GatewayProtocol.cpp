/*
 * Frames and answers the gateway's port-502 requests in two dialects. Utility frames leave the
 * length field 0 and are measured by function code. Standard frames are measured by their length
 * field. MeasureRequest finds a frame's end and dialect, and HandleRequest passes the complete
 * frame to utilityRequest or standardRequest, which change GatewayState and build the reply.
 * Writes of several registers to the command register are turned into a word list and carried out
 * by command(). The request handlers read fixed offsets, so they rely on the frame being as long
 * as MeasureRequest found it.
 */
#include "GatewayProtocol.h"

namespace gxsim {

namespace {

uint8_t u8(const QByteArray &b, int i) {
    return static_cast<uint8_t>(b.at(i));
}
// Words are big-endian: bytes 0x40 0x04 give 0x4004.
int word(const QByteArray &b, int i) {
    return u8(b, i) << 8 | u8(b, i + 1);
}

void putWord(QByteArray &b, int at, int value) {
    b[at] = static_cast<char>((value >> 8) & 0xFF);
    b[at + 1] = static_cast<char>(value & 0xFF);
}

// The utility's sub-commands of function 107 and their request lengths.
int configRequestLength(uint8_t sub) {
    // These are total frame lengths counted from byte 0. 0 marks an unknown sub-command, which
    // MeasureRequest turns into Invalid.
    switch (sub) {
    case 0:
        return 10;
    case 1:
        return 9;
    case 2:
        return 13;
    case 3:
        return 10;
    case 4:
        return 20;
    default:
        return 0;
    }
}

constexpr int MaxUtilityRegisters = 256;
// A length field counts the unit byte plus the PDU, so MeasureRequest accepts at most 254.
constexpr int MaxStandardPdu = 253;

// Replies to the utility keep bytes 0..5 zero, like the gateway's own.
QByteArray utilityReply(int length, uint8_t unit, uint8_t fc) {
    // Everything past byte 7 is also zero; callers fill in the data.
    QByteArray r(length, '\0');
    r[6] = char(unit);
    r[7] = char(fc);
    return r;
}

QByteArray utilityException(uint8_t unit, uint8_t fc, uint8_t code) {
    // The function code comes back with its high bit set, and the exception code sits at byte 8.
    QByteArray r = utilityReply(9, unit, uint8_t(fc | 0x80));
    r[8] = char(code);
    return r;
}

// A standard reply: transaction identifier echoed, correct length field.
QByteArray standardReply(const QByteArray &req, const QByteArray &pdu) {
    QByteArray r(7, '\0');
    r[0] = req.at(0);
    r[1] = req.at(1);
    // Bytes 2..3, the protocol identifier, stay zero. Example: a 2-byte exception PDU gives a
    // length field of 3.
    putWord(r, 4, int(pdu.size()) + 1);
    r[6] = req.at(6);
    return r + pdu;
}

QByteArray standardException(const QByteArray &req, uint8_t code) {
    QByteArray pdu(2, '\0');
    pdu[0] = char(u8(req, 7) | 0x80);
    pdu[1] = char(code);
    return standardReply(req, pdu);
}

// Register reg occupies bytes 2*reg and 2*reg+1, high byte first. Callers check reg against
// DataAreaRegisters first.
void writeArea(GatewayState &s, int reg, int value) {
    s.outputArea[2 * reg] = uint8_t(value >> 8);
    s.outputArea[2 * reg + 1] = uint8_t(value);
}

// ---- function 107 ----

QByteArray configRequest(GatewayState &s, const QByteArray &f) {
    const uint8_t sub = u8(f, 8);
    // Function 107 replies always use unit 0, whatever netId is.
    auto bad = [](uint8_t code) { return utilityException(0, FcConfigRequest, code); };
    switch (sub) {
    case 0: { // ReadModbusVersion
        if (u8(f, 9) != 0) return bad(ExIllegalValue);
        QByteArray r = utilityReply(16, 0, FcConfigRequest);
        r[10] = char(s.modbusVersion[0]);
        r[11] = char(s.modbusVersion[1]);
        r[12] = char(s.modbusVersion[2]);
        r[13] = char(s.modbusYear - 2000);
        r[14] = char(s.modbusMonth);
        r[15] = char(s.modbusDay);
        return r;
    }
    case 1: { // ReadSystemInfo
        QByteArray r = utilityReply(15, 0, FcConfigRequest);
        // Byte 8 carries the sub-command back; byte 10 stays zero.
        r[8] = 1;
        r[9] = char(s.totalComPorts);
        r[11] = char(s.netId);
        r[12] = char(s.stationsPerComPort);
        return r;
    }
    case 2: { // WriteSystemSettings
        if (u8(f, 9) != 0x80) return bad(ExIllegalValue);
        s.netId = u8(f, 10);
        s.stationsPerComPort = u8(f, 11);
        // Write replies echo the request with bytes 0..6 zeroed.
        QByteArray r = f;
        r.replace(0, 7, QByteArray(7, '\0'));
        return r;
    }
    case 3: { // ReadComPortSetting
        const int port = u8(f, 9);
        if (port < 1 || port > s.totalComPorts) return bad(ExIllegalAddress);
        const SimComPort &p = s.com[port - 1];
        QByteArray r = utilityReply(20, 0, FcConfigRequest);
        r[8] = 3;
        r[9] = char(port);
        // The baud rate is little-endian in bytes 10..13, unlike register words: 115200 becomes 00
        // C2 01 00. The timeout is little-endian too.
        for (int i = 0; i < 4; ++i)
            r[10 + i] = char((p.baudRate >> (8 * i)) & 0xFF);
        r[14] = char(p.dataBits);
        r[15] = char(p.parity);
        r[16] = char(p.stopBits);
        r[17] = char(p.enableMode);
        r[18] = char(p.timeout & 0xFF);
        r[19] = char(p.timeout >> 8);
        return r;
    }
    case 4: { // WriteComPortSetting
        const int port = u8(f, 9);
        if (port < 1 || port > s.totalComPorts) return bad(ExIllegalAddress);
        SimComPort p;
        p.baudRate = uint32_t(u8(f, 10)) | uint32_t(u8(f, 11)) << 8 | uint32_t(u8(f, 12)) << 16 |
                     uint32_t(u8(f, 13)) << 24;
        p.dataBits = u8(f, 14);
        p.parity = u8(f, 15);
        p.stopBits = u8(f, 16);
        p.enableMode = u8(f, 17);
        p.timeout = uint16_t(u8(f, 18) | u8(f, 19) << 8);
        // Validation happens before the port is stored, so a rejected write leaves the setting
        // unchanged.
        if (p.baudRate == 0 || (p.dataBits != 7 && p.dataBits != 8) || p.parity > 2 ||
            p.stopBits < 1 || p.stopBits > 2 || p.enableMode > 4)
            return bad(ExIllegalValue);
        s.com[port - 1] = p;
        QByteArray r = f;
        r.replace(0, 7, QByteArray(7, '\0'));
        return r;
    }
    default:
        return bad(ExIllegalFunction);
    }
}

// ---- writes to the command register ----

// Parameter word 0x21, MAC.
bool macParameter(int w, int &mac) {
    // The high byte must be 0x21 and the low byte is the MAC: 0x2105 gives MAC 5. mac is written
    // even when the check fails.
    mac = w & 0xFF;
    return (w >> 8) == 0x21 && mac < DeviceSlots;
}

int connIndexOfCode(int code) {
    switch (code) {
    case 8:
        return Polling;
    case 7:
        return BitStrobe;
    case 9:
        return Cos;
    case 10:
        return Cyclic;
    default:
        return -1;
    }
}

// w[1] carries a marker in its high byte (0 replaces the list, 1 appends to it) and an entry count
// n in its low byte, followed by 4 words per entry; n=2 needs exactly 10 words. The new list is
// built in a copy and assigned only when everything passes, so a rejected command leaves the map
// intact.
bool setMemMap(QList<SimMapEntry> &list, const QList<int> &w) {
    if (w.size() < 2) return false;
    const int marker = w[1] >> 8, n = w[1] & 0xFF;
    if (marker > 1 || n < 1 || n > 29 || w.size() != 2 + 4 * n) return false;
    QList<SimMapEntry> next = marker == 0 ? QList<SimMapEntry>{} : list;
    for (int i = 0; i < n; ++i) {
        const int *e = w.constData() + 2 + 4 * i;
        SimMapEntry m{uint16_t(e[0]), uint16_t(e[1]),     uint8_t(e[2] >> 8),
                      uint8_t(e[2]),  uint8_t(e[3] >> 8), uint8_t(e[3])};
        if (m.length < 1 || m.startOffset + m.length > AreaSize || m.macId >= DeviceSlots ||
            m.connType < 1 || m.connType > 4)
            return false;
        next.append(m);
    }
    if (next.size() > MaxMapEntries) return false;
    list = next;
    return true;
}

// 0 on success, else the exception code. Sets reset for ResetSystem.
uint8_t command(GatewayState &s, const QList<int> &w, bool &reset) {
    const int count = int(w.size());
    int mac = 0;
    // The command accepts only an exact word count (code included), a valid MAC parameter and a
    // device that is present.
    auto device = [&](int wantCount) {
        return count == wantCount && macParameter(w[1], mac) && s.devices[mac].present;
    };
    switch (w[0]) {
    case 0x4002: // SetMasterMacId
        if (count != 2 || !macParameter(w[1], mac)) return ExIllegalValue;
        s.pendingMasterMacId = mac;
        return 0;
    case 0x4003: // SetMasterBaudRate
        if (count != 2 || (w[1] >> 8) != 0x21 || (w[1] & 0xFF) > 2) return ExIllegalValue;
        s.pendingBaudCode = w[1] & 0xFF;
        return 0;
    case 0x4004: // AddDevice
        if (count != 3 || !macParameter(w[1], mac)) return ExIllegalValue;
        // Adding a MAC that is already present leaves that device untouched; the third word is not
        // examined.
        if (!s.devices[mac].present) s.addDevice(mac, false);
        return 0;
    case 0x4005: // DeleteDevice
        if (!device(2)) return ExIllegalValue;
        s.devices[mac] = SimDevice{};
        return 0;
    case 0x4007:
    case 0x4008:
    case 0x4009:
    case 0x400A: // SetIoConnection
        if (!device(5)) return ExIllegalValue;
        // connIndexOfCode cannot return -1 here, because the case labels are exactly the low bytes
        // 7 to 10.
        s.devices[mac].conn[connIndexOfCode(w[0] & 0xFF)] =
            SimConnection{uint16_t(w[2]), uint16_t(w[3]), uint16_t(w[4])};
        return 0;
    case 0x400B: // StartDevice
    case 0x400C: // StopDevice
        if (!device(2)) return ExIllegalValue;
        s.devices[mac].started = w[0] == 0x400B;
        return 0;
    case 0x400D: // StartAllDevices
    case 0x400E: // StopAllDevices
        if (count != 1) return ExIllegalValue;
        for (SimDevice &d : s.devices)
            if (d.present) d.started = w[0] == 0x400D;
        return 0;
    case 0x402F: // ResetSystem
        if (count != 1) return ExIllegalValue;
        reset = true;
        return 0;
    case 0x4049: // BeginDeviceDownload: the device list is sent anew
        if (count != 1) return ExIllegalValue;
        // All slots are cleared, so only devices added after this command remain.
        s.devices.fill(SimDevice{});
        return 0;
    case 0x2400:
        return setMemMap(s.inputMap, w) ? 0 : ExIllegalValue;
    case 0x2401:
        return setMemMap(s.outputMap, w) ? 0 : ExIllegalValue;
    case 0x2402:
    case 0x2403:
        if (count != 1) return ExIllegalValue;
        (w[0] == 0x2402 ? s.inputMap : s.outputMap).clear();
        return 0;
    default:
        return ExIllegalFunction;
    }
}

// ---- register functions from the utility ----

Outcome utilityRequest(GatewayState &s, const QByteArray &f) {
    const uint8_t fc = u8(f, 7);
    // Function 107 is handled before the unit check, so it is answered whatever byte 6 holds.
    if (fc == FcConfigRequest) return {configRequest(s, f)};
    const uint8_t unit = s.netId;
    auto bad = [&](uint8_t code) { return Outcome{utilityException(unit, fc, code)}; };
    // Other unit identifiers belong to the serial side, where no station answers.
    if (u8(f, 6) != s.netId) return bad(ExTargetNoResponse);
    const int addr = word(f, 8);
    switch (fc) {
    case FcReadHolding:
    case FcReadInput: {
        const int count = word(f, 10);
        if (count < 1 || count > MaxUtilityRegisters) return bad(ExIllegalValue);
        QByteArray r = utilityReply(9 + 2 * count, unit, fc);
        // The byte count keeps only its low 8 bits: 128 registers give 256 bytes and a byte 8 of
        // 0.
        r[8] = char((2 * count) & 0xFF);
        for (int i = 0; i < count; ++i) {
            uint16_t v = 0;
            const bool ok =
                fc == FcReadInput ? s.inputRegister(addr + i, v) : s.holdingRegister(addr + i, v);
            // A register that fails partway discards the partial reply and sends only the
            // exception.
            if (!ok) return bad(ExIllegalAddress);
            putWord(r, 9 + 2 * i, v);
        }
        return {r};
    }
    case FcWriteSingle: {
        if (addr >= DataAreaRegisters) return bad(ExIllegalAddress);
        writeArea(s, addr, word(f, 10));
        QByteArray r = f;
        r.replace(0, 7, utilityReply(7, unit, fc));
        return {r};
    }
    case FcWriteMultiple: {
        const int count = word(f, 10);
        // The byte count is compared modulo 256, matching how read replies encode it.
        if (u8(f, 12) != ((2 * count) & 0xFF)) return bad(ExIllegalValue);
        Outcome out;
        // A range that fits the data area is written to the output area. Only a range outside it
        // that starts at CommandRegister is treated as a command.
        if (addr + count <= DataAreaRegisters) {
            for (int i = 0; i < count; ++i)
                writeArea(s, addr + i, word(f, 13 + 2 * i));
        } else if (addr == CommandRegister) {
            QList<int> w;
            for (int i = 0; i < count; ++i)
                w << word(f, 13 + 2 * i);
            if (const uint8_t ex = command(s, w, out.reset)) return bad(ex);
            // ResetSystem gives an empty reply with reset set.
            if (out.reset) return out; // the gateway goes down without a word
        } else {
            return bad(ExIllegalAddress);
        }
        out.reply = utilityReply(12, unit, fc);
        putWord(out.reply, 8, addr);
        putWord(out.reply, 10, count);
        return out;
    }
    default:
        return bad(ExIllegalFunction);
    }
}

// ---- any other Modbus TCP client: the two data areas only ----

Outcome standardRequest(GatewayState &s, const QByteArray &f) {
    if (word(f, 2) != 0) return {}; // not Modbus: ignored
    const uint8_t fc = u8(f, 7), unit = u8(f, 6);
    // The length field counts the unit byte, so it is taken off here.
    const int pduLength = word(f, 4) - 1;
    auto bad = [&](uint8_t code) { return Outcome{standardException(f, code)}; };
    // Units 0 and 255 are accepted as well as netId.
    if (unit != s.netId && unit != 0 && unit != 255) return bad(ExTargetNoResponse);
    switch (fc) {
    case FcReadHolding:
    case FcReadInput: {
        // A read or single-write PDU is exactly 5 bytes: function code, address and count or
        // value.
        if (pduLength != 5) return bad(ExIllegalValue);
        const int addr = word(f, 8), count = word(f, 10);
        // 125 registers make 250 bytes, which still fits the one-byte count.
        if (count < 1 || count > 125) return bad(ExIllegalValue);
        if (addr + count > DataAreaRegisters) return bad(ExIllegalAddress);
        const auto &area = fc == FcReadInput ? s.inputArea : s.outputArea;
        QByteArray pdu(2 + 2 * count, '\0');
        pdu[0] = char(fc);
        pdu[1] = char(2 * count);
        for (int i = 0; i < 2 * count; ++i)
            pdu[2 + i] = char(area[2 * addr + i]);
        return {standardReply(f, pdu)};
    }
    case FcWriteSingle: {
        if (pduLength != 5) return bad(ExIllegalValue);
        const int addr = word(f, 8);
        if (addr >= DataAreaRegisters) return bad(ExIllegalAddress);
        writeArea(s, addr, word(f, 10));
        // The reply echoes the request's 5-byte PDU.
        return {standardReply(f, f.mid(7, 5))};
    }
    case FcWriteMultiple: {
        if (pduLength < 6) return bad(ExIllegalValue);
        const int addr = word(f, 8), count = word(f, 10), bytes = u8(f, 12);
        // Example: count 2 needs bytes 4 and pduLength 10.
        if (count < 1 || count > 123 || bytes != 2 * count || pduLength != 6 + bytes)
            return bad(ExIllegalValue);
        if (addr + count > DataAreaRegisters) return bad(ExIllegalAddress);
        for (int i = 0; i < count; ++i)
            writeArea(s, addr + i, word(f, 13 + 2 * i));
        return {standardReply(f, f.mid(7, 5))};
    }
    default:
        return bad(ExIllegalFunction);
    }
}

} // namespace

FrameExtent MeasureRequest(const QByteArray &buf) {
    // With fewer than 8 bytes the result is the default: Incomplete, length 0, not standard.
    if (buf.size() < 8) return {};
    const int lengthField = word(buf, 4);
    if (lengthField != 0) {
        if (lengthField < 2 || lengthField > MaxStandardPdu + 1) return {FrameExtent::Invalid};
        // Example: a length field of 6 gives 12 bytes in all.
        const int total = 6 + lengthField;
        if (buf.size() < total) return {FrameExtent::Incomplete, 0, true};
        return {FrameExtent::Complete, total, true};
    }
    int total = 0;
    switch (u8(buf, 7)) {
    case FcReadHolding:
    case FcReadInput:
    case FcWriteSingle:
        total = 12;
        break;
    case FcWriteMultiple: {
        // Byte 11 must be present to read the count; count 3 gives 19 bytes.
        if (buf.size() < 12) return {};
        const int count = word(buf, 10);
        if (count < 1 || count > MaxUtilityRegisters) return {FrameExtent::Invalid};
        total = 13 + 2 * count;
        break;
    }
    case FcConfigRequest:
        if (buf.size() < 9) return {};
        total = configRequestLength(u8(buf, 8));
        if (total == 0) return {FrameExtent::Invalid};
        break;
    default:
        return {FrameExtent::Invalid};
    }
    if (buf.size() < total) return {};
    return {FrameExtent::Complete, total, false};
}

// Function 107 writes count only for utility frames; standard frames never treat 107 as a write.
bool IsWriteRequest(const QByteArray &frame, bool standard) {
    if (frame.size() < 8) return false;
    const uint8_t fc = u8(frame, 7);
    if (fc == FcWriteSingle || fc == FcWriteMultiple) return true;
    return !standard && fc == FcConfigRequest && frame.size() >= 9 &&
           (u8(frame, 8) == 2 || u8(frame, 8) == 4);
}

// Matches by size, function code and first word alone: 19 bytes is 13 + 2*3. Byte 16 is the low
// byte of the second word.
int AddDeviceMac(const QByteArray &frame) {
    // Function 16 on the command register, three words: 0x4004, 0x21 MAC, 0.
    if (frame.size() != 19 || u8(frame, 7) != FcWriteMultiple || word(frame, 13) != 0x4004)
        return -1;
    return u8(frame, 16);
}

QByteArray FailureReply(const GatewayState &state, const QByteArray &frame, bool standard) {
    if (standard) return standardException(frame, ExDeviceFailure);
    const uint8_t fc = u8(frame, 7);
    // The unit rule is the same as configRequest's: 0 for function 107, otherwise netId.
    return utilityException(fc == FcConfigRequest ? 0 : state.netId, fc, ExDeviceFailure);
}

Outcome HandleRequest(GatewayState &state, const QByteArray &frame, bool standard) {
    return standard ? standardRequest(state, frame) : utilityRequest(state, frame);
}

// Follows the cases where MeasureRequest returns Invalid. A non-zero length field is out of range,
// so the standard exception is illegal value. For 107 the sub-command is unknown. For 16 the
// register count is out of range. Any other function is unknown.
QByteArray UnframeableReply(const GatewayState &state, const QByteArray &buf) {
    if (buf.size() < 8) return {};
    const uint8_t fc = u8(buf, 7);
    if (word(buf, 4) != 0) return standardException(buf, ExIllegalValue);
    if (fc == FcConfigRequest) return utilityException(0, fc, ExIllegalFunction);
    const bool knownFunction = fc == FcWriteMultiple;
    return utilityException(state.netId, fc, knownFunction ? ExIllegalValue : ExIllegalFunction);
}

} // namespace gxsim
