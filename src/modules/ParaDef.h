#pragma once
// Resets of the shared model and the device health test.

#include <cstdint>

// Puts the whole model into its start state. Keeps GatewayAddress,
// TotalComPort, StationPerComPort, the version texts and ActiveNode.
void ResetAll();

// Resets devices, memory maps and the gateway image; keeps master, COM and
// version settings and OnlineMode.
void ResetDevices();

// True when the device's explicit connection reports result 4 and one of its
// I/O connections reports its healthy result code.
bool DeviceConnectionsOk(int macId);

// Blue: the network is not running; green: running and healthy; red:
// running with a device fault.
enum class LineColour { Blue, Green, Red };

// The colour of a device's drop line, from NetworkRunning and its
// ConnStatus records.
LineColour DeviceLineColour(int macId);
