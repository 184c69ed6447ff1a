#pragma once
// The traffic view: every exchange on the gateway's ports 502 and 10000 in
// order, with the request's name, the reply's fate and the bytes. It is not
// a dialog: it stays open and usable through connects, applies and
// disconnects, so it can watch them from start to end.

#include <QAbstractTableModel>
#include <QWidget>
#include <cstdint>
#include <vector>

class ColumnFit;
class QCheckBox;
class QLabel;
class QPlainTextEdit;
class QPushButton;
class QTableView;
class QTimer;
class TrafficLog;
struct TrafficRecord;

class TrafficModel : public QAbstractTableModel {
    Q_OBJECT
public:
    enum Column { ColTime, ColDir, ColPort, ColLength, ColName, ColOutcome, ColBytes, ColumnCount };

    explicit TrafficModel(TrafficLog &log, QObject *parent = nullptr);

    int rowCount(const QModelIndex &parent = {}) const override;
    int columnCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QVariant headerData(int section, Qt::Orientation o, int role) const override;

    void SetHidePoller(bool hide);
    bool HidePoller() const { return hidePoller; }
    // Takes in what the log has gained or lost since the last call; returns
    // the rows added.
    int Sync();
    void Rebuild();
    // nullptr when the row's record has left the log.
    const TrafficRecord *Record(int row) const;

private:
    bool Shown(const TrafficRecord &r) const;
    const TrafficRecord *BySeq(uint64_t seq) const;

    TrafficLog &log;
    std::vector<uint64_t> rows; // Seq of each shown record
    uint64_t lastSeen = 0;
    bool hidePoller = false;
};

class frmTraffic : public QWidget {
    Q_OBJECT
public:
    explicit frmTraffic(QWidget *parent = nullptr);

    TrafficModel *Model() const { return model; }
    QTableView *Table() const { return table; }
    QPlainTextEdit *Detail() const { return detail; }
    // Off, every cell is drawn afresh; tests compare the two.
    void SetCellPictures(bool on);

public slots:
    void ChkHidePoller_Click();
    void CmdPause_Click();
    void CmdClear_Click();
    void CmdSave_Click();

private:
    void ShowDetail();
    void UpdateCount();
    // Widens the text columns for rows from first on.
    void MeasureRows(int first);

    TrafficModel *model;
    QTableView *table;
    ColumnFit *fit;
    QPlainTextEdit *detail;
    QCheckBox *chkHidePoller;
    QPushButton *cmdPause;
    QPushButton *cmdClear;
    QPushButton *cmdSave;
    QLabel *lblCount;
    QTimer *refresh;
};
