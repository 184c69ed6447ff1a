#pragma once
// The EEPROM copy window: opens a PC serial port to the gateway CPU's console
// and copies the CPU's EEPROM into an INI image file ("Import To INI File")
// or an image file into the EEPROM ("Export To EEPROM").

#include "eeprom/EepromTransfer.h"

#include "ui/main/ChildWindows.h"

#include <QWidget>

class ConsoleSession;
class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QProgressBar;
class QPushButton;

class frmImpExpEEP : public QWidget, public ClosesWhenStopped {
    Q_OBJECT
public:
    bool ClosePending() const override { return closePending; }
    explicit frmImpExpEEP(QWidget *parent = nullptr);
    ~frmImpExpEEP() override;

    QGroupBox *CommunicationRegion = nullptr;
    QComboBox *ComPort = nullptr;
    QLabel *PortDescription = nullptr;
    QPushButton *Connect = nullptr;
    QPushButton *cmdDisconnect = nullptr;
    QPushButton *cmdImportToIni = nullptr;
    QPushButton *cmdExportToEEP = nullptr;
    QCheckBox *chkVerify = nullptr;
    QPushButton *Command1 = nullptr;
    QProgressBar *ConnectProgress = nullptr;

    ConsoleSession &Session() { return *session; }
    bool Transferring() const { return transferring; }

public slots:
    void ComPort_Click();
    void Connect_Click();
    void cmdDisconnect_Click();
    void cmdImportToIni_Click();
    void cmdExportToEEP_Click();
    void Command1_Click();

protected:
    void showEvent(QShowEvent *event) override;
    void closeEvent(QCloseEvent *event) override;

private:
    void Form_Load();
    void ProcessError();
    // Shows text (title "Error"), then ends as a failed transfer does.
    void FailWith(const QString &text);
    // What import and export say alike: a foreign console, a time-out, a stop.
    void ReportTransferFailure(TransferResult r);
    void FillPortList();
    void ShowPortDescription();
    QString ShownPort() const;
    void StartProgress();
    void SetProgress(int value);
    // Runs a transfer with the window in its transfer state; a close asked
    // for meanwhile happens once it has ended.
    void BeginTransfer();
    void EndTransfer();

    ConsoleSession *session;
    bool loaded = false;
    bool transferring = false;
    bool closePending = false;
};
