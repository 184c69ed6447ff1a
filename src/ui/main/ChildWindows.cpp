#include "ui/main/ChildWindows.h"

#include "platform/HandlerStack.h"

#include "ui/check/frmCheckConfig.h"
#include "ui/commission/frmCompare.h"
#include "ui/device/frmDeviceConf.h"
#include "ui/eeprom/frmImpExpEEP.h"
#include "ui/main/frmAbout.h"
#include "ui/main/frmAddressTable.h"
#include "ui/main/frmConnect.h"
#include "ui/main/frmDeviceTable.h"
#include "ui/main/frmInsertDevice.h"
#include "ui/main/frmNETGW_DNM.h"
#include "ui/main/frmStatusTable.h"
#include "ui/memory/frmInternalMem.h"
#include "ui/monitor/frmSetAndGetMBVal.h"
#include "ui/settings/frmBusParameters.h"
#include "ui/settings/frmMasterSetting.h"

#include <QEvent>
#include <QWidget>

const QStringList &ChildWindowNames() {
    static const QStringList names = {"frmAbout",          "frmAddressTable", "frmBusParameters",
                                      "frmCheckConfig",    "frmCompare",      "frmConnect",
                                      "frmDeviceConf",     "frmDeviceTable",  "frmImpExpEEP",
                                      "frmInsertDevice",   "frmInternalMem",  "frmMasterSetting",
                                      "frmSetAndGetMBVal", "frmStatusTable"};
    return names;
}

const QStringList &ClosableChildWindowNames() {
    static const QStringList names = {"frmAbout",         "frmAddressTable",   "frmBusParameters",
                                      "frmCheckConfig",   "frmConnect",        "frmDeviceConf",
                                      "frmDeviceTable",   "frmInsertDevice",   "frmInternalMem",
                                      "frmMasterSetting", "frmSetAndGetMBVal", "frmStatusTable"};
    return names;
}

namespace {
template <class Window> ChildWindowFactory Factory() {
    return [](frmNETGW_DNM *m) -> QWidget * { return new Window(m); };
}
} // namespace

void InstallChildWindows(frmNETGW_DNM &main) {
    // One line per window.
    main.RegisterChildWindow("frmConnect", Factory<frmConnect>());
    main.RegisterChildWindow("frmInternalMem", Factory<frmInternalMem>());
    main.RegisterChildWindow("frmSetAndGetMBVal", Factory<frmSetAndGetMBVal>());
    main.RegisterChildWindow("frmBusParameters", Factory<frmBusParameters>());
    main.RegisterChildWindow("frmMasterSetting", Factory<frmMasterSetting>());
    main.RegisterChildWindow("frmDeviceTable", Factory<frmDeviceTable>());
    main.RegisterChildWindow("frmAddressTable", Factory<frmAddressTable>());
    main.RegisterChildWindow("frmStatusTable", Factory<frmStatusTable>());
    main.RegisterChildWindow("frmAbout", Factory<frmAbout>());
    main.RegisterChildWindow("frmImpExpEEP", Factory<frmImpExpEEP>());
    main.RegisterChildWindow("frmInsertDevice", Factory<frmInsertDevice>());
    main.RegisterChildWindow("frmDeviceConf", frmDeviceConf::Create);
    main.RegisterChildWindow("frmCompare", frmCompare::Create);
    main.RegisterChildWindow("frmCheckConfig", Factory<frmCheckConfig>());
}

ChildWindows::ChildWindows(QWidget *owner, frmNETGW_DNM *main) : owner(owner), main(main) {}

void ChildWindows::Register(const QString &name, ChildWindowFactory factory) {
    entries[name].Factory = std::move(factory);
}

bool ChildWindows::IsRegistered(const QString &name) const {
    auto it = entries.constFind(name);
    return it != entries.constEnd() && it->Factory;
}

QWidget *ChildWindows::Show(const QString &name, bool disableOwner) {
    auto it = entries.find(name);
    if (it == entries.end() || !it->Factory) return nullptr;

    // Disabled before the window is built: its construction may already
    // wait on the gateway while events run.
    const bool wasEnabled = owner->isEnabled();
    if (disableOwner) owner->setEnabled(false);

    QWidget *w = it->Window;
    if (!w) {
        w = it->Factory(main);
        // The factory may have run events; the table may have changed.
        it = entries.find(name);
        if (!w || it == entries.end()) {
            if (disableOwner && wasEnabled) UpdateOwnerEnabled();
            return nullptr;
        }
        // Owned by the main window so nothing outlives it, but always a
        // window of its own.
        if (w->parentWidget() != owner || !w->isWindow())
            w->setParent(owner, w->windowFlags() | Qt::Window);
        // Deleted by this table once it is safe (see eventFilter), not by
        // the close itself, which may come while a handler of it waits.
        w->setAttribute(Qt::WA_DeleteOnClose, false);
        w->installEventFilter(this);
        connect(w, &QObject::destroyed, this, [this](QObject *o) { Forget(o); });
        it->Window = w;
        it->Raw = w;
        it->DisablesOwner = false;
    }
    it->DisablesOwner = it->DisablesOwner || disableOwner;
    // A disabled parent disables its child windows too; the dialog itself
    // must stay usable.
    w->setEnabled(true);
    // A newly shown window comes up on top; one already open is brought there.
    if (w->isVisible()) w->raise();
    w->show();
    w->activateWindow();
    return w;
}

void ChildWindows::Close(const QString &name) {
    auto it = entries.constFind(name);
    if (it == entries.constEnd() || !it->Window) return;
    QPointer<QWidget> w = it->Window;
    // Closing by the program is final, even for a window that stays until
    // its own exchange has ended: from here on what it asks is cancelled.
    HandlerStack::MarkClosing(w);
    if (w) w->close();
}

QWidget *ChildWindows::Window(const QString &name) const {
    auto it = entries.constFind(name);
    return it == entries.constEnd() ? nullptr : it->Window.data();
}

bool ChildWindows::eventFilter(QObject *watched, QEvent *event) {
    // A child that is hidden by the program (closed, accepted, rejected) is
    // gone for the user; a spontaneous hide is only minimising.
    if (event->type() == QEvent::Hide && !event->spontaneous()) {
        Forget(watched);
        // Its handlers may still be on the stack below a prompt or a wait:
        // they return into a window that knows it is closed, and it goes
        // only once they have.
        HandlerStack::MarkClosing(watched);
        HandlerStack::DeleteWhenUnwound(watched);
    }
    return QObject::eventFilter(watched, event);
}

void ChildWindows::Forget(QObject *window) {
    for (auto it = entries.begin(); it != entries.end(); ++it) {
        if (it->Raw != window) continue;
        const bool wasDisabling = it->DisablesOwner;
        window->removeEventFilter(this);
        it->Window = nullptr;
        it->Raw = nullptr;
        it->DisablesOwner = false;
        if (wasDisabling) UpdateOwnerEnabled();
        emit Closed(it.key());
        return;
    }
}

void ChildWindows::UpdateOwnerEnabled() {
    for (const Entry &e : std::as_const(entries))
        if (e.Window && e.DisablesOwner) return;
    if (!owner->isEnabled()) {
        owner->setEnabled(true);
        owner->activateWindow();
    }
}
