/*
 * Judges one complete gateway reply against the request pending in a link state and, when it
 * passes, stores its content into that model's project, gateway image and link state. JudgeReply
 * takes and clears the pending value, checks the length with ExpectedReplyLength, then the
 * identifying bytes and bounds with Valid, and only then lets Store write into the model. The
 * Store helpers read bytes through Reply. The chunk and status context (ChunkEntryCount,
 * ChunkFirstIndex, StatusDeviceMac) must already be set in the link state when the reply is
 * judged. Exception replies are recognised and named separately.
 */
#include "link/ReplyHandler.h"

#include "link/Frames.h"
#include "link/LinkState.h"
#include "model/ProjectConfig.h"

namespace {

// Each device status reply carries StatusBlocksPerDevice blocks of this many bytes after
// DataStart.
constexpr int StatusBlockSize = 22;
constexpr int MemCmdEntrySize = 8;
constexpr int DataStart = 9; // first byte after the byte-count / sub-command byte

// Reads bytes without bounds checks; the readers below run only after JudgeReply has matched the
// reply's length to the pending kind.
class Reply {
public:
    explicit Reply(QByteArrayView r) : r(r) {}
    unsigned B(int n) const { return static_cast<uint8_t>(r[n]); }
    // High byte first.
    unsigned Word(int n) const { return B(n) << 8 | B(n + 1); }

private:
    QByteArrayView r;
};

// Takes three version numbers from bytes 10 to 12 and a date from bytes 13 to 15, with byte 13
// added to 2000 for the year.
QString ModbusVersionText(const Reply &r) {
    return QStringLiteral("v%1.%2.%3  (%4/%5/%6)")
        .arg(r.B(10))
        .arg(r.B(11))
        .arg(r.B(12))
        .arg(2000 + r.B(13))
        .arg(r.B(14))
        .arg(r.B(15));
}

// The functions below take the gateway's model under the names of the
// globals the program's link reads into.

void StoreComPort(ProjectConfig &Project, const Reply &r) {
    // Valid has checked that byte 9 is 1 or 2, so the index is 0 or 1.
    ComPortSetting &c = Project.ComPorts[r.B(9) - 1];
    // Low byte first, unlike Word: bytes 0x80 0x25 0x00 0x00 give 9600.
    const uint32_t baud =
        r.B(10) | r.B(11) << 8 | r.B(12) << 16 | static_cast<uint32_t>(r.B(13)) << 24;
    c.BaudRate = Fixed4::FromWhole(baud);
    c.DataBit = static_cast<uint8_t>(r.B(14));
    c.ParityBit = static_cast<uint8_t>(r.B(15));
    c.StopBit = static_cast<uint8_t>(r.B(16));
    c.EnableMode = static_cast<uint8_t>(r.B(17));
    // Also low byte first, from bytes 18 and 19.
    c.Timeout = static_cast<int32_t>(r.B(18) | r.B(19) << 8);
}

void StoreModuleStatus(const LinkModel &m, const Reply &r) {
    ProjectConfig &Project = *m.Project;
    LinkState &Link = *m.Link;
    Project.MasterMacId = static_cast<uint8_t>(r.B(9));
    Project.MasterBaudCode = static_cast<uint8_t>(r.B(10));
    // A high byte of 128 or more reads as a negative number.
    Project.DnmVersion = static_cast<int16_t>(r.Word(11));
    // Kept signed, so a word of 0x8000 or more reads as negative.
    Link.ModuleStatus = static_cast<int16_t>(r.Word(13));
}

void StoreStatusBlocks(const LinkModel &m, const Reply &r) {
    LinkState &Link = *m.Link;
    GatewayImage &Gateway = *m.Gateway;
    for (int k = 0; k < StatusBlocksPerDevice; ++k) {
        // Block k starts at 9 + 22k: block 1 at byte 31.
        const int b = DataStart + StatusBlockSize * k;
        // StatusDeviceMac was checked against MaxDevices in Valid, so the row index stays inside
        // the array.
        ConnStatusRecord &s = Gateway.ConnStatus[Link.StatusDeviceMac][k];
        s.AttributeA = static_cast<uint8_t>(r.B(b));
        s.AttributeB = static_cast<uint8_t>(r.B(b + 1));
        s.ProducedSize = static_cast<int32_t>(r.Word(b + 2));
        s.ConsumedSize = static_cast<int32_t>(r.Word(b + 4));
        // Two words, high word first: 0x0001 then 0x0002 give 65538.
        s.AttributeC = static_cast<int64_t>(r.Word(b + 6)) << 16 | r.Word(b + 8);
        s.Started = static_cast<uint8_t>(r.B(b + 10));
        s.ConnState = static_cast<uint8_t>(r.B(b + 11));
        s.AttributeD = static_cast<uint8_t>(r.B(b + 12));
        s.ResultCode = static_cast<uint8_t>(r.B(b + 13));
        s.ExpectedPacketRate = static_cast<int32_t>(r.Word(b + 14));
        s.AttributeE = static_cast<uint8_t>(r.B(b + 16));
        s.AttributeF = static_cast<uint8_t>(r.B(b + 17));
        s.AttributeG = static_cast<int32_t>(r.Word(b + 18));
        s.AttributeH = static_cast<int32_t>(r.Word(b + 20));
        // Any started block sets NetworkRunning; nothing here clears it, only ResetLinkState does.
        if (s.Started == 1) Link.NetworkRunning = true;
    }
}

// Entry i is read from byte 9 + 8i and written to ChunkFirstIndex + i; Valid has checked that the
// whole chunk fits.
void StoreChunk(const LinkState &Link, const Reply &r, MemCmdEntry *list) {
    for (int i = 0; i < Link.ChunkEntryCount; ++i) {
        const int b = DataStart + MemCmdEntrySize * i;
        MemCmdEntry &e = list[Link.ChunkFirstIndex + i];
        e.StartOffset = static_cast<int32_t>(r.Word(b));
        e.Length = static_cast<int32_t>(r.Word(b + 2));
        e.MacId = static_cast<uint8_t>(r.B(b + 4));
        e.ConnType = static_cast<uint8_t>(r.B(b + 5));
        e.Direction = static_cast<uint8_t>(r.B(b + 6));
    }
}

// First index 90 with 10 entries reaches 100 and fits when MaxMemCmds is 100; 91 with 10 does not.
bool ChunkFits(const LinkState &Link) {
    return Link.ChunkFirstIndex + Link.ChunkEntryCount <= MaxMemCmds;
}

// Checks of one reply; remembers the first that failed, in words.
class Checks {
public:
    explicit Checks(const Reply &r) : r(r) {}
    // The ok guard skips every check after the first failure, so why keeps the first reason.
    Checks &Byte(int n, unsigned expected) {
        if (ok && r.B(n) != expected)
            Fail(QStringLiteral("byte %1 is %2, expected %3").arg(n).arg(r.B(n)).arg(expected));
        return *this;
    }
    Checks &Port(int n) {
        if (ok && r.B(n) != 1 && r.B(n) != 2)
            Fail(QStringLiteral("byte %1 names COM port %2").arg(n).arg(r.B(n)));
        return *this;
    }
    Checks &That(bool cond, const char *what) {
        if (ok && !cond) Fail(QString::fromLatin1(what));
        return *this;
    }
    bool ok = true;
    QString why;

private:
    void Fail(QString w) {
        ok = false;
        why = std::move(w);
    }
    const Reply &r;
};

// Identifying bytes and bounds; true when the reply may be stored.
bool Valid(const LinkModel &m, int16_t pending, const Reply &r, QString &why) {
    const LinkState &Link = *m.Link;
    const unsigned netId = m.Project->NetId;
    Checks c(r);
    switch (pending) {
    case WaitModbusVersion:
        c.Byte(7, FnConfigRequest).Byte(8, 0).Byte(9, 0);
        break;
    case WaitSystemInfo:
        c.Byte(7, FnConfigRequest).Byte(8, 1);
        break;
    case WaitComPortInfo:
        c.Byte(7, FnConfigRequest).Byte(8, 3).Port(9);
        break;
    case WaitModuleStatus:
        c.Byte(7, FnReadInput).Byte(8, 6);
        break;
    case WaitAllocationTable:
        c.Byte(7, FnReadInput).Byte(8, 64);
        break;
    case WaitInputMemCmdCount:
        // A count above MaxMemCmds would later drive a chunk upload past the end of the list.
        c.Byte(7, FnReadInput).Byte(8, 2).That(r.Word(9) <= MaxMemCmds, "count above 100");
        break;
    case WaitOutputMemCmdCount:
        c.Byte(7, FnReadHolding).Byte(8, 2).That(r.Word(9) <= MaxMemCmds, "count above 100");
        break;
    case WaitDeviceStatus:
        c.Byte(7, FnReadInput)
            .Byte(8, 110)
            .That(Link.StatusDeviceMac < MaxDevices, "MAC ID above 63");
        break;
    case WaitInputMemCmds:
        c.Byte(7, FnReadInput)
            .Byte(8, MemCmdEntrySize * Link.ChunkEntryCount)
            .That(ChunkFits(Link), "entries beyond the list");
        break;
    case WaitOutputMemCmds:
        c.Byte(7, FnReadHolding)
            .Byte(8, MemCmdEntrySize * Link.ChunkEntryCount)
            .That(ChunkFits(Link), "entries beyond the list");
        break;
    case WaitSystemSettingsAck:
        c.Byte(6, 0).Byte(7, FnConfigRequest).Byte(8, 2);
        break;
    case WaitComPortSettingAck:
        c.Byte(6, 0).Byte(7, FnConfigRequest).Byte(8, 4);
        break;
    case WaitCommandAck:
    case WaitOutputDataAck:
        // Byte 6 must be the project's NetId, as stored from an earlier system-information reply.
        c.Byte(6, netId).Byte(7, FnWriteMultiple);
        break;
    case WaitInputData:
        c.Byte(6, netId).Byte(7, FnReadInput).Byte(8, 0);
        break;
    default:
        // An unknown pending value is unreachable here, since ExpectedReplyLength already returns
        // -1 for it; the case keeps the function total.
        c.That(false, "nothing of that kind is awaited");
        break;
    }
    // Copied even on success, when it is empty.
    why = c.why;
    return c.ok;
}

// Runs only on a reply Valid has passed, so each case may read every byte up to the expected
// length.
void Store(const LinkModel &m, int16_t pending, const Reply &r) {
    ProjectConfig &Project = *m.Project;
    LinkState &Link = *m.Link;
    GatewayImage &Gateway = *m.Gateway;
    switch (pending) {
    case WaitModbusVersion:
        Project.ModbusVersion = ModbusVersionText(r);
        break;
    case WaitSystemInfo:
        Project.TotalComPort = static_cast<uint8_t>(r.B(9));
        Project.NetId = static_cast<uint8_t>(r.B(11));
        Project.StationPerComPort = static_cast<uint8_t>(r.B(12));
        break;
    case WaitComPortInfo:
        StoreComPort(Project, r);
        break;
    case WaitModuleStatus:
        StoreModuleStatus(m, r);
        break;
    case WaitAllocationTable:
        for (int n = 0; n < MaxDevices; ++n)
            Gateway.GatewayAllocChoice[n] = static_cast<uint8_t>(r.B(DataStart + n));
        break;
    case WaitInputMemCmdCount:
        Gateway.UploadedInputMemCmdCount = static_cast<int32_t>(r.Word(9));
        break;
    case WaitOutputMemCmdCount:
        Gateway.UploadedOutputMemCmdCount = static_cast<int32_t>(r.Word(9));
        break;
    case WaitDeviceStatus:
        StoreStatusBlocks(m, r);
        break;
    case WaitInputMemCmds:
        StoreChunk(Link, r, Gateway.UploadedInputMemCmds);
        break;
    case WaitOutputMemCmds:
        StoreChunk(Link, r, Gateway.UploadedOutputMemCmds);
        break;
    case WaitInputData:
        // Fills the input image from bytes 9 to 520; the reply length is 9 + 512 = 521.
        for (int n = 0; n < DataAreaSize; ++n)
            Link.InputImage[n] = static_cast<uint8_t>(r.B(DataStart + n));
        break;
    default: // acknowledgements carry nothing
        break;
    }
}

} // namespace

