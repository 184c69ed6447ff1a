#pragma once
// Handlers nest. A wait or a prompt runs the event loop, and the handlers it
// runs may close the very window whose handler is waiting below them: a lost
// link closes every window that works on the gateway. This module keeps count
// of those nested loops and of the window each level's handler belongs to, so
// that a closing window's prompts end as cancelled, and so that a closed
// window lives on, hidden, until no handler of it can be on the stack.

#include <QObject>
#include <QPointer>
#include <functional>

namespace HandlerStack {

// One nested event loop: a wait or a prompt. Handlers that run inside it sit
// one level deeper; when it ends, the handler that entered it goes on as the
// same window's.
class Level {
public:
    Level();
    ~Level();
    Level(const Level &) = delete;
    Level &operator=(const Level &) = delete;

    // The window whose handler entered this loop, or nullptr when unknown.
    QObject *Owner() const;
    // For a prompt: how to end it as cancelled should its window close.
    void SetCancel(std::function<void()> cancel);

private:
    friend void MarkClosing(QObject *window);
    QPointer<QObject> owner;
    std::function<void()> cancel;
};

// Nested loops running now; 0 in the application's own event loop.
int Depth();

// The window (a widget, or one of its children) whose handler runs now, or
// nullptr when that cannot be told.
QObject *CurrentWindow();

// Whatever runs in this scope is the window's, whatever event started it:
// for handlers of one window that run on another's event.
class WindowScope {
public:
    explicit WindowScope(QObject *window);
    ~WindowScope();
    WindowScope(const WindowScope &) = delete;
    WindowScope &operator=(const WindowScope &) = delete;

private:
    QPointer<QObject> savedWindow;
    bool savedKnown;
};

// The window is closing: the prompts it has open end as cancelled, and any
// it asks for later are answered as cancelled without showing.
void MarkClosing(QObject *window);
// o, or a window o belongs to, is closing.
bool IsClosing(const QObject *o);
// For a handler that goes on after a wait or a prompt: its window (held by a
// QPointer) is gone or closing, so there is nothing more for it to do.
inline bool IsGone(const QObject *window) {
    return !window || IsClosing(window);
}

// Deletes o once the event loop is back at the application's own level, so
// no handler of it is left to return into a deleted object.
void DeleteWhenUnwound(QObject *o);

// Tells which window is in front, for a handler started at the
// application's own level. Installed by the window system's prompt layer.
void SetFrontWindowFinder(QObject *(*finder)());

} // namespace HandlerStack
