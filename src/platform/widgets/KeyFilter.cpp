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

bool KeyFilter::eventFilter(QObject *watched, QEvent *event) {
    if (event->type() != QEvent::KeyPress) return QObject::eventFilter(watched, event);
    auto *key = static_cast<QKeyEvent *>(event);
    switch (key->key()) {
    case Qt::Key_Backspace:
    case Qt::Key_Return:
    case Qt::Key_Enter:
        return false;
    default:
        break;
    }
    const QString text = key->text();
    // Navigation and editing keys carry no text and are not typed characters.
    if (text.isEmpty() || !text[0].isPrint()) return false;
    if (text.size() == 1 && allowed.contains(text[0])) return false;
    UserPrompt().Beep();
    return true;
}
