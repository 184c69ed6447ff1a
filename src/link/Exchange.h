#pragma once
// The one send-and-wait path of every window: the run-control commands, the
// dialogs and the applies. It goes through the link's single outstanding
// request and reports a failure with the messages every sender shares.

#include "link/GatewayLink.h"
#include "link/LinkState.h"

#include <QByteArray>

// "Fail to connect with Master !!!" (title "Comment", error icon).
void ReportLinkDown();
// "Get Master Response Commands Error!!!" (title "Comment", error icon).
void ReportNoAcknowledgement();

// Sends one request and waits for its reply; reports nothing.
RequestResult SendAndWait(const QByteArray &frame, int16_t pending = WaitCommandAck,
                          int timeoutMs = CommandTimeoutMs);

// As SendAndWait, and on failure shows the message that fits it: the link
// down, or no acknowledgement (a missing, rejected or refused reply). True
// when the reply was accepted.
bool SendAndReport(const QByteArray &frame, int16_t pending = WaitCommandAck,
                   int timeoutMs = CommandTimeoutMs);
