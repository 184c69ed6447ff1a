#pragma once
// Master Settings: the gateway's Modbus side. The system settings (its unit
// identifier and the Modbus RTU stations per COM port) and each COM port's
// mode and line settings, each group sent with its own "Set" and stored in
// the model once the gateway has acknowledged it.

#include "link/GatewayLink.h"

#include <QPointer>
#include <QWidget>

class GatewayPicture;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QScrollBar;

class frmMasterSetting : public QWidget {
    Q_OBJECT
public:
    explicit frmMasterSetting(QWidget *mainWindow);

    // Combo1 by index.
    enum { EnableModeList, BaudRateList, DataBitList, ParityList, StopBitList, ListCount };

    QLineEdit *TxtNetID = nullptr;
    QScrollBar *VScrollNetID = nullptr;
    QLineEdit *TxtStations = nullptr;
    QScrollBar *VScrollStations = nullptr;
    QPushButton *BtnSetSystem = nullptr;
    QLabel *LblNetID = nullptr;
    QLabel *LblMBID[2] = {};
    QComboBox *Combo2 = nullptr;
    QComboBox *Combo1[ListCount] = {};
    QLineEdit *TxtTimeout = nullptr;
    QScrollBar *VScrollTimeout = nullptr;
    QPushButton *BtnSetCom = nullptr;
    QLabel *Label1 = nullptr;
    GatewayPicture *Picture1 = nullptr;

    // Shows port 1 or 2 in the frame "Com Port Setting".
    void GetComSetting(int port);

public slots:
    void BtnSetSystem_Click();
    void BtnSetCom_Click();
    void Combo2_Click();
    void Combo1_Click(int index);
    void TxtNetID_Change();
    void TxtStations_Change();
    void TxtTimeout_Change();
    void VScrollNetID_Change(int value);
    void VScrollStations_Change(int value);
    void VScrollTimeout_Change(int value);

protected:
    void showEvent(QShowEvent *event) override;
    void closeEvent(QCloseEvent *event) override;

private:
    void Form_Load();
    void WritePortLabels(bool afterSet);
    void SetSending(bool on);
    // Ends a "Set"'s wait: true when the gateway acknowledged; otherwise
    // reports why, unless a disconnect closed the window meanwhile.
    static bool Acknowledged(const QPointer<frmMasterSetting> &self, RequestResult r);

    bool loaded = false;
    bool sending = false;
};
