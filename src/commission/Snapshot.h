#pragma once
// A gateway's whole configuration, read with the upload of going online and
// built into a configuration the way going online builds the model: the
// devices in MAC ID order named "DEVICE 1", "DEVICE 2", ... as the diagram
// names them, the maps as the gateway lists them. Saved, it is the file
// "Save Setting" writes online.
//
// Taking a snapshot leaves the program's model (Project, Gateway and the
// link's flags) as it found it; AdoptSnapshot puts one into the model.

#include "model/ProjectConfig.h"
#include "platform/Task.h"

#include <QString>
#include <functional>
#include <memory>
#include <optional>

struct Snapshot {
    ProjectConfig Config;
    // The upload as read: allocation bytes, status blocks, the lists.
    std::shared_ptr<const GatewayImage> Image;
    int16_t ModuleStatus = 0; // a module error: see ModuleErrorText
    bool NetworkRunning = false;
};

struct SnapshotResult {
    enum class Status {
        Ok,
        Unreachable, // no connection to the version service or the gateway link
        Failed,      // the upload did not complete (no reply, link lost)
    };
    Status Result = Status::Failed;
    QString Message; // what failed, for the user
    std::optional<Snapshot> Data;

    bool Ok() const { return Result == Status::Ok; }
};

struct SnapshotOptions {
    int ConnectTimeoutMs = 5000; // each connection stage, as the Connect dialog's default
    // Upload requests done and their expected number (which grows once the
    // gateway has said how much it holds).
    std::function<void(int done, int maximum)> Progress;
};

class GatewaySession;

// Connects as the Connect dialog does (the version texts on port 10000,
// then the gateway link on port 502) and uploads. The link stays open on
// success and is closed on failure.
SnapshotResult ConnectAndSnapshot(const QString &host, const SnapshotOptions &options = {});

// Uploads over the link that is open now. The address and the version texts
// are the model's, read when the link was opened.
SnapshotResult SnapshotOpenLink(const SnapshotOptions &options = {});

// The same on a session: the program's leaves the windows' model as it
// found it, like the two above; one of its own reads into its own.
Task<SnapshotResult> ConnectAndSnapshotAsync(GatewaySession &session, QString host,
                                             SnapshotOptions options = {});
Task<SnapshotResult> SnapshotOpenLinkAsync(GatewaySession &session, SnapshotOptions options = {});

// The snapshot becomes the model, as going online makes it: Project, the
// gateway image and the link's flags. The diagram is the caller's.
void AdoptSnapshot(const Snapshot &s);
