#pragma once
// The largest network as a gx4120-sim scenario, the same gateway as
// gxsim::GatewayState::large(): 63 devices polling 4 in / 4 out, the first
// 37 with a 1-byte COS connection too, and 100 entries in each map list.

#include <QFile>
#include <QString>

inline QString LargeScenarioText() {
    QString text = "[Gateway]\nNetId=1\nMasterMacId=0\nBaudCode=2\n";
    for (int mac = 1; mac <= 63; ++mac) {
        text += QString("\n[Device%1]\nName=Unit %2\nPolling=4,4,200\n")
                    .arg(mac, 2, 10, QChar('0'))
                    .arg(mac);
        if (mac <= 37) text += "COS=1,1,250\n";
    }
    QString in, out;
    int offset = 0, n = 0;
    for (int mac = 1; mac <= 63; ++mac) {
        in += QString("%1=%2,4,%3,1\n").arg(++n).arg(offset).arg(mac);
        out += QString("%1=%2,4,%3,1\n").arg(n).arg(offset).arg(mac);
        offset += 4;
        if (mac <= 37) {
            in += QString("%1=%2,1,%3,3\n").arg(++n).arg(offset).arg(mac);
            out += QString("%1=%2,1,%3,3\n").arg(n).arg(offset).arg(mac);
            ++offset;
        }
    }
    return text + "\n[InputMap]\n" + in + "\n[OutputMap]\n" + out;
}

inline bool WriteLargeScenario(const QString &path) {
    QFile f(path);
    return f.open(QIODevice::WriteOnly | QIODevice::Text) &&
           f.write(LargeScenarioText().toUtf8()) > 0;
}
