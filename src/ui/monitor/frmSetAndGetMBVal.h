#pragma once
// "Set / Get IO Memory Data": the live input area of the gateway, read once
// or every 200 ms, and the output area composed cell by cell and written as
// a whole. Both shown in hexadecimal or decimal, 32 bytes per row.

#include "link/GatewayLink.h"
#include "signals/Recording.h"
#include "signals/Signal.h"
#include "ui/monitor/ByteTable.h"

#include <QElapsedTimer>
#include <QFile>
#include <QWidget>
#include <cstdint>
#include <memory>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class TrendChart;
class QPushButton;
class QRadioButton;
class QTableView;
class QTableWidget;
class QTimer;

class frmSetAndGetMBVal : public QWidget {
    Q_OBJECT
public:
    explicit frmSetAndGetMBVal(QWidget *mainWindow);

    static constexpr QRgb EditCellColour = 0xFFFF80; // RGB(255, 255, 128)

    QTableView *MSFlex_MBInput = nullptr;
    QRadioButton *Opt_MBInput[2] = {};
    QPushButton *BtnGet = nullptr;
    QPushButton *BtnAuto = nullptr;
    QPushButton *BtnStop = nullptr;
    QPushButton *BtnRecord = nullptr; // "Record..." / "Stop Recording"
    QLabel *LblRecording = nullptr;
    QTimer *Timer1 = nullptr;
    QTableView *MSFlex_MBOutput = nullptr;
    QRadioButton *Opt_MBOutput[2] = {};
    QLineEdit *txtEdit = nullptr;
    QPushButton *Btn_Set = nullptr;
    QPushButton *Command1 = nullptr; // Clear All Setting

    // "Signals": named values of both areas, refreshed with the input table.
    QTableWidget *TblSignals = nullptr;
    QPushButton *BtnAddFromMap = nullptr;
    QPushButton *BtnLoadSignals = nullptr;
    QPushButton *BtnSaveSignals = nullptr;
    enum SignalColumn { ColName, ColOwner, ColType, ColRaw, ColScaled, ColUnit, SignalColumns };
    const QList<Signal> &SignalList() const { return signalList; }
    void SetSignals(const QList<Signal> &list);

    // The trend of the signals whose names are ticked, fed by Auto.
    TrendChart *Trend = nullptr;
    QComboBox *CboTrendWindow = nullptr;
    QCheckBox *ChkSharedScale = nullptr;
    QPushButton *BtnPauseTrend = nullptr;
    // Puts the signal of row on the trend or takes it off; more than the
    // trend can draw is refused with a message. False when refused.
    bool SetOnTrend(int row, bool on);

    bool Recording() const { return recording != nullptr; }

    ByteTable &InputTable() { return input; }
    ByteTable &OutputTable() { return output; }

    // Automatic refresh: 0 off, 1 send a read, 2 wait for its reply, 3 show it.
    uint8_t AutoState = 0;
    uint32_t AutoSentTick = 0;
    uint8_t OutputDisplayMode = 0; // 0 hexadecimal, 1 decimal

public slots:
    void BtnGet_Click();
    void BtnAuto_Click();
    void BtnStop_Click();
    void Timer1_Timer();
    void Btn_Set_Click();
    void Command1_Click();
    void Opt_MBOutput_Click(int index);
    void BtnAddFromMap_Click();
    // While Auto runs: asks for a CSV file and records every read into it
    // until "Stop Recording", "Stop", a lost link or a write error.
    void BtnRecord_Click();
    // The [Signals] section of a settings file the user picks: read in
    // place of the list (bad lines reported and left out), or written with
    // the file's other sections kept.
    void BtnLoadSignals_Click();
    void BtnSaveSignals_Click();
    // A value typed for the output signal of row: encoded into the output
    // image and sent with "Set Data". A value that does not fit is refused
    // with a message and nothing changes or is sent. True when handed to
    // "Set Data".
    bool SetSignalValue(int row, const QString &text);

    // The output editor. Keys come as the character typed (8 Backspace, 13
    // Enter, 27 Esc); true when the key is swallowed.
    bool MSFlex_MBOutput_KeyPress(int key);
    bool txtEdit_KeyPress(int key);
    void MSFlex_MBOutput_MouseDown(int row, int column);
    void MSFlex_MBOutput_EnterCell();
    void MSFlex_MBOutput_LeaveCell();
    void MSFlex_MBOutput_LostFocus();
    void MSFlex_MBOutput_Scroll();
    void txtEdit_LostFocus();

    void ShowCellEditor();
    void CommitOutputCell();

protected:
    void showEvent(QShowEvent *event) override;
    void closeEvent(QCloseEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void Form_Load();
    void Form_Unload();
    ByteDisplay InputMode() const;
    ByteDisplay OutputMode() const;
    int CurrentOutputCell() const; // -1 when none
    void ShowInputImage();
    void SetInputBackground(bool reading);
    // Ends the automatic refresh, then reports (a message box runs events:
    // the timer must be stopped first).
    void StopAutoWith(void (*report)(), const QString &why);
    void TakeRead();
    void UpdateTrendSignals();
    void EndRecording(RecordingEnd why, const QString &detail);
    void UpdateSendButtons();
    void ShowSignals();

    ByteTable input;
    ByteTable output;
    Ticket autoTicket;
    bool loaded = false;
    bool unloaded = false;
    bool getting = false;
    bool setting = false;
    int enteredCell = -1;
    QList<Signal> signalList;
    bool fillingSignals = false;
    QDateTime readAt; // when Auto saw its read's reply
    qint64 readSinceStart = 0;
    std::unique_ptr<QFile> recordFile;
    std::unique_ptr<CsvRecording> recording;
    QElapsedTimer recordClock;
};
