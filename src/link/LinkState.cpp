/*
 * Holds the single working link state, bundles it with the project and gateway image as the global
 * model, restores idle values, and names module error codes.
 */
#include "link/LinkState.h"

#include "model/ProjectConfig.h"

LinkState Link;

LinkModel GlobalModel() {
    return LinkModel{&Link, &Project, &Gateway};
}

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
