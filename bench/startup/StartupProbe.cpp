// Linked into the start-up benchmark's children, beside their own main():
// reports on stdout the moment the first main window has been painted, and
// ends the process there. Nothing in the program it is linked with changes;
// it hooks in from QCoreApplication's constructor.

#include <QCoreApplication>
#include <QEvent>
#include <QMainWindow>
#include <QTimer>
#include <cstdio>
#include <ctime>
#include <unistd.h>

namespace {

long long MonotonicNs() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return ts.tv_sec * 1000000000LL + ts.tv_nsec;
}

class FirstPaint : public QObject {
public:
    bool eventFilter(QObject *watched, QEvent *event) override {
        if (!seen && event->type() == QEvent::Paint && watched->isWidgetType() &&
            static_cast<QWidget *>(watched)->isWindow() && qobject_cast<QMainWindow *>(watched)) {
            seen = true;
            // The window's own paint comes first; its children, and the copy
            // to the screen, follow in the same pass. Report once it is done.
            QTimer::singleShot(0, [] {
                std::printf("first-paint %lld\n", MonotonicNs());
                std::fflush(stdout);
                // What the program does after being seen is not measured.
                _exit(0);
            });
        }
        return false;
    }

private:
    bool seen = false;
};

void Install() {
    QCoreApplication::instance()->installEventFilter(new FirstPaint);
}

} // namespace

Q_COREAPP_STARTUP_FUNCTION(Install)
