/*
 * Turns request frames into one-line names with their decoded arguments, for the traffic view.
 * DescribeRequest chooses a namer from the function byte at offset 7: configuration requests,
 * register reads, or multiple-register writes. Writes to the command register then go through
 * CommandName, which switches on the command word at offset 13. Every byte is read through B, so a
 * truncated frame still yields text, with its missing bytes read as 0. DescribeVersionRequest
 * names the three two-character requests of the version service.
 */
#include "link/RequestCatalogue.h"

#include "link/Frames.h"

namespace {

// Byte n of the frame, or 0 once n is past its end; no name lookup can read beyond the frame.
unsigned B(QByteArrayView f, int n) {
    return n < f.size() ? static_cast<uint8_t>(f[n]) : 0;
}
// Big-endian word at n, as register numbers and counts are sent. For bytes 0x01 0x2C this gives
// 300.
unsigned Word(QByteArrayView f, int n) {
    return B(f, n) << 8 | B(f, n + 1);
}

// Takes only the low byte of the big-endian word at wordAt, so a MAC word 0x0005 prints " MAC 5".
// The leading space lets callers append it straight to a name.
QString Mac(QByteArrayView f, int wordAt) {
    return QStringLiteral(" MAC %1").arg(B(f, wordAt + 1));
}

// The sub-command sits at byte 8 and its arguments follow from byte 9.
QString ConfigRequestName(QByteArrayView f) {
    switch (B(f, 8)) {
    case SubReadModbusVersion:
        return QStringLiteral("ReadModbusVersion");
    case SubReadSystemInfo:
        return QStringLiteral("ReadSystemInfo");
    case SubWriteSystemSettings:
        return QStringLiteral("WriteSystemSettings NetId %1, %2 stations per port")
            .arg(B(f, 10))
            .arg(B(f, 11));
    case SubReadComPortSetting:
        return QStringLiteral("ReadComPortSetting COM%1").arg(B(f, 9));
    case SubWriteComPortSetting: {
        // Little-endian, unlike the register words. Bytes 10..13 of 0x80 0x25 0x00 0x00 give
        // 0x2580, which prints as 9600.
        const unsigned baud = B(f, 10) | B(f, 11) << 8 | B(f, 12) << 16 | B(f, 13) << 24;
        return QStringLiteral("WriteComPortSetting COM%1, %2 baud, %3 data bits, parity %4, "
                              "%5 stop bits, mode %6, time-out %7 ms")
            .arg(B(f, 9))
            .arg(baud)
            .arg(B(f, 14))
            .arg(B(f, 15))
            .arg(B(f, 16))
            .arg(B(f, 17))
            .arg(B(f, 18) | B(f, 19) << 8);
    }
    default:
        return QStringLiteral("ConfigRequest sub-command %1").arg(B(f, 8));
    }
}

QString ReadName(QByteArrayView f) {
    const bool input = B(f, 7) == FnReadInput;
    const unsigned reg = Word(f, 8);
    const unsigned count = Word(f, 10);
    // Input and output data areas both count as the full-area read only when both start and length
    // match; any other span falls through to the generic text.
    if (reg == InputDataArea && count == DataAreaRegisters)
        return input ? QStringLiteral("ReadInputData") : QStringLiteral("ReadOutputData");
    if (input && reg == ModuleStatusBlock) return QStringLiteral("ReadModuleStatus");
    if (input && reg == DeviceAllocationTable) return QStringLiteral("ReadAllocationTable");
    if (reg == MemCmdCountRegister)
        return input ? QStringLiteral("ReadInputMemCmdCount")
                     : QStringLiteral("ReadOutputMemCmdCount");
    // Entries in the memory-command area are 4 registers wide. A start of MemCmdArea + 124 with a
    // count of 124 prints "from entry 31, 31 entries". A start that falls inside an entry is left
    // to the generic text.
    if (reg >= MemCmdArea && reg < DeviceStatusBlock && (reg - MemCmdArea) % 4 == 0) {
        const unsigned first = (reg - MemCmdArea) / 4;
        return QStringLiteral("%1 from entry %2, %3 entries")
            .arg(input ? "ReadInputMemCmds" : "ReadOutputMemCmds")
            .arg(first)
            .arg(count / 4);
    }
    // Each device's status block follows on from DeviceStatusBlock, so the MAC is the block index.
    // Only exact block starts are named this way.
    if (input && reg >= DeviceStatusBlock && (reg - DeviceStatusBlock) % DeviceStatusRegisters == 0)
        return QStringLiteral("ReadDeviceStatusBlock MAC %1")
            .arg((reg - DeviceStatusBlock) / DeviceStatusRegisters);
    return QStringLiteral("Read %1 registers %2, count %3")
        .arg(input ? "input" : "holding")
        .arg(reg)
        .arg(count);
}

// Byte 15 being 0 marks the first part of a map and any other value a following part; byte 16 is
// the entry count.
QString MemMapName(const char *name, QByteArrayView f) {
    return QStringLiteral("%1 %2, %3 entries")
        .arg(name)
        .arg(B(f, 15) == 0 ? "first" : "next")
        .arg(B(f, 16));
}

QString CommandName(QByteArrayView f) {
    // The command word follows the write's register/count header, and its arguments begin at
    // offset 15.
    const unsigned word = Word(f, 13);
    switch (word) {
    case CmdSetMasterMacId:
        return "SetMasterMacId" + Mac(f, 15);
    case CmdSetMasterBaudRate:
        return QStringLiteral("SetMasterBaudRate code %1").arg(B(f, 16));
    case CmdAddDevice:
        return "AddDevice" + Mac(f, 15);
    case CmdDeleteDevice:
        return "DeleteDevice" + Mac(f, 15);
    case CmdSetIoBitStrobe:
    case CmdSetIoPolling:
    case CmdSetIoCos:
    case CmdSetIoCyclic: {
        // The four I/O connection kinds share one layout: the MAC word at 15, then input size,
        // output size and rate as big-endian words at 17, 19 and 21.
        const char *kind = word == CmdSetIoPolling     ? "Polling"
                           : word == CmdSetIoBitStrobe ? "Bit-Strobe"
                           : word == CmdSetIoCos       ? "COS"
                                                       : "Cyclic";
        return QStringLiteral("SetIoConnection %1%2, in %3, out %4, rate %5 ms")
            .arg(kind, Mac(f, 15))
            .arg(Word(f, 17))
            .arg(Word(f, 19))
            .arg(Word(f, 21));
    }
    case CmdStartDevice:
        return "StartDevice" + Mac(f, 15);
    case CmdStopDevice:
        return "StopDevice" + Mac(f, 15);
    case CmdStartAllDevices:
        return QStringLiteral("StartAllDevices");
    case CmdStopAllDevices:
        return QStringLiteral("StopAllDevices");
    case CmdResetSystem:
        return QStringLiteral("ResetSystem");
    case CmdBeginDeviceDownload:
        return QStringLiteral("BeginDeviceDownload");
    case CmdSetInputMemMap:
        return MemMapName("SetInputMemMap", f);
    case CmdSetOutputMemMap:
        return MemMapName("SetOutputMemMap", f);
    case CmdClearInputMemMap:
        return QStringLiteral("ClearInputMemMap");
    case CmdClearOutputMemMap:
        return QStringLiteral("ClearOutputMemMap");
    default:
        return QStringLiteral("Command 0x%1").arg(word, 4, 16, QLatin1Char('0'));
    }
}

} // namespace

