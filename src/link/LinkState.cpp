#include "link/LinkState.h"

LinkState Link;

void ResetLinkState() {
    Link.PendingCommand = WaitNone;
    Link.ModuleStatus = 0;
    Link.ModuleHealthy = false;
    Link.NetworkRunning = false;
}

QString ModuleErrorText(int code) {
    switch (code) {
    case 1005:
        return QStringLiteral("Module Active Board Error!!");
    case 1600:
        return QStringLiteral("Module Online Error!!");
    case 2600:
        return QStringLiteral("Module Bus Error!!");
    default:
        return {};
    }
}
