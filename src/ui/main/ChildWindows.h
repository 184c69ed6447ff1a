#pragma once
// The main window's child windows: created on demand by name, at most one of
// each, destroyed once closed and no handler of theirs is left running. A
// child opened as a dialog keeps the main window disabled until the last
// such child has closed, which makes it modal without a nested event loop.

#include <QHash>
#include <QObject>
#include <QPointer>
#include <QStringList>
#include <functional>

class QWidget;
class frmNETGW_DNM;

// Builds a child window. The window may be parented to the main window or
// not; it is made a top-level window and deleted after it closes, once no
// handler of it is left on the stack.
using ChildWindowFactory = std::function<QWidget *(frmNETGW_DNM *)>;

// The child windows.
const QStringList &ChildWindowNames();
// The windows CloseChildWindows closes, in its order: all but the EEPROM
// copy and Compare windows, which must survive a disconnect.
const QStringList &ClosableChildWindowNames();

// A window that, asked to close while its work runs, stops that work and
// closes by itself once it has unwound.
class ClosesWhenStopped {
public:
    virtual ~ClosesWhenStopped() = default;
    // A close was asked for and will happen without asking anything more.
    virtual bool ClosePending() const = 0;
};

// Registers the factory of every child window this program has. Each
// window's module adds its line here; the main window calls it once.
void InstallChildWindows(frmNETGW_DNM &main);

class ChildWindows : public QObject {
    Q_OBJECT
public:
    explicit ChildWindows(QWidget *owner, frmNETGW_DNM *main);

    // Replaces any earlier factory of that name.
    void Register(const QString &name, ChildWindowFactory factory);
    bool IsRegistered(const QString &name) const;

    // Shows the window, creating it first if it is not open. With
    // disableOwner the owner stays disabled until the window closes. Returns
    // the window, or nullptr (owner left as it was) when none can be made.
    QWidget *Show(const QString &name, bool disableOwner);
    // Closes the window if it is open. Its open prompts end as cancelled, and
    // it asks nothing more, even when it stays to finish an exchange.
    void Close(const QString &name);
    // The open window of that name, or nullptr.
    QWidget *Window(const QString &name) const;

signals:
    // A window has closed (or been hidden by the program) and is gone.
    void Closed(const QString &name);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    struct Entry {
        ChildWindowFactory Factory;
        QPointer<QWidget> Window;
        QObject *Raw = nullptr; // identity after the QPointer has cleared
        bool DisablesOwner = false;
    };

    void Forget(QObject *window);
    void UpdateOwnerEnabled();

    QWidget *owner;
    frmNETGW_DNM *main;
    QHash<QString, Entry> entries;
};
