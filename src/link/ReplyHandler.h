#pragma once
// Judging one reply of the gateway against the pending request and storing
// its content into the model (Project, Gateway, Link). No socket here: the
// gateway link hands over complete replies and does the socket side of the
// error path.

#include "link/LinkState.h"

#include <QByteArrayView>
#include <QString>
#include <cstdint>

enum class ReplyVerdict {
    NotPending, // nothing awaited: the data is not ours to read
    Accepted,   // stored; PendingCommand 0, ReplyReceived true
    Rejected,   // wrong length, identifying bytes or pending value; PendingCommand 0
};

// Length the reply awaited by `pending` must have; -1 when no reply can
// satisfy it (unknown pending value, or a chunk larger than 30 entries).
// Chunk replies take their length from Link.ChunkEntryCount.
int ExpectedReplyLength(int16_t pending);
int ExpectedReplyLength(const LinkState &link, int16_t pending);

// Judges a complete reply against Link.PendingCommand. Everything that
// would land outside the model's arrays is rejected: a status reply for a
// MAC ID above 63, a chunk reaching index 100 or beyond, a memory-map count
// above 100. A rejection says why in *why ("14 bytes, expected 12",
// "byte 7 is 3, expected 4").
ReplyVerdict JudgeReply(QByteArrayView reply, QString *why = nullptr);
// The same into another gateway's model.
ReplyVerdict JudgeReply(const LinkModel &model, QByteArrayView reply, QString *why = nullptr);

// The gateway refuses a request with a Modbus exception reply: bytes 0..5
// zero, byte 6 the unit identifier, byte 7 the request's function with bit 7
// set, byte 8 the exception code.
constexpr int ExceptionReplyLength = 9;

// The exception code when reply is the gateway's refusal of request, else -1.
int ExceptionCodeOf(QByteArrayView reply, QByteArrayView request);
// "exception 4 (server device failure)"; "exception 7" for a code without a
// standard name.
QString ExceptionText(int code);
// What a sender tells of a refused request: "rejected by the gateway:
// exception 4 (server device failure)".
QString ExceptionReason(int code);
