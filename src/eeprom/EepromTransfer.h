#pragma once
// The two EEPROM copies over the console: the whole image into memory
// (import) and an image into the EEPROM (export), with the progress values the
// window shows (0..5000). Files and messages are the caller's.

#include "eeprom/EepromImage.h"

#include <QString>
#include <functional>

class ConsoleSession;

constexpr int TransferProgressMax = 5000;

enum class TransferResult {
    Ok,
    Timeout,     // a primitive failed: no answer in time, or not a byte
    Foreign,     // not a CPU52XD console
    Aborted,     // the session was aborted (port closed by the user)
    VerifyFailed // export only: the EEPROM reads back differently
};

// The first difference found by the verification, and how many bytes differ.
struct VerifyDifference {
    int Block = -1; // block number, e.g. 9
    int Address = 0;
    uint8_t Written = 0;
    uint8_t Read = 0;
    int Count = 0;
};

// Where an export ended, for telling what the EEPROM now holds. A block of
// the list counts as written once the console has confirmed all its 256
// bytes; of the block in progress, the bytes the console has moved on from
// are written, and one whose value went out unanswered may be.
struct ExportState {
    enum class Stage {
        Starting,  // handshake and EEPROM mode: nothing written
        Writing,   // the blocks
        Verifying, // every block written, reading them back
        Leaving,   // every block written (and read back): "quit"
        Done
    };
    Stage At = Stage::Starting;
    int BlocksWritten = 0;    // list entries written whole, from the first
    int BytesWritten = 0;     // of the next entry: its bytes 0 .. BytesWritten - 1
    bool ByteInDoubt = false; // its byte BytesWritten went out unanswered
    int VerifyBlock = -1;     // Verifying: the block number being read back
    bool Verified = false;    // every block read back as written
};

// Progress values as they are set, in order.
using ProgressFn = std::function<void(int)>;

// Reads every block of the list. Progress: 1, 2 after the handshake, +1 per
// byte after the first of each block (4082 in all), then 5000.
TransferResult ImportEeprom(ConsoleSession &session, EepromImage &image,
                            const ProgressFn &progress);

// Writes every block of the list; with verify, reads them all back and
// compares. Progress: 1, 2 after the handshake, +1 per byte (4098 in all),
// the verification filling the rest, then 5000.
TransferResult ExportEeprom(ConsoleSession &session, const EepromImage &image, bool verify,
                            const ProgressFn &progress, VerifyDifference *difference = nullptr,
                            ExportState *state = nullptr);

// What the EEPROM holds after an export that ended part-way through its
// blocks ("The EEPROM is now partly written: blocks 0 to 9 of 16 were
// written. ..."); empty when nothing in it was touched.
QString PartlyWrittenText(const ExportState &state);
// The message for an export that ended with Timeout or Aborted: the failure
// and what the EEPROM now holds. Empty for a stop that changed nothing.
QString ExportFailureText(TransferResult result, const ExportState &state);
// Whether an export that ended there may have changed the EEPROM: a byte of
// the image went out to it.
bool EepromTouched(const ExportState &state);
