/*
 * Runs the console side of EEPROM import and export, and turns the end state of an export into
 * text. Both transfers first call Begin, which does the handshake and then enters EEPROM mode.
 * They then move the blocks of EepromBlocks one at a time through ConsoleSession, calling progress
 * as bytes are handled, and finish by leaving EEPROM mode. ExportEeprom records how far it got in
 * an ExportState. PartlyWrittenText, ExportFailureText and EepromTouched read only that state, so
 * they must be given the one the export filled in.
 */
#include "eeprom/EepromTransfer.h"

#include "eeprom/ConsoleSession.h"

#include <QStringList>

namespace {

// A failed primitive is reported as Aborted whenever the session says it was aborted, and as
// Timeout otherwise.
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
        // A foreign answer still yields Aborted if the session was aborted meanwhile, so a stop is
        // never shown as a wrong console.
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
    // Blocks go into a local image so the caller's image is left as it was by any failure; it is
    // assigned only after the console has left EEPROM mode.
    EepromImage read{};
    for (int i = 0; i < EepromBlockCount; ++i) {
        // value starts at 2 and each callback raises it by one, so the bar climbs from 2 by the
        // number of callbacks ReadBlock makes.
        if (!session.ReadBlock(EepromBlocks[i], read[i], [&] { progress(++value); }))
            return Failure(session);
    }
    progress(TransferProgressMax);
    // Two commands are sent in order, each with the answer it waits for. If either fails, the
    // import fails even though every block was read, and image keeps its old contents.
    if (!session.COMPortSend(QStringLiteral("."), QStringLiteral("]")) ||
        !session.COMPortSend(QStringLiteral("quit"), QStringLiteral(">")))
        return Failure(session);
    image = read;
    return TransferResult::Ok;
}

TransferResult ExportEeprom(ConsoleSession &session, const EepromImage &image, bool verify,
                            const ProgressFn &progress, VerifyDifference *difference,
                            ExportState *state) {
    ExportState local;
    ExportState &st = state ? *state : local;
    // The state is reset first so that a state reused from an earlier export holds nothing stale;
    // At stays Starting until Begin succeeds.
    st = {};
    if (const TransferResult r = Begin(session, progress); r != TransferResult::Ok) return r;
    st.At = ExportState::Stage::Writing;
    int value = 2;
    for (int i = 0; i < EepromBlockCount; ++i) {
        ConsoleSession::BlockWriteState block;
        // WriteBlock fills block so that a failure part-way through a block can still tell how far
        // the console got in it.
        if (!session.WriteBlock(
                EepromBlocks[i], image[i], [&] { progress(++value); }, &block)) {
            // BlocksWritten stays at i, the count of whole blocks before this one, and the partial
            // bytes of block i are recorded beside it.
            st.BytesWritten = block.Stored;
            st.ByteInDoubt = block.InDoubt;
            return Failure(session);
        }
        // A block counts only after WriteBlock returned true for all of it.
        st.BlocksWritten = i + 1;
    }

    VerifyDifference diff;
    if (verify) {
        st.At = ExportState::Stage::Verifying;
        // The read-back fills the bar from where the writing left it.
        const int from = value;
        // Example with 16 blocks of 256 bytes: writing left value at 4098, so steps = 16 * 255 =
        // 4080. Then v = 4098 + done * 902 / 4080, which reaches 5000 exactly when done = 4080.
        const int steps = EepromBlockCount * (EepromBlockSize - 1);
        int done = 0;
        for (int i = 0; i < EepromBlockCount; ++i) {
            st.VerifyBlock = EepromBlocks[i];
            EepromBlock back{};
            const bool ok = session.ReadBlock(EepromBlocks[i], back, [&] {
                ++done;
                const int v = from + done * (TransferProgressMax - from) / steps;
                // Integer division gives the same v for several bytes in a row (about 4.5 here),
                // so progress is called only when the value moves.
                if (v != value) progress(value = v);
            });
            if (!ok) return Failure(session);
            for (int a = 0; a < EepromBlockSize; ++a) {
                if (back[a] == image[i][a]) continue;
                // Every differing byte is counted, but only the first one, in block order and then
                // address order, is recorded.
                if (diff.Count++ == 0) {
                    diff.Block = EepromBlocks[i];
                    diff.Address = a;
                    diff.Written = image[i][a];
                    diff.Read = back[a];
                }
            }
        }
        // Verified stays false when verification is off.
        st.Verified = diff.Count == 0;
    }
    st.At = ExportState::Stage::Leaving;
    // Without verification, value is below the maximum; after a full read-back it is already
    // there, so 5000 is sent only once.
    if (value != TransferProgressMax) progress(TransferProgressMax);
    // quit is sent even after a verify difference, so every export that got this far asks the
    // console to leave EEPROM mode.
    const bool left = session.COMPortSend(QStringLiteral("quit"), QStringLiteral(">"));
    // A difference matters more than the console staying in EEPROM mode.
    if (diff.Count > 0) {
        if (difference) *difference = diff;
        return TransferResult::VerifyFailed;
    }
    // A failed quit is the result only when nothing differed; At stays Leaving so
    // ExportFailureText can describe it.
    if (!left) return Failure(session);
    st.At = ExportState::Stage::Done;
    return TransferResult::Ok;
}

