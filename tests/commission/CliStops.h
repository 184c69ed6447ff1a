#pragma once
// What the tests of gx4120-cli's writes share: the write requests a
// simulated gateway took, and a Ctrl-C sent inside its device download.

#include "CliRunner.h"
#include "GatewayProtocol.h"
#include "GatewaySimulator.h"

#include <QTimer>

inline int Writes(const gxsim::GatewaySimulator &sim) {
    int n = 0;
    for (const QByteArray &f : sim.receivedFrames())
        n += gxsim::IsWriteRequest(f, false);
    return n;
}

// Ctrl-C to the program once the gateway receives the AddDevice request of
// MAC ID mac, inside the device download; with twice a second one 150 ms
// later, which ends the program at once.
class InterruptInDownload {
public:
    InterruptInDownload(gxsim::GatewaySimulator &sim, CliProcess &cli, int mac, bool twice) {
        watch = QObject::connect(&sim, &gxsim::GatewaySimulator::requestReceived, &sim,
                                 [this, &sim, &cli, mac, twice](int, const QByteArray &frame) {
                                     if (sent || gxsim::AddDeviceMac(frame) != mac) return;
                                     sent = true;
                                     cli.Interrupt();
                                     if (twice)
                                         QTimer::singleShot(150, &sim, [&cli] { cli.Interrupt(); });
                                 });
    }
    ~InterruptInDownload() { QObject::disconnect(watch); }
    InterruptInDownload(const InterruptInDownload &) = delete;
    InterruptInDownload &operator=(const InterruptInDownload &) = delete;
    bool Sent() const { return sent; }

private:
    QMetaObject::Connection watch;
    bool sent = false;
};
