#include "link/LinkState.h"

LinkState Link;

void ResetLinkState() {
    Link.PendingCommand = WaitNone;
    Link.ModuleStatus = 0;
    Link.ModuleHealthy = false;
    Link.NetworkRunning = false;
}
