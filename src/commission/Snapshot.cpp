/*
 * Reads a gateway's whole configuration into a Snapshot while leaving the model's configuration,
 * image and link status as they were. ConnectAndSnapshotAsync first connects the version service
 * and waits for the version texts, then opens the gateway link, then runs Upload.
 * SnapshotOpenLinkAsync runs Upload on a link that is already open. Upload runs the upload steps,
 * which write into the model, and copies what they wrote into a separate Snapshot. ModelGuard puts
 * the model back when the coroutine ends, and AdoptSnapshot is the separate call that moves a
 * snapshot into the program's model.
 */
#include "commission/Snapshot.h"

#include "link/GatewayLink.h"
#include "link/LinkState.h"
#include "link/Session.h"
#include "link/Upload.h"
#include "link/VersionLink.h"
#include "platform/Clock.h"

namespace {

// The model as it was before a snapshot's upload wrote into it; put back
// whatever happens.
class ModelGuard {
public:
    // Copies the configuration, the image and three link fields when it is constructed; the
    // destructor writes them back on every path out of the enclosing coroutine.
    explicit ModelGuard(const LinkModel &m)
        : m(m), project(std::make_unique<ProjectConfig>(*m.Project)),
          image(std::make_unique<GatewayImage>(*m.Gateway)), moduleStatus(m.Link->ModuleStatus),
          networkRunning(m.Link->NetworkRunning), moduleHealthy(m.Link->ModuleHealthy) {}
    ~ModelGuard() {
        *m.Project = *project;
        *m.Gateway = *image;
        m.Link->ModuleStatus = moduleStatus;
        m.Link->NetworkRunning = networkRunning;
        m.Link->ModuleHealthy = moduleHealthy;
    }
    ModelGuard(const ModelGuard &) = delete;
    ModelGuard &operator=(const ModelGuard &) = delete;

private:
    LinkModel m;
    std::unique_ptr<ProjectConfig> project;
    std::unique_ptr<GatewayImage> image;
    int16_t moduleStatus;
    bool networkRunning;
    bool moduleHealthy;
};

// A clean image for the upload to fill: nothing left over from earlier.
void ClearImage(const LinkModel &m) {
    *m.Gateway = GatewayImage{};
    // Every allocation entry is set to EmptyMacId. The cleared image would leave zeros, and 0 is a
    // valid MAC ID in 0..63.
    for (uint8_t &alloc : m.Gateway->GatewayAllocChoice)
        alloc = EmptyMacId;
    m.Link->NetworkRunning = false;
    m.Link->ModuleStatus = 0;
}

Task<SnapshotResult> Upload(GatewaySession &session, QString address, SnapshotOptions options) {
    const LinkModel &m = session.Model();
    const ProjectConfig &Project = *m.Project;
    ClearImage(m);
    // Progress is reported against 150 until the upload steps set their own maximum.
    int done = 0, maximum = 150;
    UploadCallbacks cb;
    // The callbacks capture locals by reference; this works because the upload is awaited inside
    // this frame.
    cb.Advance = [&] {
        if (options.Progress) options.Progress(++done, maximum);
    };
    cb.SetMaximum = [&](int max) { maximum = max; };
    const UploadOutcome outcome = co_await RunUploadStepsAsync(session.Link(), cb);
    // On success the bar is filled even if fewer steps advanced than the maximum.
    if (outcome.Ok && options.Progress) options.Progress(maximum, maximum);
    SnapshotResult r;
    if (!outcome.Ok) {
        r.Result = SnapshotResult::Status::Failed;
        // A closed link is named in front of the upload's own description, so that case can be
        // told apart from a refused request.
        r.Message = session.Link().IsConnected()
                        ? outcome.Description
                        : QStringLiteral("The connection to the gateway was closed during the "
                                         "upload. ") +
                              outcome.Description;
        co_return r;
    }

    // What going online puts into the model (the reply handler has written
    // the settings into the configuration, the rest into the image).
    Snapshot s;
    ProjectConfig &c = s.Config;
    c.GatewayAddress = address.trimmed();
    // Only the settings are copied here; devices and map lists come from the image below.
    c.MasterMacId = Project.MasterMacId;
    c.MasterBaudCode = Project.MasterBaudCode;
    c.NetId = Project.NetId;
    c.TotalComPort = Project.TotalComPort;
    c.DnmVersion = Project.DnmVersion;
    c.ModbusVersion = Project.ModbusVersion;
    c.OsVersion = Project.OsVersion;
    c.TunComLibVersion = Project.TunComLibVersion;
    c.TcpipLibVersion = Project.TcpipLibVersion;
    c.Cpu52elLibVersion = Project.Cpu52elLibVersion;
    c.StationPerComPort = Project.StationPerComPort;
    // Only the ports the gateway has were read; the others stay zero, as a
    // connect's reset leaves them.
    for (int n = 0; n < 2 && n < Project.TotalComPort; ++n)
        c.ComPorts[n] = Project.ComPorts[n];
    // The image is copied out of the model, since ModelGuard will overwrite the model's image
    // afterwards.
    auto image = std::make_shared<GatewayImage>(*m.Gateway);
    int row = 0;
    // Each device the call reports takes the next row number, so the first is named "DEVICE 1".
    ApplyUploadedDevices(*image, c, [&](uint8_t mac) {
        // The diagram's default name of the row it would take.
        c.Devices[mac].Description = QStringLiteral("DEVICE %1").arg(++row);
    });
    ApplyUploadedMemCmds(*image, c);
    s.Image = std::move(image);
    s.ModuleStatus = m.Link->ModuleStatus;
    s.NetworkRunning = m.Link->NetworkRunning;
    r.Result = SnapshotResult::Status::Ok;
    r.Data = std::move(s);
    co_return r;
}

SnapshotResult Unreachable(const QString &message) {
    SnapshotResult r;
    r.Result = SnapshotResult::Status::Unreachable;
    r.Message = message;
    return r;
}

} // namespace

