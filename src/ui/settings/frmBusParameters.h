#pragma once
// Bus Parameters: the gateway's own DeviceNet MAC ID and the bus baud rate,
// sent to the gateway at once and used by it after its next reset.

#include <QWidget>
#include <cstdint>

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;

class frmBusParameters : public QWidget {
    Q_OBJECT
public:
    explicit frmBusParameters(QWidget *mainWindow);

    QLineEdit *Text_MMACID = nullptr;
    QComboBox *Combo_MBaudrate = nullptr;
    // The bus load estimate and the longest trunk at the rate chosen.
    QLabel *LblBudget = nullptr;
    QPushButton *Command_OK = nullptr;
    QPushButton *Command_Cancel = nullptr;

    // The box's value when it received the focus.
    uint8_t FocusMasterMacId = 0;

public slots:
    void Command_OK_Click();
    void Command_Cancel_Click();
    void Text_MMACID_GotFocus();
    void Text_MMACID_LostFocus();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void closeEvent(QCloseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    void Form_Load();
    int BoxValue() const;
    void SetSending(bool on);
    void ShowBudget();

    bool loaded = false;
    bool sending = false;
};
