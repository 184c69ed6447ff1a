/*
 * A DiagramHost for tests that turns every callback into a string appended to calls, with the
 * argument included for the two scroll calls. A test can then compare the whole sequence against
 * an expected list. The three context-menu callbacks log their name and then run duringMenu, if it
 * is set, before returning. DiagramScrollBar returns whatever the test stored in scrollBar, which
 * is null unless set.
 */
#pragma once
// Records what the diagram asks of its window, in call order.

#include "ui/main/DiagramHost.h"

#include <QStringList>
#include <functional>

class FakeDiagramHost : public DiagramHost {
public:
    // Tests usually clear this after drawing, so that only the calls their own action causes are
    // compared.
    QStringList calls;
    const QScrollBar *scrollBar = nullptr;
    // Runs while a context menu is "open", as a real menu's event loop would.
    std::function<void()> duringMenu;

    void EnableMasterCommands() override { calls << "EnableMasterCommands"; }
    void DisableMasterCommands() override { calls << "DisableMasterCommands"; }
    void EnableDeviceCommands() override { calls << "EnableDeviceCommands"; }
    void DisableDeviceCommands() override { calls << "DisableDeviceCommands"; }
    void EnableInsertCommand() override { calls << "EnableInsertCommand"; }
    void EnableMasterCommandsOffline() override { calls << "EnableMasterCommandsOffline"; }
    void DisableMasterCommandsOffline() override { calls << "DisableMasterCommandsOffline"; }
    void EnableDeviceCommandsOffline() override { calls << "EnableDeviceCommandsOffline"; }
    void DisableDeviceCommandsOffline() override { calls << "DisableDeviceCommandsOffline"; }
    void ShowMasterContextMenu() override { Menu("ShowMasterContextMenu"); }
    void ShowDeviceContextMenu() override { Menu("ShowDeviceContextMenu"); }
    void ShowFrameContextMenu() override { Menu("ShowFrameContextMenu"); }
    void OpenBusParameters() override { calls << "OpenBusParameters"; }
    void OpenDeviceConfiguration() override { calls << "OpenDeviceConfiguration"; }
    // The argument is part of the entry, so 5 rows give "ShowScrollBar(500)" and a different
    // maximum fails the comparison.
    void ShowScrollBar(int maximum) override { calls << QString("ShowScrollBar(%1)").arg(maximum); }
    void HideScrollBar() override { calls << "HideScrollBar"; }
    void SetScrollValue(int value) override { calls << QString("SetScrollValue(%1)").arg(value); }
    const QScrollBar *DiagramScrollBar() const override { return scrollBar; }

private:
    // The menu name is logged before the callback runs, so it comes before any calls the
    // callback's diagram changes produce.
    void Menu(const char *name) {
        calls << name;
        if (duringMenu) duringMenu();
    }
};
