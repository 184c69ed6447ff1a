/*
 * Provides the texts the windows show for the COM ports and the firmware version. The three value
 * lists are built once on first use and returned by reference. PortLabel picks a port's label from
 * its enable mode and, for Modbus, from the other port's mode. DnmVersionText splits a 16-bit
 * value into major and minor bytes.
 */
#include "model/GatewayTexts.h"

const QStringList &EnableModeItems() {
    static const QStringList items = {"TunCom (Virtual COM)", "Modbus/RTU Gateway", "No Use",
                                      "UpLink", "Debug"};
    return items;
}

const QStringList &ParityItems() {
    static const QStringList items = {"NONE", "EVEN", "ODD"};
    return items;
}

const QList<uint32_t> &BaudRateItems() {
    static const QList<uint32_t> items = {115200, 57600, 38400, 19200, 9600, 4800, 2400, 1200};
    return items;
}

QString UnknownItem(int code) {
    return QStringLiteral("Unknown (%1)").arg(code);
}

QString PortLabel(int port, const ComPortSetting (&ports)[2], uint8_t stationsPerPort,
                  PortLabelMoment moment, const QString &current) {
    // Any port other than 1 or 2 keeps the label it has.
    if (port != 1 && port != 2) return current;
    const QString com = QStringLiteral("COM%1").arg(port);
    const int s = stationsPerPort;
    switch (ports[port - 1].EnableMode) {
    case ModeTunCom:
        return com + " @ TunCom Mode";
    case ModeModbusRtu:
        // COM2 serves the identifiers after COM1's when both pass requests on.
        if (port == 2 && ports[0].EnableMode == ModeModbusRtu)
            return QStringLiteral("ModBus ID(%1 ~ %2) ==> COM2").arg(s + 1).arg(2 * s);
        return QStringLiteral("ModBus ID(1 ~ %1) ==> %2").arg(s).arg(com);
    case ModeNoUse:
        // An unused port reads "Programming Mode" only right after Set. When shown at any other
        // time it reads "No Use".
        return com + (moment == PortLabelMoment::AfterSet ? " @ Programming Mode" : " @ No Use");
    case ModeUpLink:
        return com + " @ UpLink Mode";
    case ModeDebug:
        return com + " @ Debug Mode";
    default:
        return current;
    }
}

QString DnmVersionText(int16_t version) {
    // The value is reinterpreted as unsigned so the shift does not carry a sign: 0x0A07 gives
    // "v10.07", and -1 gives "v255.255".
    const auto v = static_cast<uint16_t>(version);
    return QStringLiteral("v%1.%2").arg(v >> 8).arg(v & 0xFF, 2, 10, QLatin1Char('0'));
}