// Uses the global link state; another gateway's session calls the overload that takes its own.
int ExpectedReplyLength(int16_t pending) {
    return ExpectedReplyLength(Link, pending);
}

int ExpectedReplyLength(const LinkState &Link, int16_t pending) {
    switch (pending) {
    case WaitModbusVersion:
        return 16;
    case WaitSystemInfo:
    case WaitModuleStatus:
        return 15;
    case WaitComPortInfo:
    case WaitComPortSettingAck:
        return 20;
    case WaitAllocationTable:
        return 73;
    case WaitInputMemCmdCount:
    case WaitOutputMemCmdCount:
        return 11;
    case WaitDeviceStatus:
        return DataStart + StatusBlockSize * StatusBlocksPerDevice;
    case WaitInputMemCmds:
    case WaitOutputMemCmds:
        // A chunk count beyond one reply's capacity is refused before its length is computed: 30
        // entries give 9 + 240 = 249 bytes.
        if (Link.ChunkEntryCount > MemCmdEntriesPerChunk) return -1;
        return DataStart + MemCmdEntrySize * Link.ChunkEntryCount;
    case WaitSystemSettingsAck:
        return 13;
    case WaitCommandAck:
    case WaitOutputDataAck:
        return 12;
    case WaitInputData:
        return DataStart + DataAreaSize;
    default:
        return -1;
    }
}

