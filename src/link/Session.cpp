/*
 * GatewaySession bundles the gateway link, the version link and the model they read into. A
 * session made with the public constructor owns all of these and keeps them silent: no traffic
 * records and no message boxes. Program() builds one shared session that only borrows the
 * program-wide links and global model.
 */
#include "link/Session.h"

#include "model/ProjectConfig.h"

#include <QCoreApplication>
#include <QPointer>

GatewaySession::GatewaySession(QObject *parent)
    : QObject(parent), ownState(std::make_unique<LinkState>()),
      ownProject(std::make_unique<ProjectConfig>()), ownImage(std::make_unique<GatewayImage>()),
      link(new GatewayLink(this)),
      versions(new VersionLink(this)), model{ownState.get(), ownProject.get(), ownImage.get()} {
    // The model points into the unique_ptrs set up above, so those are built first by member
    // order. Passing nullptr for traffic keeps this session out of TheTraffic.
    link->SetModel(model);
    link->SetTraffic(nullptr);
    link->SetReportErrors(false);
    versions->SetTarget(ownProject.get());
    versions->SetTraffic(nullptr);
    versions->SetReportErrors(false);
}

GatewaySession::GatewaySession(GatewayLink &link, VersionLink &versions, QObject *parent)
    : QObject(parent), link(&link), versions(&versions), model(GlobalModel()) {}

// Its own links go before the model they read into.
GatewaySession::~GatewaySession() {
    // Only a self-made session owns its links; Program()'s session must not delete the
    // program-wide ones. The links are children of this object, but ~QObject would free them only
    // after the unique_ptr members are already gone.
    if (!ownState) return;
    delete link;
    delete versions;
}

GatewaySession &GatewaySession::Program() {
    // A QPointer so that a destroyed session is rebuilt on the next call rather than left
    // dangling. The parent is the application object, which deletes it.
    static QPointer<GatewaySession> program;
    if (!program) {
        program = new GatewaySession(TheLink(), TheVersionLink(), QCoreApplication::instance());
    }
    return *program;
}
