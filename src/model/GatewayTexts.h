#pragma once
// Texts the windows show for the gateway's settings and versions: the COM
// port labels, the value lists of the port settings and the firmware
// version. Pure functions of the model's values.

#include "model/ProjectConfig.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <cstdint>

// Enable-mode codes of a COM port.
enum ComEnableMode : uint8_t {
    ModeTunCom = 0,
    ModeModbusRtu = 1,
    ModeNoUse = 2,
    ModeUpLink = 3,
    ModeDebug = 4,
};

// List items, in code order for the enable mode and the parity.
const QStringList &EnableModeItems();   // "TunCom (Virtual COM)" .. "Debug"
const QStringList &ParityItems();       // "NONE", "EVEN", "ODD"
const QList<uint32_t> &BaudRateItems(); // 115200 .. 1200, as listed
// The item shown for a stored code that has no item of its own.
QString UnknownItem(int code);

// When a port label is written: at start-up or on showing a port, or right
// after "Set" of the port settings, when an unused port is being
// reprogrammed.
enum class PortLabelMoment { Shown, AfterSet };

// The label of port 1 or 2 from both ports' modes and the stations per
// port; a mode without a text leaves `current` as it is.
QString PortLabel(int port, const ComPortSetting (&ports)[2], uint8_t stationsPerPort,
                  PortLabelMoment moment, const QString &current);

// "v" major "." minor with at least two digits: 0x0105 is v1.05.
QString DnmVersionText(int16_t version);
