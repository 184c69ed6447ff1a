/*
 * Puts the shared link's Exchange behind one call and holds the two failure messages the callers
 * share; SendAndReport picks between them by result.
 */
#include "link/Exchange.h"

#include "platform/Prompt.h"

void ReportLinkDown() {
    UserPrompt().MsgBox(QStringLiteral("Fail to connect with Master !!!"),
                        QStringLiteral("Comment"), MsgIcon::Error);
}

void ReportNoAcknowledgement() {
    UserPrompt().MsgBox(QStringLiteral("Get Master Response Commands Error!!!"),
                        QStringLiteral("Comment"), MsgIcon::Error);
}

RequestResult SendAndWait(const QByteArray &frame, int16_t pending, int timeoutMs) {
    return TheLink().Exchange(frame, pending, timeoutMs);
}

bool SendAndReport(const QByteArray &frame, int16_t pending, int timeoutMs) {
    const RequestResult r = SendAndWait(frame, pending, timeoutMs);
    if (r == RequestResult::Replied) return true;
    // Any failure other than NotConnected, a time-out or a refusal among them, gets the
    // no-acknowledgement message.
    if (r == RequestResult::NotConnected)
        ReportLinkDown();
    else
        ReportNoAcknowledgement();
    return false;
}
