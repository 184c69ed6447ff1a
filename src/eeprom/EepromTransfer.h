#pragma once
// The two EEPROM copies over the console: the whole image into memory
// (import) and an image into the EEPROM (export), with the progress values the
// window shows (0..5000). Files and messages are the caller's.

#include "eeprom/EepromImage.h"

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
                            const ProgressFn &progress, VerifyDifference *difference = nullptr);
