#pragma once
// The write plan: the exact requests that make a gateway hold a file's
// configuration, built from the sequences the windows send (the device
// download, the map lists, the bus parameters, the Modbus side), for the
// groups that differ and were chosen, with the pauses those sequences make.
// Pure functions: nothing here touches a socket.
//
// Order: the devices first (the maps refer to them), then the two map lists,
// the COM ports and the bus parameters; the NetID, which is the unit
// identifier every register frame carries, last, so that no frame is sent
// with a unit identifier the gateway no longer answers. A reset, when asked
// for, comes after everything and carries the new NetID.

#include "commission/Compare.h"
#include "commission/Groups.h"
#include "link/GatewayLink.h"
#include "link/LinkState.h"
#include "model/ProjectConfig.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

// How long a request and its reply take on a local network, for the
// expected duration.
constexpr int NominalRoundTripMs = 5;
// After a reset the gateway is given this long before it is called again;
// the program's own reset display lasts as long.
constexpr int RestartWaitMs = 5000;

struct PlanStep {
    Group Grp = Group::Devices;
    QString
        Name; // request and arguments: "SetIoConnection Polling MAC 3, in 8, out 4, rate 200 ms"
    QByteArray Frame;
    int16_t Pending = WaitCommandAck; // WaitNone: no reply is awaited (the reset)
    int TimeoutMs = CommandTimeoutMs;
    int PauseAfterMs = 0;
    bool Writes = true; // false for the status reads that end a device download

    bool IsReset() const { return Pending == WaitNone; }
    // Bytes of the awaited reply; 0 for the reset.
    int ReplyLength() const;
};

// Something in the file a gateway cannot be made to hold as it is (a
// refusal), or that a gateway holds though no window offers it (a warning).
struct PlanProblem {
    QString Where; // "[ConfigMBInputMemCmd] InputMemCmd003", "[Device05]"
    QString What;  // "bytes 510..517 reach past the end of the 512-byte area"
    QString Text() const { return Where + QStringLiteral(": ") + What; }
};

struct PlanOptions {
    GroupSet Groups = GroupSet::All(); // the groups that may be written
    GroupSet Force;                    // written even where nothing differs
    bool Reset = false;                // reset the gateway after the write
};

struct WritePlan {
    QList<PlanStep> Steps;
    GroupSet Written;            // the groups the steps write
    GroupSet Chosen;             // the groups the plan was asked to make equal
    QList<PlanProblem> Problems; // non-empty: the file is refused, no steps
    // Values no window offers that a gateway takes: shown, never refused, so
    // a backup of any gateway can be written back.
    QList<PlanProblem> Warnings;
    QStringList Notes; // what the user should know before writing
    bool Resets = false;
    // Bus parameters written without a reset: the gateway keeps running
    // with the old ones, and a read-back still shows those.
    bool BusPendingReset = false;
    uint8_t NetIdBefore = 0;
    uint8_t NetIdAfter = 0;

    bool Refused() const { return !Problems.isEmpty(); }
    bool Empty() const { return Steps.isEmpty(); }
    int RequestCount() const { return int(Steps.size()); }
    int WriteCount() const;
    int PauseMs() const;
    // The pauses and one nominal round trip per request.
    int ExpectedMs(int roundTripMs = NominalRoundTripMs) const;
};

// The plan that makes a gateway holding `gateway` hold `file` in the chosen
// groups. The file is checked first, in the groups that will be written.
WritePlan BuildWritePlan(const ProjectConfig &gateway, const ProjectConfig &file,
                         const PlanOptions &options = {});

// What in `target` cannot be written faithfully, in the groups given: what
// a gateway refuses, what the requests cannot carry as it is, and devices the
// download cannot place; `gateway` is what the gateway holds now (its COM
// ports, for one). Whatever a gateway holds passes, apart from a 64th device.
QList<PlanProblem> CheckWritable(const ProjectConfig &target, GroupSet groups,
                                 const ProjectConfig &gateway);

// What in `target` no window offers though a gateway takes it, in the
// groups given: a COM port's baud rate off the list, 2 stop bits, a time-out
// above 5000 ms, a master on a device's MAC ID, a connection size above 999,
// COS and Cyclic both with data.
QList<PlanProblem> CheckOffered(const ProjectConfig &target, GroupSet groups);

// The requests that make a gateway answering to `netId` hold `target` in the
// groups given, unchecked and without the reset: what BuildWritePlan sends
// once CheckWritable has passed.
QList<PlanStep> PlanRequests(const ProjectConfig &target, GroupSet groups, uint8_t netId);

// "00 00 00 00 00 00 01 10 ..."
QString HexBytes(const QByteArray &bytes);
// "1.3 s", "2 min 5 s"
QString DurationText(int ms);