namespace {

// "byte 7", "bytes 0 to 99".
QString ByteRange(int from, int to) {
    return from == to ? QStringLiteral("byte %1").arg(from)
                      : QStringLiteral("bytes %1 to %2").arg(from).arg(to);
}

} // namespace

QString PartlyWrittenText(const ExportState &state) {
    const int whole = state.BlocksWritten;
    // A whole count outside 0 .. EepromBlockCount - 1 describes no partial write: either every
    // block is done or the state is not from an export.
    if (whole < 0 || whole >= EepromBlockCount) return {};
    const int n = state.BytesWritten;
    const bool begun = n > 0 || state.ByteInDoubt;
    // Returns an empty text when nothing in the EEPROM was touched.
    if (whole == 0 && !begun) return {};

    QString text = QStringLiteral("The EEPROM is now partly written: ");
    if (whole == 0)
        text += QStringLiteral("none of the %1 blocks was written whole.").arg(EepromBlockCount);
    else if (whole == 1)
        text += QStringLiteral("block %1 of %2 was written.")
                    .arg(EepromBlocks[0])
                    .arg(EepromBlockCount);
    else
        text += QStringLiteral("blocks %1 to %2 of %3 were written.")
                    .arg(EepromBlocks[0])
                    .arg(EepromBlocks[whole - 1])
                    .arg(EepromBlockCount);

    int untouched = whole;
    if (begun) {
        QStringList parts;
        // Example with 256-byte blocks, BlocksWritten 10, BytesWritten 100 and ByteInDoubt set:
        // the message reads "bytes 0 to 99 were written, byte 100 may have been, bytes 101 to 255
        // keep their old contents". The following blocks are then listed as untouched.
        if (n > 0) parts << ByteRange(0, n - 1) + (n == 1 ? " was written" : " were written");
        int old = n;
        // old is the first byte known to keep its contents; the byte in doubt exists only when n
        // is still inside the block.
        if (state.ByteInDoubt && n < EepromBlockSize) {
            // With no confirmed byte there is no earlier "written" to lean on, so the phrase is
            // completed as "may have been written".
            parts << QStringLiteral("byte %1 may have been%2").arg(n).arg(n == 0 ? " written" : "");
            old = n + 1;
        }
        if (old < EepromBlockSize)
            parts << ByteRange(old, EepromBlockSize - 1) + (old == EepromBlockSize - 1
                                                                ? " keeps its old contents"
                                                                : " keep their old contents");
        text += QStringLiteral(" Block %1 %2: %3.")
                    .arg(EepromBlocks[whole])
                    .arg(n > 0 ? "is partly written" : "may be partly written")
                    .arg(parts.join(QStringLiteral(", ")));
        untouched = whole + 1;
    }
    // Singular wording is used when only the last block remains untouched.
    if (untouched == EepromBlockCount - 1)
        text += QStringLiteral(" Block %1 keeps its old contents.").arg(EepromBlocks.back());
    else if (untouched < EepromBlockCount)
        text += QStringLiteral(" Blocks %1 to %2 keep their old contents.")
                    .arg(EepromBlocks[untouched])
                    .arg(EepromBlocks.back());
    return text;
}

QString ExportFailureText(TransferResult result, const ExportState &state) {
    const bool stopped = result == TransferResult::Aborted;
    // Only Timeout and Aborted are described; every other result, Ok included, gives an empty
    // text.
    if (!stopped && result != TransferResult::Timeout) return {};
    const QString timeout = QStringLiteral("Timeout");
    switch (state.At) {
    case ExportState::Stage::Starting:
        // Nothing is written before EEPROM mode, so a stop needs no message and a timeout needs
        // only its word.
        return stopped ? QString() : timeout;
    case ExportState::Stage::Writing: {
        const QString partly = PartlyWrittenText(state);
        if (partly.isEmpty()) return stopped ? QString() : timeout;
        return (stopped ? QStringLiteral("The export was stopped.") : timeout) +
               QStringLiteral("\n\n") + partly;
    }
    case ExportState::Stage::Verifying:
        if (stopped)
            return QStringLiteral("The image was written; reading it back was stopped at block %1.")
                .arg(state.VerifyBlock);
        return QStringLiteral("The image was written; reading it back failed at block %1: %2")
            .arg(state.VerifyBlock)
            .arg(timeout);
    case ExportState::Stage::Leaving: {
        const QString written =
            state.Verified ? QStringLiteral("The image was written and read back unchanged")
                           : QStringLiteral("The image was written");
        // A stop while leaving still reports what was written and read back.
        if (stopped) return written + QLatin1Char('.');
        return written + QStringLiteral("; leaving the EEPROM mode failed: ") + timeout;
    }
    case ExportState::Stage::Done:
        break;
    }
    return {};
}

bool EepromTouched(const ExportState &state) {
    switch (state.At) {
    case ExportState::Stage::Starting:
        return false;
    case ExportState::Stage::Writing:
        // While writing, the EEPROM counts as touched once a whole block, a confirmed byte or an
        // unanswered byte went out. The later stages mean every block was written.
        return state.BlocksWritten > 0 || state.BytesWritten > 0 || state.ByteInDoubt;
    case ExportState::Stage::Verifying:
    case ExportState::Stage::Leaving:
    case ExportState::Stage::Done:
        break;
    }
    return true;
}
