#pragma once
// The Compare window: a settings file beside the gateway, or beside a second
// file, field by field in the groups the gateway is written in. Beside the
// gateway it also shows the write plan of the groups chosen and writes them:
// the backup first, then request by request, then a read-back; a write that
// did not end well can be rolled back to the backup.
//
// It stays open when the link ends (CloseChildWindows leaves it), keeping
// the main window disabled as every child window does: what it reports, the
// backup and Roll Back are still needed then, and Roll Back connects again
// by itself.

#include "commission/Compare.h"
#include "commission/Plan.h"
#include "commission/Snapshot.h"
#include "commission/Write.h"

#include "ui/main/ChildWindows.h"

#include <QPointer>
#include <QWidget>
#include <array>
#include <memory>
#include <optional>

class ColumnFit;
class QCheckBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;
class QSplitter;
class QTreeWidget;
class frmNETGW_DNM;

// What the window compares: the file on the left, and on the right a second
// file or, when Other is null, the gateway at Address.
struct CompareSetup {
    QString FilePath;
    std::shared_ptr<const ProjectConfig> File;
    QString OtherPath;
    std::shared_ptr<const ProjectConfig> Other;
    QString Address;

    bool WithGateway() const { return !Other; }
};

// "Bus load estimate (worst case): 23 % now, 31 % after the write."
QString BudgetChangeText(const ProjectConfig &now, const ProjectConfig &file, GroupSet chosen);

class frmCompare : public QWidget, public ClosesWhenStopped {
    Q_OBJECT
public:
    bool ClosePending() const override { return closePending; }
    // The window for the setup the main window holds; nullptr without one.
    static QWidget *Create(frmNETGW_DNM *main);
    frmCompare(frmNETGW_DNM *main, CompareSetup setup);
    ~frmCompare() override;

    bool WithGateway() const { return setup.WithGateway(); }
    // Reading or writing the gateway; the window takes no other command.
    bool Busy() const { return busy; }
    // The gateway has been read (or the second file is there): the
    // comparison is shown.
    bool Ready() const;

    QLineEdit *TxtLeft = nullptr;
    QLineEdit *TxtRight = nullptr;
    QLabel *LblSummary = nullptr;
    QCheckBox *ChkShowIdentical = nullptr;
    QGroupBox *GroupsBox = nullptr;
    QTreeWidget *Differences = nullptr;
    QGroupBox *PlanBox = nullptr;
    QTreeWidget *Plan = nullptr;
    QPlainTextEdit *PlanDetail = nullptr;
    QLabel *LblPlanSummary = nullptr;
    QCheckBox *ChkReset = nullptr;
    QProgressBar *Progress = nullptr;
    QLabel *LblProgress = nullptr;
    QLabel *LblResultIcon = nullptr;
    QLabel *LblResult = nullptr;
    QWidget *BackupRow = nullptr;
    QLineEdit *TxtBackup = nullptr;
    QPushButton *CmdOpenBackup = nullptr;
    QPushButton *CmdOpenFolder = nullptr;
    QPushButton *CmdWrite = nullptr;
    QPushButton *CmdStop = nullptr;
    QPushButton *CmdRollBack = nullptr;
    QPushButton *CmdClose = nullptr;

    // The check box that chooses a group for the write.
    QCheckBox *GroupCheck(Group g) const;
    GroupSet CheckedGroups() const;
    const Comparison &Shown() const { return comparison; }
    const WritePlan &CurrentPlan() const { return plan; }
    // The last write's or roll back's report.
    const std::optional<WriteReport> &LastReport() const { return lastReport; }
    QString BackupPath() const { return backupPath; }

public slots:
    void CmdWrite_Click();
    void CmdStop_Click();
    void CmdRollBack_Click();
    void CmdOpenBackup_Click();
    void CmdOpenFolder_Click();
    void ChkShowIdentical_Click();
    void GroupCheck_Click();

protected:
    void showEvent(QShowEvent *event) override;
    void closeEvent(QCloseEvent *event) override;

private:
    class Operation;
    enum class Tone { Information, Warning, Error };

    void BuildControls();
    void Form_Load();
    void ReadGateway();
    // The gateway as it is now, over the open link or a new connection.
    SnapshotResult ReadGatewayNow(const QString &phase);
    void SetGateway(const Snapshot &s);
    // What the gateway holds after a write or roll back: its read-back, or a
    // fresh read when the write ended early.
    void ShowGatewayAfter(const WriteReport &report);
    // What the main window shows after the link was used: the gateway
    // (adopt: what a write left, or a read that had to connect), or
    // communication mode when the link is gone.
    void SettleMainWindow(const Snapshot *s, bool adopt);
    void Recompare();
    void FillDifferences();
    void UpdateGroupChecks();
    void UpdatePlan();
    void ShowPlanStep();
    // Shares the room between the differences and the plan by what each
    // needs, until the user moves the handle.
    void ShareRoom();
    void UpdateControls();
    void ShowResult(Tone tone, const QString &text);
    void ShowBackup(const QString &path);
    WriteObserver Observer();
    void ShowPhase(const QString &phase);
    QString SideName(bool left) const;

    QPointer<frmNETGW_DNM> main;
    CompareSetup setup;
    QSplitter *splitter = nullptr;
    ColumnFit *differencesFit = nullptr;
    ColumnFit *planFit = nullptr;
    bool handleMoved = false;
    std::shared_ptr<const Snapshot> gateway;
    bool gatewayStale = false;
    Comparison comparison;
    WritePlan plan;
    std::array<QCheckBox *, std::size(WritableGroups)> groupChecks{};
    std::optional<WriteReport> lastReport;

    // The backup taken before the window's first write, and what Roll Back
    // writes back: later writes add their groups, never move the target.
    QString backupPath;
    std::optional<RollBackTarget> rollback;
    // A write that did not end as asked, and was not rolled back since.
    bool unsettled = false;

    bool loaded = false;
    bool busy = false;
    // A write or roll back question is open: a second click asks nothing more.
    bool asking = false;
    bool stopRequested = false;
    // A stop waits for the device download's end: the progress says so.
    bool stopDeferred = false;
    bool closePending = false;
};