QString DescribeRequest(QByteArrayView f) {
    // Nine bytes reach the first argument byte; anything shorter has no function code worth
    // naming.
    if (f.size() < 9) return QStringLiteral("Short frame");
    switch (B(f, 7)) {
    case FnConfigRequest:
        return ConfigRequestName(f);
    case FnReadHolding:
    case FnReadInput:
        return ReadName(f);
    case FnWriteMultiple: {
        const unsigned reg = Word(f, 8);
        if (reg == CommandRegister) return CommandName(f);
        // A write to the output data area is named only when it covers the whole area.
        if (reg == OutputDataArea && Word(f, 10) == DataAreaRegisters)
            return QStringLiteral("WriteOutputData");
        return QStringLiteral("Write holding registers %1, count %2").arg(reg).arg(Word(f, 10));
    }
    default:
        return QStringLiteral("Function %1").arg(B(f, 7));
    }
}

QString DescribeVersionRequest(QByteArrayView text) {
    // Trimmed, so a request sent with a line ending or spaces still matches its code.
    const QByteArray t = text.toByteArray().trimmed();
    if (t == "22") return QStringLiteral("Version: operating system");
    if (t == "01") return QStringLiteral("Version: virtual-COM library");
    if (t == "34") return QStringLiteral("Version: libraries");
    return QStringLiteral("Version service");
}
