#pragma once
// The Insert Device dialog: adds one DeviceNet slave to the running gateway
// and, once the gateway has acknowledged it, appends its row to the diagram.

#include <QWidget>
#include <cstdint>

class QLineEdit;
class QPushButton;

class frmInsertDevice : public QWidget {
    Q_OBJECT
public:
    explicit frmInsertDevice(QWidget *mainWindow);

    QLineEdit *Text1 = nullptr; // MAC ID
    QLineEdit *Text2 = nullptr; // description
    QPushButton *Cmd_OK = nullptr;
    QPushButton *Cmd_Cancel = nullptr;

    uint8_t LastMacId() const { return lastMacId; }
    bool Sending() const { return sending; }

public slots:
    void Cmd_OK_Click();
    void Cmd_Cancel_Click();
    void Text1_GotFocus();
    void Text1_LostFocus();

protected:
    void showEvent(QShowEvent *event) override;
    void closeEvent(QCloseEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    // A node 0..NodeCount (the master included) holds this MAC ID.
    static bool MacInUse(int mac);
    void PutBack(const QString &message);

    uint8_t lastMacId = 0;
    bool sending = false;
    bool centred = false;
};
