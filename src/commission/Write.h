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
    Stopped,         // stopped on request between two requests
    PendingReset,    // written; only the bus parameters differ until a reset
    StillDiffers,    // written and acknowledged, but the read-back differs
};

struct WriteOptions {
    bool TakeBackup = true;
    QString BackupPath; // empty: DefaultBackupPath for the gateway's address
    bool RollbackOnFailure = false;
    int RestartWaitMs = ::RestartWaitMs;
    // How long a restarting gateway may take to answer again.
    int ReconnectTimeoutMs = 30000;
    int ConnectTimeoutMs = 5000;
};

struct WriteObserver {
    // "Saving the backup", "Writing", "Resetting the gateway", "Reading back",
    // "Rolling back"
    std::function<void(const QString &phase)> Phase;
    // Before step index (0-based) of count is sent.
    std::function<void(int index, int count, const PlanStep &step)> Step;
    std::function<void(int done, int maximum)> ReadProgress;
    // Asked between requests and during pauses; true ends the write there.
    std::function<bool()> StopRequested;
};

struct WriteReport {
    WriteStatus Status = WriteStatus::NothingToWrite;
    QString Message; // what happened, for the user; names a failed request
    QString BackupPath;
    int Acknowledged = 0; // steps acknowledged (or sent, for the reset)
    int FailedStep = -1;  // index of the step that failed
    // Groups whose requests were sent only in part. A device download cut
    // short leaves every device stopped, whatever the configuration reads.
    GroupSet PartlyWritten;
    // The read-back compared with the file, and the read-back itself: the
    // gateway's new state for a window to show.
    std::optional<Comparison> After;
    std::optional<Snapshot> ReadBack;
    std::shared_ptr<WriteReport> Rollback;

    bool Done() const {
        return Status == WriteStatus::Matches || Status == WriteStatus::NothingToWrite;
    }
};

// Where a backup of the gateway at address goes by default: the per-user
// data folder's backups/, named after the address and the time.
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

// Writes backup onto the gateway at address in the groups given: the open
// link when there is one, else a new connection. The bus parameters are
// written even when they read back equal, as a failed write may have left
// new ones waiting for a reset; so are the groups in rewrite (a failed
// write's PartlyWritten), which may read back equal with their devices
// stopped.
WriteReport RollBack(const QString &address, const ProjectConfig &backup, GroupSet groups,
                     bool reset, const WriteOptions &write, const WriteObserver &observer = {},
                     GroupSet rewrite = {});

// "request 3 of 12, SetIoConnection Polling MAC 1, in 8, out 4, rate 200 ms"
QString StepText(const WritePlan &plan, int index);
