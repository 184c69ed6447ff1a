#pragma once
// What the network diagram asks of the window that hosts it: the command
// enabling operations, the context menus, the dialogs opened by a
// double-click and the scroll bar.

class QScrollBar;

class DiagramHost {
public:
    virtual ~DiagramHost() = default;

    virtual void EnableMasterCommands() = 0;
    virtual void DisableMasterCommands() = 0;
    virtual void EnableDeviceCommands() = 0;
    virtual void DisableDeviceCommands() = 0;
    virtual void EnableInsertCommand() = 0;
    virtual void EnableMasterCommandsOffline() = 0;
    virtual void DisableMasterCommandsOffline() = 0;
    virtual void EnableDeviceCommandsOffline() = 0;
    virtual void DisableDeviceCommandsOffline() = 0;

    // Pop-up menus at the cursor.
    virtual void ShowMasterContextMenu() = 0;
    virtual void ShowDeviceContextMenu() = 0;
    virtual void ShowFrameContextMenu() = 0;

    // Double-click targets.
    virtual void OpenBusParameters() = 0;
    virtual void OpenDeviceConfiguration() = 0;

    // The diagram's vertical scroll bar VScroll1 (one step of 100 = one row).
    virtual void ShowScrollBar(int maximum) = 0;
    virtual void HideScrollBar() = 0;
    // Puts VScroll1 at value; its change handler scrolls the rows to match.
    virtual void SetScrollValue(int value) = 0;
    // VScroll1 itself, for the mouse wheel over the diagram.
    virtual const QScrollBar *DiagramScrollBar() const = 0;
};
