#include "eeprom/EepromTransfer.h"

#include "eeprom/ConsoleSession.h"

namespace {

TransferResult Failure(const ConsoleSession &session) {
    return session.Aborted() ? TransferResult::Aborted : TransferResult::Timeout;
}

// Handshake and EEPROM mode, progress 1 and 2.
TransferResult Begin(ConsoleSession &session, const ProgressFn &progress) {
    progress(1);
    switch (session.Handshake()) {
    case ConsoleSession::HandshakeResult::Ok:
        break;
    case ConsoleSession::HandshakeResult::Foreign:
        return session.Aborted() ? TransferResult::Aborted : TransferResult::Foreign;
    case ConsoleSession::HandshakeResult::Timeout:
        return Failure(session);
    }
    if (!session.EnterEepromMode()) return Failure(session);
    progress(2);
    return TransferResult::Ok;
}

} // namespace

TransferResult ImportEeprom(ConsoleSession &session, EepromImage &image,
                            const ProgressFn &progress) {
    if (const TransferResult r = Begin(session, progress); r != TransferResult::Ok) return r;
    int value = 2;
    EepromImage read{};
    for (int i = 0; i < EepromBlockCount; ++i) {
        if (!session.ReadBlock(EepromBlocks[i], read[i], [&] { progress(++value); }))
            return Failure(session);
    }
    progress(TransferProgressMax);
    if (!session.COMPortSend(QStringLiteral("."), QStringLiteral("]")) ||
        !session.COMPortSend(QStringLiteral("quit"), QStringLiteral(">")))
        return Failure(session);
    image = read;
    return TransferResult::Ok;
}

TransferResult ExportEeprom(ConsoleSession &session, const EepromImage &image, bool verify,
                            const ProgressFn &progress, VerifyDifference *difference) {
    if (const TransferResult r = Begin(session, progress); r != TransferResult::Ok) return r;
    int value = 2;
    for (int i = 0; i < EepromBlockCount; ++i) {
        if (!session.WriteBlock(EepromBlocks[i], image[i], [&] { progress(++value); }))
            return Failure(session);
    }

    VerifyDifference diff;
    if (verify) {
        // The read-back fills the bar from where the writing left it.
        const int from = value;
        const int steps = EepromBlockCount * (EepromBlockSize - 1);
        int done = 0;
        for (int i = 0; i < EepromBlockCount; ++i) {
            EepromBlock back{};
            const bool ok = session.ReadBlock(EepromBlocks[i], back, [&] {
                ++done;
                const int v = from + done * (TransferProgressMax - from) / steps;
                if (v != value) progress(value = v);
            });
            if (!ok) return Failure(session);
            for (int a = 0; a < EepromBlockSize; ++a) {
                if (back[a] == image[i][a]) continue;
                if (diff.Count++ == 0) {
                    diff.Block = EepromBlocks[i];
                    diff.Address = a;
                    diff.Written = image[i][a];
                    diff.Read = back[a];
                }
            }
        }
    }
    if (value != TransferProgressMax) progress(TransferProgressMax);
    if (!session.COMPortSend(QStringLiteral("quit"), QStringLiteral(">"))) return Failure(session);
    if (diff.Count > 0) {
        if (difference) *difference = diff;
        return TransferResult::VerifyFailed;
    }
    return TransferResult::Ok;
}
