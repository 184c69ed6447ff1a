#include "commission/Snapshot.h"

#include "link/GatewayLink.h"
#include "link/LinkState.h"
#include "link/Upload.h"
#include "link/VersionLink.h"
#include "platform/Clock.h"

namespace {

// The model as it was before a snapshot's upload wrote into it; put back
// whatever happens.
class ModelGuard {
public:
    ModelGuard()
        : project(std::make_unique<ProjectConfig>(Project)),
          image(std::make_unique<GatewayImage>(Gateway)), moduleStatus(Link.ModuleStatus),
          networkRunning(Link.NetworkRunning), moduleHealthy(Link.ModuleHealthy) {}
    ~ModelGuard() {
        Project = *project;
        Gateway = *image;
        Link.ModuleStatus = moduleStatus;
        Link.NetworkRunning = networkRunning;
        Link.ModuleHealthy = moduleHealthy;
    }
    ModelGuard(const ModelGuard &) = delete;
    ModelGuard &operator=(const ModelGuard &) = delete;

private:
    std::unique_ptr<ProjectConfig> project;
    std::unique_ptr<GatewayImage> image;
    int16_t moduleStatus;
    bool networkRunning;
    bool moduleHealthy;
};

// A clean image for the upload to fill: nothing left over from earlier.
void ClearImage() {
    Gateway = GatewayImage{};
    for (uint8_t &alloc : Gateway.GatewayAllocChoice)
        alloc = EmptyMacId;
    Link.NetworkRunning = false;
    Link.ModuleStatus = 0;
}

SnapshotResult Upload(const QString &address, const SnapshotOptions &options) {
    ClearImage();
    int done = 0, maximum = 150;
    UploadCallbacks cb;
    cb.Advance = [&] {
        if (options.Progress) options.Progress(++done, maximum);
    };
    cb.SetMaximum = [&](int m) { maximum = m; };
    const UploadOutcome outcome = RunUploadSteps(TheLink(), cb);
    if (outcome.Ok && options.Progress) options.Progress(maximum, maximum);
    SnapshotResult r;
    if (!outcome.Ok) {
        r.Result = SnapshotResult::Status::Failed;
        r.Message = TheLink().IsConnected()
                        ? outcome.Description
                        : QStringLiteral("The connection to the gateway was closed during the "
                                         "upload. ") +
                              outcome.Description;
        return r;
    }

    // What going online puts into the model (the reply handler has written
    // the settings into Project, the rest into the image).
    Snapshot s;
    ProjectConfig &c = s.Config;
    c.GatewayAddress = address.trimmed();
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
    auto image = std::make_shared<GatewayImage>(Gateway);
    int row = 0;
    ApplyUploadedDevices(*image, c, [&](uint8_t mac) {
        // The diagram's default name of the row it would take.
        c.Devices[mac].Description = QStringLiteral("DEVICE %1").arg(++row);
    });
    ApplyUploadedMemCmds(*image, c);
    s.Image = std::move(image);
    s.ModuleStatus = Link.ModuleStatus;
    s.NetworkRunning = Link.NetworkRunning;
    r.Result = SnapshotResult::Status::Ok;
    r.Data = std::move(s);
    return r;
}

SnapshotResult Unreachable(const QString &message) {
    SnapshotResult r;
    r.Result = SnapshotResult::Status::Unreachable;
    r.Message = message;
    return r;
}

} // namespace

SnapshotResult ConnectAndSnapshot(const QString &host, const SnapshotOptions &options) {
    const ModelGuard guard;
    VersionLink &versions = TheVersionLink();
    GatewayLink &link = TheLink();
    const int timeout = options.ConnectTimeoutMs;

    // The version texts of this gateway, not those of an earlier one.
    Project.OsVersion.clear();
    Project.TunComLibVersion.clear();
    Project.TcpipLibVersion.clear();
    Project.Cpu52elLibVersion.clear();
    versions.VersionsRead = false;
    bool reached = false;
    const QMetaObject::Connection watch = QObject::connect(
        &versions.Socket(), &QTcpSocket::connected, &versions, [&] { reached = true; });
    versions.ConnectTo(host);
    const bool versionsRead =
        WaitUntil([&] { return versions.IsConnected() && versions.VersionsRead; }, timeout);
    QObject::disconnect(watch);
    // Still trying when the time ran out: nothing answered at that address.
    const QString versionError = versions.Socket().state() == QAbstractSocket::UnconnectedState
                                     ? versions.Socket().errorString()
                                     : QStringLiteral("no answer within %1 ms").arg(timeout);
    versions.Close();
    if (!versionsRead) {
        link.Close();
        return Unreachable(
            reached ? QStringLiteral("%1 did not send its version texts on port "
                                     "%2 within %3 ms.")
                          .arg(host, QString::number(VersionServicePort), QString::number(timeout))
                    : QStringLiteral("Cannot connect to %1 on port %2: %3.")
                          .arg(host, QString::number(VersionServicePort), versionError));
    }

    link.Connect(host);
    QString linkError;
    const QMetaObject::Connection failed =
        QObject::connect(&link, &GatewayLink::errorOccurred, &link,
                         [&](const QString &description) { linkError = description; });
    const bool linked =
        WaitUntil([&] { return link.IsConnected() || !linkError.isEmpty(); }, timeout) &&
        link.IsConnected();
    QObject::disconnect(failed);
    if (!linked) {
        link.Close();
        return Unreachable(QStringLiteral("Cannot connect to %1 on port %2: %3.")
                               .arg(host, QString::number(GatewayPort),
                                    linkError.isEmpty()
                                        ? QStringLiteral("no answer within %1 ms").arg(timeout)
                                        : linkError));
    }
    SnapshotResult r = Upload(host, options);
    if (!r.Ok()) link.Close();
    return r;
}

SnapshotResult SnapshotOpenLink(const SnapshotOptions &options) {
    if (!TheLink().IsConnected())
        return Unreachable(QStringLiteral("The gateway link is not connected."));
    const ModelGuard guard;
    return Upload(Project.GatewayAddress, options);
}

void AdoptSnapshot(const Snapshot &s) {
    Project = s.Config;
    if (s.Image) Gateway = *s.Image;
    Link.ModuleStatus = s.ModuleStatus;
    Link.NetworkRunning = s.NetworkRunning;
    Link.ModuleHealthy = s.ModuleStatus == 0;
}
