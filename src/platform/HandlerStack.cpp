#include "platform/HandlerStack.h"

#include <QCoreApplication>
#include <QEvent>
#include <QList>
#include <QVariant>
#include <utility>
#include <vector>

namespace HandlerStack {
namespace {

constexpr char ClosingProperty[] = "gxClosing";

// What is known of the handler running at one level.
struct LevelState {
    QPointer<QObject> window;
    bool known = false;
};

struct Stack {
    // levels[n] is the handler at depth n; the last one runs now.
    std::vector<LevelState> levels{LevelState{}};
    std::vector<Level *> open; // outermost first
    QList<QPointer<QObject>> doomed;
    QObject *(*frontFinder)() = nullptr;
};

Stack &S() {
    static Stack s;
    return s;
}

QObject *WidgetOf(QObject *o) {
    while (o && !o->isWidgetType())
        o = o->parent();
    return o;
}

bool IsWithin(const QObject *o, const QObject *window) {
    for (; o; o = o->parent())
        if (o == window) return true;
    return false;
}

// Events that the event loop hands out: each starts a handler. Events a
// handler sends on its own (a close, a focus change, a repaint) belong to
// the handler that sends them.
bool StartsHandler(const QObject *receiver, const QEvent *e) {
    // A window-system event reaches the platform window first and the
    // widget right after; the widget tells whose handler it is.
    if (receiver->isWindowType()) return false;
    switch (e->type()) {
    case QEvent::Timer:
    case QEvent::MetaCall:
    case QEvent::SockAct:
    case QEvent::SockClose:
        return true;
    default:
        return e->spontaneous();
    }
}

class Tracker : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject *receiver, QEvent *e) override {
        if (StartsHandler(receiver, e)) {
            S().levels.back() = {WidgetOf(receiver), true};
        }
        return false;
    }
};

void InstallTracker() {
    QCoreApplication *app = QCoreApplication::instance();
    app->installEventFilter(new Tracker(app));
}

} // namespace

Q_COREAPP_STARTUP_FUNCTION(InstallTracker)

Level::Level() : owner(CurrentWindow()) {
    Stack &s = S();
    s.open.push_back(this);
    s.levels.push_back({});
}

Level::~Level() {
    Stack &s = S();
    s.levels.pop_back();
    Q_ASSERT(!s.open.empty() && s.open.back() == this);
    s.open.pop_back();
    // The handler that entered this loop goes on, as its window's.
    s.levels.back() = {owner, true};
    if (!s.open.empty()) return;
    const QList<QPointer<QObject>> doomed = std::exchange(s.doomed, {});
    for (const QPointer<QObject> &o : doomed)
        if (o) o->deleteLater();
}

QObject *Level::Owner() const {
    return owner;
}

void Level::SetCancel(std::function<void()> c) {
    cancel = std::move(c);
}

int Depth() {
    return int(S().open.size());
}

QObject *CurrentWindow() {
    Stack &s = S();
    const LevelState &now = s.levels.back();
    if (now.known && now.window) return now.window;
    // A handler of no window (a socket's, a timer of its own) runs for the
    // handler that waits below it, and at the application's own level for
    // the window in front.
    for (auto it = s.open.rbegin(); it != s.open.rend(); ++it)
        if (QObject *o = (*it)->Owner()) return o;
    return s.frontFinder ? s.frontFinder() : nullptr;
}

WindowScope::WindowScope(QObject *window) {
    LevelState &now = S().levels.back();
    savedWindow = now.window;
    savedKnown = now.known;
    now = {window, true};
}

WindowScope::~WindowScope() {
    S().levels.back() = {savedWindow, savedKnown};
}

void MarkClosing(QObject *window) {
    if (!window || window->property(ClosingProperty).toBool()) return;
    window->setProperty(ClosingProperty, true);
    // Cancelling only asks the loops to end; they return as the stack
    // unwinds, so none can go away while this runs.
    std::vector<std::function<void()>> cancels;
    for (Level *l : S().open)
        if (l->cancel && IsWithin(l->owner, window)) cancels.push_back(l->cancel);
    for (const auto &c : cancels)
        c();
}

bool IsClosing(const QObject *o) {
    for (; o; o = o->parent())
        if (o->property(ClosingProperty).toBool()) return true;
    return false;
}

void DeleteWhenUnwound(QObject *o) {
    if (!o) return;
    Stack &s = S();
    // Posted now, the deletion could run when an inner loop returns, with a
    // handler of o still below it.
    if (s.open.empty())
        o->deleteLater();
    else
        s.doomed.append(o);
}

void SetFrontWindowFinder(QObject *(*finder)()) {
    S().frontFinder = finder;
}

} // namespace HandlerStack