// Judges into the globals: Link, Project and Gateway.
ReplyVerdict JudgeReply(QByteArrayView reply, QString *why) {
    return JudgeReply(GlobalModel(), reply, why);
}

ReplyVerdict JudgeReply(const LinkModel &m, QByteArrayView reply, QString *why) {
    LinkState &Link = *m.Link;
    const int16_t pending = Link.PendingCommand;
    // With nothing awaited, the bytes are left alone and the link state is unchanged.
    if (pending <= WaitNone) return ReplyVerdict::NotPending;
    // Cleared before any check, so a rejected reply also ends the wait, and a second reply to the
    // same request comes back NotPending.
    Link.PendingCommand = WaitNone;
    const int expected = ExpectedReplyLength(Link, pending);
    if (expected < 0 || reply.size() != expected) {
        if (why)
            *why = expected < 0
                       ? QStringLiteral("no reply of that kind is awaited")
                       : QStringLiteral("%1 bytes, expected %2").arg(reply.size()).arg(expected);
        return ReplyVerdict::Rejected;
    }
    const Reply r(reply);
    QString reason;
    if (!Valid(m, pending, r, reason)) {
        if (why) *why = reason;
        return ReplyVerdict::Rejected;
    }
    Store(m, pending, r);
    // Set only on acceptance; a rejection leaves ReplyReceived as the sender left it.
    Link.ReplyReceived = true;
    return ReplyVerdict::Accepted;
}

