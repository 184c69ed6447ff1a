#pragma once
// Text boxes for numbers accept only their allowed characters, Backspace and
// Enter; any other typed character is discarded with a beep.

#include <QObject>
#include <QString>

class QLineEdit;

class KeyFilter : public QObject {
    Q_OBJECT
public:
    // allowed: the printable characters let through besides Backspace and Enter.
    KeyFilter(const QString &allowed, QObject *parent);

    // Installs a filter for the digits (plus extra) on edit.
    static KeyFilter *Digits(QLineEdit *edit, const QString &extra = {});

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QString allowed;
};