Task<SnapshotResult> ConnectAndSnapshotAsync(GatewaySession &session, QString host,
                                             SnapshotOptions options) {
    const LinkModel &m = session.Model();
    // The guard is created before the version texts are cleared, so the caller's texts come back
    // afterwards.
    const ModelGuard guard(m);
    VersionLink &versions = session.Versions();
    GatewayLink &link = session.Link();
    const int timeout = options.ConnectTimeoutMs;

    // The version texts of this gateway, not those of an earlier one.
    m.Project->OsVersion.clear();
    m.Project->TunComLibVersion.clear();
    m.Project->TcpipLibVersion.clear();
    m.Project->Cpu52elLibVersion.clear();
    versions.VersionsRead = false;
    bool reached = false;
    // Records whether the TCP connection was made, which picks the failure message below.
    const QMetaObject::Connection watch = QObject::connect(
        &versions.Socket(), &QTcpSocket::connected, &versions, [&] { reached = true; });
    // A refused connection is an answer too: no need to wait for the time-out.
    bool refused = false;
    const QMetaObject::Connection failed = QObject::connect(
        &versions, &VersionLink::errorOccurred, &versions,
        [&](const QString &, bool wasConnected) { refused = refused || !wasConnected; });
    versions.ConnectTo(host);
    // The condition is checked again on each state change, until the versions are read, the
    // connection is refused or the time-out passes.
    co_await Until([&] { return (versions.IsConnected() && versions.VersionsRead) || refused; },
                   timeout)
        .On(&versions, &VersionLink::stateChanged);
    const bool versionsRead = versions.IsConnected() && versions.VersionsRead;
    QObject::disconnect(watch);
    QObject::disconnect(failed);
    // Still trying when the time ran out: nothing answered at that address.
    const QString versionError = versions.Socket().state() == QAbstractSocket::UnconnectedState
                                     ? versions.Socket().errorString()
                                     : QStringLiteral("no answer within %1 ms").arg(timeout);
    // The version link is closed on both paths; it only shows that the host answers and supplies
    // its version texts.
    versions.Close();
    if (!versionsRead) {
        link.Close();
        co_return Unreachable(
            reached ? QStringLiteral("%1 did not send its version texts on port "
                                     "%2 within %3 ms.")
                          .arg(host, QString::number(VersionServicePort), QString::number(timeout))
                    : QStringLiteral("Cannot connect to %1 on port %2: %3.")
                          .arg(host, QString::number(VersionServicePort), versionError));
    }

    link.Connect(host);
    QString linkError;
    const QMetaObject::Connection linkFailed =
        QObject::connect(&link, &GatewayLink::errorOccurred, &link,
                         [&](const QString &description) { linkError = description; });
    // Ends on connection, on the first error description, or at the time-out.
    co_await Until([&] { return link.IsConnected() || !linkError.isEmpty(); }, timeout)
        .On(&link, &GatewayLink::stateChanged);
    const bool linked = link.IsConnected();
    QObject::disconnect(linkFailed);
    if (!linked) {
        link.Close();
        co_return Unreachable(QStringLiteral("Cannot connect to %1 on port %2: %3.")
                                  .arg(host, QString::number(GatewayPort),
                                       linkError.isEmpty()
                                           ? QStringLiteral("no answer within %1 ms").arg(timeout)
                                           : linkError));
    }
    SnapshotResult r = co_await Upload(session, host, options);
    // A failed upload closes the link; a successful one leaves it open.
    if (!r.Ok()) link.Close();
    co_return r;
}

Task<SnapshotResult> SnapshotOpenLinkAsync(GatewaySession &session, SnapshotOptions options) {
    if (!session.Link().IsConnected())
        co_return Unreachable(QStringLiteral("The gateway link is not connected."));
    // The guard is only created once the link is known to be open, so the early return changes
    // nothing.
    const ModelGuard guard(session.Model());
    SnapshotResult r = co_await Upload(session, session.Model().Project->GatewayAddress, options);
    co_return r;
}

// Runs the asynchronous version to completion on the program's session.
SnapshotResult ConnectAndSnapshot(const QString &host, const SnapshotOptions &options) {
    return RunSync(ConnectAndSnapshotAsync(GatewaySession::Program(), host, options));
}

SnapshotResult SnapshotOpenLink(const SnapshotOptions &options) {
    return RunSync(SnapshotOpenLinkAsync(GatewaySession::Program(), options));
}

void AdoptSnapshot(const Snapshot &s) {
    Project = s.Config;
    // A snapshot without an image leaves Gateway as it is.
    if (s.Image) Gateway = *s.Image;
    Link.ModuleStatus = s.ModuleStatus;
    Link.NetworkRunning = s.NetworkRunning;
    // A module status of 0 is taken as healthy.
    Link.ModuleHealthy = s.ModuleStatus == 0;
}
