#pragma once
// A simulated gateway's state seen as the utility's configuration, and back:
// the stand-in against which written plans are checked. Written from the
// gateway's register tables, not from the utility's upload code.

#include "GatewayState.h"
#include "model/ProjectConfig.h"

// What an upload of the gateway shows: its settings, each device with the
// connections its allocation byte names, both map lists. Devices are named
// "DEVICE 1", "DEVICE 2", ... in MAC ID order, as online.
void ConfigFromState(const gxsim::GatewayState &s, ProjectConfig &c);

// A gateway holding the configuration's settings, devices and maps (the
// version texts stay the state's). False when the configuration holds
// something no gateway could: a value outside its field, a map entry outside
// the area, a device slot whose MAC ID is not its own.
bool StateFromConfig(const ProjectConfig &c, gxsim::GatewayState &s);
