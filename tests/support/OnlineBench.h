#pragma once
// The main window, a scripted prompt and a gateway simulator on a loopback
// address of the test's own, connected through the Connect dialog as a user
// does. Tests that use it link gxsim.

#include "GatewaySimulator.h"
#include "TestSupport.h"
#include "link/GatewayLink.h"
#include "link/VersionLink.h"
#include "model/ProjectConfig.h"
#include "platform/Clock.h"
#include "ui/main/frmConnect.h"
#include "ui/main/frmNETGW_DNM.h"

#include <QAction>
#include <QLineEdit>
#include <QTimer>
#include <QtTest>
#include <memory>

struct OnlineBench {
    explicit OnlineBench(const QString &address,
                         const gxsim::GatewayState &state = gxsim::GatewayState::demo())
        : address(address) {
        sim.setState(state);
        sim.setResetDelay(500);
        if (!sim.start(QHostAddress(address)))
            qFatal("simulator: %s", qPrintable(sim.errorString()));
        window = std::make_unique<frmNETGW_DNM>();
        window->show();
    }
    ~OnlineBench() {
        window.reset();
        TheLink().Close();
        TheVersionLink().Close();
    }

    frmConnect *Dialog() { return qobject_cast<frmConnect *>(window->ChildWindow("frmConnect")); }

    // Connect... through the dialog, as the user does.
    void Connect(const QString &timeout = "5000") {
        window->Menu_Connect_Click();
        frmConnect *dlg = Dialog();
        QVERIFY(dlg);
        dlg->Text1->setText(address);
        dlg->Text3->setText(timeout);
        dlg->Command1_Click();
        // The progress display hands over to the poller a tick after the upload.
        if (Diagram.OnlineMode)
            QVERIFY(WaitUntil([this] { return !window->Timer1()->isActive(); }, 2000));
        // Gone, as the user sees it: handlers the test calls itself next are
        // not taken for the closed dialog's.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    bool Enabled(const char *item) const { return window->MenuItem(item)->isEnabled(); }
    QStringList Messages() const { return ps.prompt.Messages(); }

    PromptScope ps;
    QString address;
    gxsim::GatewaySimulator sim;
    std::unique_ptr<frmNETGW_DNM> window;
};