int ExceptionCodeOf(QByteArrayView reply, QByteArrayView request) {
    // The request must reach byte 7 to supply its function.
    if (reply.size() != ExceptionReplyLength || request.size() < 8) return -1;
    for (int i = 0; i < 6; ++i)
        if (reply[i] != 0) return -1;
    const auto function = static_cast<uint8_t>(request[7]);
    // A request with function 0x04 is refused with byte 7 set to 0x84; byte 8 is then returned,
    // from 0 to 255.
    if (static_cast<uint8_t>(reply[7]) != (function | 0x80)) return -1;
    return static_cast<uint8_t>(reply[8]);
}

QString ExceptionText(int code) {
    const char *name = nullptr;
    switch (code) {
    case 1:
        name = "illegal function";
        break;
    case 2:
        name = "illegal data address";
        break;
    case 3:
        name = "illegal data value";
        break;
    case 4:
        name = "server device failure";
        break;
    case 5:
        name = "acknowledge";
        break;
    case 6:
        name = "server device busy";
        break;
    case 8:
        name = "memory parity error";
        break;
    case 0x0A:
        name = "gateway path unavailable";
        break;
    case 0x0B:
        name = "gateway target device failed to respond";
        break;
    default:
        // Codes without a name in the list come back without a parenthesis: "exception 7".
        return QStringLiteral("exception %1").arg(code);
    }
    return QStringLiteral("exception %1 (%2)").arg(QString::number(code), QLatin1String(name));
}

QString ExceptionReason(int code) {
    return QStringLiteral("rejected by the gateway: ") + ExceptionText(code);
}
