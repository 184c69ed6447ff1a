#pragma once
// The gateway's side of the port-502 protocol: where a request ends in the
// byte stream, and what the gateway answers and does. No sockets here.

#include "GatewayState.h"

#include <QByteArray>

namespace gxsim {

constexpr uint8_t FcReadHolding = 3;
constexpr uint8_t FcReadInput = 4;
constexpr uint8_t FcWriteSingle = 6;
constexpr uint8_t FcWriteMultiple = 16;
constexpr uint8_t FcConfigRequest = 107;

// Modbus exception codes the gateway uses.
constexpr uint8_t ExIllegalFunction = 1;
constexpr uint8_t ExIllegalAddress = 2;
constexpr uint8_t ExIllegalValue = 3;
constexpr uint8_t ExDeviceFailure = 4;
constexpr uint8_t ExTargetNoResponse = 0x0B;

struct FrameExtent {
    enum Status { Incomplete, Complete, Invalid } status = Incomplete;
    int length = 0;        // bytes of the request when Complete
    bool standard = false; // the header carries a real length field
};

// Finds the first request in buf. The configuration utility leaves the
// header's length field 0, so its frames are measured by function code and
// content; any other client's frames by the length field. Invalid: the
// stream cannot be framed (unknown function or sub-command, absurd size).
FrameExtent MeasureRequest(const QByteArray &buf);

struct Outcome {
    QByteArray reply;   // empty: the gateway does not answer
    bool reset = false; // the request was ResetSystem
};

// A request that would change the gateway: register writes (functions 6 and
// 16, the command register included) and the configuration writes of
// function 107.
bool IsWriteRequest(const QByteArray &frame, bool standard);

// The MAC ID an AddDevice command adds; -1 for any other request.
int AddDeviceMac(const QByteArray &frame);

// The exception a gateway answers to a request it could not carry out.
QByteArray FailureReply(const GatewayState &state, const QByteArray &frame, bool standard);

// Carries out one complete request on the state and builds the reply.
Outcome HandleRequest(GatewayState &state, const QByteArray &frame, bool standard);

// The reply to a stream that cannot be framed: an exception for whatever
// header could be read.
QByteArray UnframeableReply(const GatewayState &state, const QByteArray &buf);

} // namespace gxsim
