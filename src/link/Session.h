#pragma once
// One gateway's session for the engine: its own gateway link, version link
// and model (link state, configuration, image), so that many run side by
// side in one event loop, each with its one request in flight. The
// program's session is the windows' link and the global model.

#include "link/GatewayLink.h"
#include "link/LinkState.h"
#include "link/VersionLink.h"

#include <QObject>
#include <memory>

class GatewaySession : public QObject {
    Q_OBJECT
public:
    // A session of its own: nothing in the traffic view, and no message
    // boxes; its results say what went wrong.
    explicit GatewaySession(QObject *parent = nullptr);
    ~GatewaySession() override;

    // The windows' session: TheLink(), TheVersionLink() and the globals.
    static GatewaySession &Program();

    GatewayLink &Link() { return *link; }
    VersionLink &Versions() { return *versions; }
    const LinkModel &Model() const { return model; }

private:
    GatewaySession(GatewayLink &link, VersionLink &versions, QObject *parent);

    std::unique_ptr<LinkState> ownState;
    std::unique_ptr<ProjectConfig> ownProject;
    std::unique_ptr<GatewayImage> ownImage;
    GatewayLink *link;
    VersionLink *versions;
    LinkModel model;
};
