#pragma once
// Text boxes for numbers accept only their allowed characters, Backspace and
// Enter; any other typed character, control characters included, is
// discarded with a beep. Keys that type nothing (the arrows, Home, End,
// Delete, Tab) keep their usual meaning.

#include <QObject>
#include <QString>

class QKeyEvent;
class QLineEdit;

class KeyFilter : public QObject {
    Q_OBJECT
public:
    // allowed: the printable characters let through besides Backspace and Enter.
    KeyFilter(const QString &allowed, QObject *parent);

    // Installs a filter for the digits (plus extra) on edit.
    static KeyFilter *Digits(QLineEdit *edit, const QString &extra = {});

    // Whether the key is discarded (with a beep).
    bool Refuses(const QKeyEvent *key) const;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QString allowed;
};
