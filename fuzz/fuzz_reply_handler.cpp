// The reply handler on arbitrary gateway bytes. The first five bytes set up
// the link state (pending value, status MAC ID, chunk size and start, NetId);
// the rest is the reply. No input may crash or reach outside an array. The
// same bytes also go through the test for an exception reply.

#include "link/LinkState.h"
#include "link/ReplyHandler.h"
#include "model/ProjectConfig.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size < 5) return 0;
    // Pending values 0..17 and a few negative ones.
    Link.PendingCommand = static_cast<int16_t>(static_cast<int8_t>(data[0]) % 18);
    Link.StatusDeviceMac = data[1];
    Link.ChunkEntryCount = data[2] % 40;
    Link.ChunkFirstIndex = data[3];
    Project.NetId = data[4];
    Link.ReplyReceived = false;
    Link.NetworkRunning = false;

    const int16_t pending = Link.PendingCommand;
    const QByteArrayView reply(reinterpret_cast<const char *>(data + 5),
                               static_cast<qsizetype>(size - 5));
    const int expected = ExpectedReplyLength(pending);
    const ReplyVerdict v = JudgeReply(reply);

    // Invariants of the verdict.
    if (pending <= 0 && v != ReplyVerdict::NotPending) abort();
    if (v == ReplyVerdict::Accepted && (reply.size() != expected || !Link.ReplyReceived)) abort();
    if (v != ReplyVerdict::NotPending && Link.PendingCommand != 0) abort();
    // Only an accepted device-status reply may report a running network.
    if (Link.NetworkRunning && (pending != 8 || v != ReplyVerdict::Accepted)) abort();

    // The same bytes as a refusal of a request of function data[0]: taken
    // only when they are one, and the code read from where it stands.
    QByteArray request(8, '\0');
    request[7] = static_cast<char>(data[0]);
    const int code = ExceptionCodeOf(reply, request);
    if (code >= 0 && (reply.size() != ExceptionReplyLength ||
                      static_cast<uint8_t>(reply[7]) != (data[0] | 0x80) ||
                      code != static_cast<uint8_t>(reply[8])))
        abort();
    if (ExceptionText(code).isEmpty()) abort();
    return 0;
}
