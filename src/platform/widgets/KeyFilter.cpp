#include "platform/widgets/KeyFilter.h"

#include "platform/Prompt.h"

#include <QKeyEvent>
#include <QLineEdit>
#include <QRegularExpression>
#include <QRegularExpressionValidator>

KeyFilter::KeyFilter(const QString &allowed, QObject *parent) : QObject(parent), allowed(allowed) {}

KeyFilter *KeyFilter::Digits(QLineEdit *edit, const QString &extra) {
    auto *f = new KeyFilter("0123456789" + extra, edit);
    edit->installEventFilter(f);
    // Pasted text bypasses key presses; the validator keeps it to the same set.
    const QString set = QRegularExpression::escape("0123456789" + extra);
    edit->setValidator(new QRegularExpressionValidator(QRegularExpression("[" + set + "]*"), edit));
    return f;
}

bool KeyFilter::Refuses(const QKeyEvent *key) const {
    switch (key->key()) {
    case Qt::Key_Backspace:
    case Qt::Key_Return:
    case Qt::Key_Enter:
    // Moving the focus on and deleting forward type no character.
    case Qt::Key_Tab:
    case Qt::Key_Backtab:
    case Qt::Key_Delete:
        return false;
    default:
        break;
    }
    // Navigation, function and modifier keys type nothing.
    const QString text = key->text();
    if (text.isEmpty()) return false;
    // Escape and the control characters (Ctrl+V, Ctrl+Z, ...) are typed
    // characters too: refused like any other. So is an allowed character
    // with Ctrl, Alt or Meta held, which a shortcut would otherwise take.
    const bool command =
        key->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier);
    return command || text.size() != 1 || !allowed.contains(text[0]);
}

bool KeyFilter::eventFilter(QObject *watched, QEvent *event) {
    if (event->type() != QEvent::KeyPress) return QObject::eventFilter(watched, event);
    if (!Refuses(static_cast<QKeyEvent *>(event))) return false;
    UserPrompt().Beep();
    return true;
}
