#pragma once
// Writing a configuration onto a gateway: the backup first (the gateway's
// snapshot as a settings file), then the plan request by request through the
// shared send-and-wait path, stopping at the first request that is not
// acknowledged; then the gateway is read back and compared again, and the
// write counts as done only when the chosen groups match. A failed write can
// be rolled back: the same write with the backup as the file.

#include "commission/Compare.h"
#include "commission/Plan.h"
#include "commission/Snapshot.h"

#include <QString>
#include <bitset>
#include <functional>
#include <memory>
#include <optional>

enum class WriteStatus {
    Matches,         // written and read back equal
    NothingToWrite,  // the gateway holds the file already: nothing sent
    Refused,         // the file cannot be written faithfully: nothing sent
    BackupFailed,    // the backup could not be saved: nothing sent
    Unreachable,     // the gateway did not come back after its reset
    LinkLost,        // the connection ended during the write or the read-back
    NotAcknowledged, // a request was not acknowledged
    Stopped,         // stopped on request between two requests (never inside the device download)
    PendingReset,    // written; only the bus parameters differ until a reset
    StillDiffers,    // written and acknowledged, but the read-back differs, or devices that
                     // ran before are stopped
};

// Devices by MAC ID.
using DeviceSet = std::bitset<MaxDevices>;
// The devices a snapshot shows running: present, with a connection started.
DeviceSet RunningDevices(const Snapshot &s);

struct WriteOptions {
    bool TakeBackup = true;
    QString BackupPath; // empty: DefaultBackupPath for BackupName
    QString BackupName; // what the default backup is named after; empty: the address
    bool RollbackOnFailure = false;
    int RestartWaitMs = ::RestartWaitMs;
    // How long a restarting gateway may take to answer again.
    int ReconnectTimeoutMs = 30000;
    int ConnectTimeoutMs = 5000;
    // The devices that must run after the write; by default those the
    // gateway's snapshot shows running. A roll back passes those of the
    // state before the write it undoes.
    std::optional<DeviceSet> RanBefore;
};

struct WriteObserver {
    // "Saving the backup", "Writing", "Resetting the gateway", "Reading back",
    // "Rolling back"
    std::function<void(const QString &phase)> Phase;
    // Before step index (0-based) of count is sent.
    std::function<void(int index, int count, const PlanStep &step)> Step;
    std::function<void(int done, int maximum)> ReadProgress;
    // Asked between requests and during pauses; true ends the write there,
    // except inside the device download (from StopAllDevices up to
    // StartAllDevices), which is carried out to its end.
    std::function<bool()> StopRequested;
    // A stop waits for the device download's end: called before each of its
    // remaining requests, with "Stopping after the device download, request
    // 6 of 18, ...".
    std::function<void(const QString &text)> StopDeferred;
    // The backup is saved at path and reads back as the snapshot; nothing
    // has been written to the gateway yet.
    std::function<void(const QString &path)> BackupSaved;
};

struct WriteReport {
    WriteStatus Status = WriteStatus::NothingToWrite;
    QString Message; // what happened, for the user; names a failed request
    QString BackupPath;
    int Acknowledged = 0; // steps acknowledged (or sent, for the reset)
    int FailedStep = -1;  // index of the step that failed
    // Groups in which a request went out that the gateway may have carried
    // out: every acknowledged one, and one never answered (a time-out or a
    // lost link), which may well have been carried out. A roll back rewrites
    // all of them.
    GroupSet Touched;
    // Touched groups not written to their end. A device download cut short
    // leaves every device stopped, whatever the configuration reads.
    GroupSet PartlyWritten;
    // Devices that ran before the write and are stopped in the read-back.
    DeviceSet Stopped;
    // The read-back compared with the file, and the read-back itself: the
    // gateway's new state for a window to show.
    std::optional<Comparison> After;
    std::optional<Snapshot> ReadBack;
    std::shared_ptr<WriteReport> Rollback;

    bool Done() const {
        return Status == WriteStatus::Matches || Status == WriteStatus::NothingToWrite;
    }
    // Something may have been written: the gateway is not known to be as it
    // was before.
    bool Wrote() const { return !Touched.Empty() || Acknowledged > 0; }
};

// What a roll back needs of the write it undoes.
struct RollBackTarget {
    // The gateway before the write: its configuration is written back and
    // its running devices must run again.
    std::shared_ptr<const Snapshot> Before;
    GroupSet Groups;  // the groups the write was asked to change
    GroupSet Rewrite; // the groups it touched: written even where they read equal
    bool Reset = false;

    // Adds a later write of the same window: the state before the first
    // one stays the target.
    void Include(const WritePlan &plan, const WriteReport &report);
};

// The per-user data folder's backups/.
QString BackupFolder();
// Where a backup of the gateway at address goes by default: BackupFolder(),
// named after the address and the time.
QString DefaultBackupPath(const QString &address);

// Carries out plan, built from gateway (the snapshot of the gateway the
// link is open to) with options, and reads the gateway back. The model's
// NetId follows the unit identifier the gateway answers to, as the reply
// handler checks acknowledgements against it; the rest of the model is
// left alone (a window adopts the read-back when it wants to show it). The
// caller keeps the other senders quiet meanwhile (the status poller stopped).
WriteReport ExecuteWrite(const Snapshot &gateway, const ProjectConfig &file, const WritePlan &plan,
                         const PlanOptions &options, const WriteOptions &write,
                         const WriteObserver &observer = {});

class GatewaySession;

// The same two on a session, for running many gateways side by side: the
// arguments must outlive the task.
Task<WriteReport> ExecuteWriteAsync(GatewaySession &session, const Snapshot &gateway,
                                    const ProjectConfig &file, const WritePlan &plan,
                                    const PlanOptions &options, const WriteOptions &write,
                                    const WriteObserver &observer);
Task<WriteReport> RollBackAsync(GatewaySession &session, QString address,
                                const RollBackTarget &target, const WriteOptions &write,
                                const WriteObserver &observer);

// Writes target.Before back onto the gateway at address: the open link when
// there is one, else a new connection. The bus parameters are written even
// when they read back equal, as a failed write may have left new ones
// waiting for a reset; so are the groups in target.Rewrite, which may read
// back equal with their devices stopped.
WriteReport RollBack(const QString &address, const RollBackTarget &target,
                     const WriteOptions &write, const WriteObserver &observer = {});

// Saves config as a new settings file at path, never over an existing file
// (QFile::exists at the end of a write is no guarantee): written beside it
// under a temporary name, renamed into place, then read back and compared
// with config. With uniqueName, a taken path gets "-2", "-3", ... before its
// extension. The path saved, or empty with *error.
QString SaveNewSettingsFile(const ProjectConfig &config, const QString &path, bool uniqueName,
                            QString *error);

// "request 3 of 12, SetIoConnection Polling MAC 1, in 8, out 4, rate 200 ms"
QString StepText(const WritePlan &plan, int index);
