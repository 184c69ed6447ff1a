/*
 * Compares a settings file with a second file or with a live gateway. In the gateway case it also
 * plans and runs writes of chosen groups, takes a backup, and can roll back. The main window
 * supplies the setup through Create. A gateway is read once the window has first been shown, and
 * the snapshot goes into gateway. Recompare then rebuilds the comparison, group boxes, differences
 * tree and write plan. Reads and writes run inside an Operation, which sets busy and holds the
 * main window's link. closeEvent waits while busy or while a question is open.
 */
#include "ui/commission/frmCompare.h"

#include "budget/BusBudget.h"
#include "link/GatewayLink.h"
#include "link/LinkState.h"
#include "model/ProjectConfig.h"
#include "platform/HandlerStack.h"
#include "platform/Prompt.h"
#include "platform/widgets/ColumnFit.h"
#include "ui/main/frmNETGW_DNM.h"

#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QDesktopServices>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QFontDatabase>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QSplitter>
#include <QStyle>
#include <QTimer>
#include <QTreeWidget>
#include <QUrl>
#include <QVBoxLayout>
#include <algorithm>

namespace {

const QString WindowTitle = QStringLiteral("Compare");

// Columns of the differences.
// The state sign stands beside the item, where a narrow view keeps it.
enum { ColItem, ColState, ColLeft, ColRight, DifferenceColumns };
// Columns of the plan.
enum { ColNumber, ColRequest, ColPause, ColBytes, PlanColumns };
// A request's first bytes in its row; the tooltip and the detail below hold
// them all.
constexpr int PlanBytesShown = 16;
// A value longer than this many average characters is cut off in its
// column and shown whole in its tooltip.
constexpr int ValueChars = 48;

// Buttons made here never act as the default button.
QPushButton *MakeButton(const QString &caption, const char *name, QWidget *parent) {
    auto *b = new QPushButton(caption, parent);
    b->setObjectName(name);
    b->setAutoDefault(false);
    return b;
}

// Plural(1, "request", "requests") gives "1 request"; 0 or 2 take the plural word.
QString Plural(int n, const char *one, const char *many) {
    return QStringLiteral("%1 %2").arg(n).arg(QLatin1String(n == 1 ? one : many));
}

// Joins item and field with one space and drops whichever is empty; with both empty the result is
// empty.
QString What(const FieldComparison &f) {
    if (f.Item.isEmpty()) return f.Field;
    if (f.Field.isEmpty()) return f.Item;
    return f.Item + QLatin1Char(' ') + f.Field;
}

// Bytes 16 to a line, so a long frame's tooltip stays on the screen.
QString HexLines(const QByteArray &bytes) {
    // A 40-byte frame gives three lines of 16, 16 and 8 bytes.
    QStringList lines;
    for (qsizetype i = 0; i < bytes.size(); i += 16)
        lines << HexBytes(bytes.mid(i, 16));
    return lines.join(QLatin1Char('\n'));
}

// The position in WritableGroups, which is also the slot in groupChecks; -1 for a group not in
// that list.
int GroupIndex(Group g) {
    for (int i = 0; i < int(std::size(WritableGroups)); ++i)
        if (WritableGroups[i] == g) return i;
    return -1;
}

} // namespace

// The window's one operation on the gateway at a time: the link is the
// window's meanwhile, the controls wait, and a close asked for meanwhile
// happens once it has ended.
class frmCompare::Operation {
public:
    explicit Operation(frmCompare &w) : w(w) {
        // busy, stopRequested and stopDeferred are set before anything else, so UpdateControls and
        // the observer see the new operation from its start.
        w.busy = true;
        w.stopRequested = false;
        w.stopDeferred = false;
        // The main window holds the link for the whole operation. The destructor releases it,
        // including when the block is left early.
        if (w.main) w.main->HoldLink();
        // A range of 0 to 0 makes the bar a busy indicator until a step or a read sets a real
        // range.
        w.Progress->setRange(0, 0);
        w.Progress->show();
        w.LblProgress->show();
        w.UpdateControls();
    }
    // Runs when the operation's block is left, in reverse of the constructor: the link is
    // released, busy cleared, and the progress row hidden.
    ~Operation() {
        if (w.main) w.main->ReleaseLink();
        w.busy = false;
        w.Progress->hide();
        w.LblProgress->clear();
        w.LblProgress->hide();
        w.UpdateControls();
        // The close is queued instead of called here. It then runs after the handler that started
        // the operation has returned, and by then busy is false, so closeEvent goes on to its
        // other checks.
        if (w.closePending) {
            w.closePending = false;
            // After a write that did not end as asked the close asks first:
            // its report, the backup and Roll Back may be what is needed now.
            QTimer::singleShot(0, &w, &QWidget::close);
        }
    }
    Operation(const Operation &) = delete;
    Operation &operator=(const Operation &) = delete;

private:
    frmCompare &w;
};

QWidget *frmCompare::Create(frmNETGW_DNM *main) {
    // The setup prepared by the main window is taken over here. Without one, or without a first
    // file, no window is made and nullptr is returned.
    std::unique_ptr<CompareSetup> setup = main ? main->TakeCompareSetup() : nullptr;
    if (!setup || !setup->File) return nullptr;
    return new frmCompare(main, std::move(*setup));
}

frmCompare::frmCompare(frmNETGW_DNM *main, CompareSetup s)
    : QWidget(main, Qt::Window), main(main), setup(std::move(s)) {
    setObjectName("frmCompare");
    setWindowTitle(WindowTitle);
    setAttribute(Qt::WA_DeleteOnClose);
    // Polling stops while this window may use the link; an accepted close resumes it.
    if (WithGateway()) frmNETGW_DNM::PausePoller();
    BuildControls();
    // Two files are compared at once; a gateway is read only after the first show, from Form_Load.
    if (!WithGateway()) Recompare();
    UpdateControls();
}

frmCompare::~frmCompare() = default;

bool frmCompare::Ready() const {
    // True when no operation runs and, with a gateway, a snapshot has been read.
    return !busy && (!WithGateway() || gateway);
}

QString frmCompare::SideName(bool left) const {
    // The captions follow the mode: File and Gateway, or First file and Second file.
    if (left) return WithGateway() ? QStringLiteral("File") : QStringLiteral("First file");
    return WithGateway() ? QStringLiteral("Gateway") : QStringLiteral("Second file");
}

// ---------------------------------------------------------------- layout

void frmCompare::BuildControls() {
    auto *column = new QVBoxLayout(this);

    // What is compared with what.
    auto *sides = new QGridLayout;
    // Each side row is a caption label with a read-only field as its buddy, so the caption's
    // mnemonic and assistive technology reach the field.
    auto side = [&](int row, const char *name, const QString &caption, const QString &text) {
        auto *label = new QLabel(caption + QLatin1Char(':'), this);
        auto *edit = new QLineEdit(text, this);
        edit->setObjectName(name);
        edit->setReadOnly(true);
        edit->setAccessibleName(caption);
        label->setBuddy(edit);
        sides->addWidget(label, row, 0);
        sides->addWidget(edit, row, 1);
        return edit;
    };
    TxtLeft = side(0, "TxtLeft", SideName(true), QDir::toNativeSeparators(setup.FilePath));
    TxtRight = side(1, "TxtRight", SideName(false),
                    WithGateway() ? setup.Address : QDir::toNativeSeparators(setup.OtherPath));
    sides->setColumnStretch(1, 1);
    column->addLayout(sides);

    auto *summaryRow = new QHBoxLayout;
    LblSummary = new QLabel(this);
    LblSummary->setObjectName("LblSummary");
    LblSummary->setWordWrap(true);
    LblSummary->setTextInteractionFlags(Qt::TextSelectableByMouse);
    QFont bold = LblSummary->font();
    bold.setBold(true);
    LblSummary->setFont(bold);
    ChkShowIdentical = new QCheckBox("Show &identical", this);
    ChkShowIdentical->setObjectName("ChkShowIdentical");
    ChkShowIdentical->setToolTip("Lists the fields that are the same on both sides too.");
    summaryRow->addWidget(LblSummary, 1);
    summaryRow->addWidget(ChkShowIdentical);
    column->addLayout(summaryRow);
    connect(ChkShowIdentical, &QCheckBox::toggled, this, &frmCompare::ChkShowIdentical_Click);

    // Only the groups checked here are written.
    GroupsBox = new QGroupBox("Groups to write", this);
    GroupsBox->setObjectName("GroupsBox");
    auto *groupGrid = new QGridLayout(GroupsBox);
    // groupChecks has one slot per WritableGroups entry, in the same order, as GroupIndex expects.
    // Boxes go four to a row, so the fifth group lands in row 1, column 0.
    for (int i = 0; i < int(groupChecks.size()); ++i) {
        const Group g = WritableGroups[i];
        auto *c = new QCheckBox(GroupName(g), GroupsBox);
        c->setObjectName(QStringLiteral("ChkGroup_") + GroupKey(g));
        c->setAccessibleName(GroupName(g));
        // Until the comparison says the group differs.
        c->setEnabled(false);
        groupGrid->addWidget(c, i / 4, i % 4);
        connect(c, &QCheckBox::toggled, this, &frmCompare::GroupCheck_Click);
        groupChecks[size_t(i)] = c;
    }
    column->addWidget(GroupsBox);

    splitter = new QSplitter(Qt::Horizontal, this);
    splitter->setObjectName("Splitter");
    splitter->setChildrenCollapsible(false);

    Differences = new QTreeWidget(splitter);
    Differences->setObjectName("Differences");
    Differences->setAccessibleName("Differences");
    Differences->setColumnCount(DifferenceColumns);
    Differences->setHeaderLabels({"Item", QString(), SideName(true), SideName(false)});
    Differences->headerItem()->setToolTip(ColState, "State: differs, same or information");
    Differences->headerItem()->setData(ColState, Qt::AccessibleTextRole, "State");
    Differences->setUniformRowHeights(true);
    Differences->setAlternatingRowColors(true);
    Differences->setSelectionMode(QAbstractItemView::SingleSelection);
    Differences->header()->setSectionResizeMode(QHeaderView::Interactive);
    // Sized by what they show once filled, so larger text and scaling keep
    // the words whole.
    differencesFit = new ColumnFit(Differences, Differences->header());
    // Both value columns are capped at ValueChars average character widths; longer text is cut off
    // in its cell and shown whole in the tooltip.
    const int valueMax = Differences->fontMetrics().averageCharWidth() * ValueChars;
    differencesFit->SetMaximum(ColLeft, valueMax);
    differencesFit->SetMaximum(ColRight, valueMax);
    Differences->setMinimumWidth(260);
    splitter->addWidget(Differences);

    PlanBox = new QGroupBox("Write plan", splitter);
    PlanBox->setObjectName("PlanBox");
    auto *planColumn = new QVBoxLayout(PlanBox);
    Plan = new QTreeWidget(PlanBox);
    Plan->setObjectName("Plan");
    Plan->setAccessibleName("Write plan");
    Plan->setColumnCount(PlanColumns);
    Plan->setHeaderLabels({"#", "Request", "Pause", "Bytes"});
    Plan->setRootIsDecorated(false);
    Plan->setUniformRowHeights(true);
    Plan->setAlternatingRowColors(true);
    planFit = new ColumnFit(Plan, Plan->header());
    Plan->setMinimumWidth(220);
    // Moving through the plan shows each request's details below it.
    connect(Plan, &QTreeWidget::currentItemChanged, this, &frmCompare::ShowPlanStep);
    PlanDetail = new QPlainTextEdit(PlanBox);
    PlanDetail->setObjectName("PlanDetail");
    PlanDetail->setAccessibleName("Selected request");
    PlanDetail->setReadOnly(true);
    PlanDetail->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    // A long frame wraps between its bytes rather than running off the side.
    PlanDetail->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    PlanDetail->setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    // Room for about six lines of the fixed font plus a small margin.
    PlanDetail->setMaximumHeight(PlanDetail->fontMetrics().lineSpacing() * 6 + 12);
    LblPlanSummary = new QLabel(PlanBox);
    LblPlanSummary->setObjectName("LblPlanSummary");
    LblPlanSummary->setWordWrap(true);
    LblPlanSummary->setTextInteractionFlags(Qt::TextSelectableByMouse);
    planColumn->addWidget(Plan, 1);
    planColumn->addWidget(PlanDetail);
    planColumn->addWidget(LblPlanSummary);
    splitter->addWidget(PlanBox);
    splitter->setStretchFactor(0, 5);
    splitter->setStretchFactor(1, 4);
    column->addWidget(splitter, 1);
    // Once the user drags the handle, ShareRoom no longer sets the panes' sizes.
    connect(splitter, &QSplitter::splitterMoved, this, [this] { handleMoved = true; });
    differencesFit->FitToContents();
    planFit->FitToContents();

    ChkReset = new QCheckBox("R&eset the gateway after writing", this);
    ChkReset->setObjectName("ChkReset");
    ChkReset->setToolTip("The master's MAC ID and the baud rate take effect when the gateway "
                         "restarts. The reset stops the DeviceNet bus until it has restarted.");
    // The plan is rebuilt with the new Reset option as soon as the box changes.
    connect(ChkReset, &QCheckBox::toggled, this, &frmCompare::UpdatePlan);
    column->addWidget(ChkReset);

    auto *progressRow = new QHBoxLayout;
    Progress = new QProgressBar(this);
    Progress->setObjectName("Progress");
    Progress->setAccessibleName("Progress");
    Progress->setMaximumWidth(240);
    LblProgress = new QLabel(this);
    LblProgress->setObjectName("LblProgress");
    LblProgress->setWordWrap(true);
    progressRow->addWidget(Progress);
    progressRow->addWidget(LblProgress, 1);
    column->addLayout(progressRow);
    Progress->hide();
    LblProgress->hide();

    auto *resultRow = new QHBoxLayout;
    LblResultIcon = new QLabel(this);
    LblResultIcon->setObjectName("LblResultIcon");
    LblResult = new QLabel(this);
    LblResult->setObjectName("LblResult");
    LblResult->setWordWrap(true);
    LblResult->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    // Taking focus lets a keyboard user reach and select the result text.
    LblResult->setFocusPolicy(Qt::StrongFocus);
    resultRow->addWidget(LblResultIcon, 0, Qt::AlignTop);
    resultRow->addWidget(LblResult, 1);
    column->addLayout(resultRow);
    LblResultIcon->hide();
    LblResult->hide();

    BackupRow = new QWidget(this);
    BackupRow->setObjectName("BackupRow");
    auto *backupLayout = new QHBoxLayout(BackupRow);
    backupLayout->setContentsMargins(0, 0, 0, 0);
    auto *backupLabel = new QLabel("Backup:", BackupRow);
    TxtBackup = new QLineEdit(BackupRow);
    TxtBackup->setObjectName("TxtBackup");
    TxtBackup->setReadOnly(true);
    TxtBackup->setAccessibleName("Backup");
    backupLabel->setBuddy(TxtBackup);
    CmdOpenBackup = MakeButton("Open &Backup", "CmdOpenBackup", BackupRow);
    CmdOpenBackup->setToolTip("Opens the backup with the desktop's program for settings files.");
    CmdOpenFolder = MakeButton("Open F&older", "CmdOpenFolder", BackupRow);
    CmdOpenFolder->setToolTip("Opens the folder that holds the backup.");
    backupLayout->addWidget(backupLabel);
    backupLayout->addWidget(TxtBackup, 1);
    backupLayout->addWidget(CmdOpenBackup);
    backupLayout->addWidget(CmdOpenFolder);
    column->addWidget(BackupRow);
    BackupRow->hide();
    connect(CmdOpenBackup, &QPushButton::clicked, this, &frmCompare::CmdOpenBackup_Click);
    connect(CmdOpenFolder, &QPushButton::clicked, this, &frmCompare::CmdOpenFolder_Click);

    auto *buttons = new QHBoxLayout;
    CmdWrite = MakeButton("&Write to Gateway", "CmdWrite", this);
    CmdStop = MakeButton("&Stop", "CmdStop", this);
    CmdStop->setToolTip("Stops after the request under way, or after the device download "
                        "when one is under way; what was written stays written.");
    CmdRollBack = MakeButton("&Roll Back", "CmdRollBack", this);
    CmdRollBack->setToolTip("Writes the backup taken before this window's first write back onto "
                            "the gateway.");
    CmdClose = MakeButton("&Close", "CmdClose", this);
    buttons->addStretch();
    buttons->addWidget(CmdWrite);
    buttons->addWidget(CmdStop);
    buttons->addWidget(CmdRollBack);
    buttons->addWidget(CmdClose);
    column->addLayout(buttons);
    connect(CmdWrite, &QPushButton::clicked, this, &frmCompare::CmdWrite_Click);
    connect(CmdStop, &QPushButton::clicked, this, &frmCompare::CmdStop_Click);
    connect(CmdRollBack, &QPushButton::clicked, this, &frmCompare::CmdRollBack_Click);
    connect(CmdClose, &QPushButton::clicked, this, &QWidget::close);

    // Two files are only looked at.
    if (!WithGateway()) {
        // Groups, plan, reset and every write button are hidden in file-to-file mode, and
        // UpdateControls returns before touching them.
        GroupsBox->hide();
        PlanBox->hide();
        ChkReset->hide();
        CmdWrite->hide();
        CmdStop->hide();
        CmdRollBack->hide();
    }
    // Stop starts hidden in both modes; UpdateControls shows it only while busy.
    CmdStop->hide();
    // Room for both lists whole where the screen has it.
    const QFontMetrics fm = fontMetrics();
    // At least 900 by 620 pixels, or 200 average characters by 44 lines when the font is larger.
    // The size is then bounded to nine tenths of the available screen, and never below the
    // layout's minimum size hint.
    QSize size(std::max(900, fm.averageCharWidth() * 200), std::max(620, fm.lineSpacing() * 44));
    if (const QScreen *screen = this->screen()) {
        const QSize room = screen->availableGeometry().size() * 9 / 10;
        size = size.boundedTo(room);
    }
    resize(size.expandedTo(minimumSizeHint()));
}

void frmCompare::showEvent(QShowEvent *event) {
    QWidget::showEvent(event);
    // The loaded flag makes Form_Load run on the first show only, not each time the window is
    // shown again.
    if (!loaded) {
        loaded = true;
        Form_Load();
    }
}

void frmCompare::Form_Load() {
    if (QWidget *p = parentWidget()) {
        const QRect r = p->geometry();
        // Centres this window over the parent's frame.
        move(r.center() - rect().center());
    }
    // The first read runs as this window's own handler, not inside the
    // command that opened it.
    if (WithGateway()) QTimer::singleShot(0, this, &frmCompare::ReadGateway);
}

// ---------------------------------------------------------------- the gateway

WriteObserver frmCompare::Observer() {
    // One set of callbacks is shared by reads and writes. They report into the progress bar and
    // label, and the write polls StopRequested to learn of Stop or a close.
    WriteObserver o;
    o.Phase = [this](const QString &phase) { ShowPhase(phase); };
    o.Step = [this](int index, int count, const PlanStep &step) {
        // index counts from 0, so the bar shows requests done while the label names the request
        // now under way: index 2 of 5 reads "Writing request 3 of 5".
        Progress->setRange(0, count);
        Progress->setValue(index);
        // Once a stop has been deferred, its message keeps the label; the bar still moves.
        if (stopDeferred) return;
        LblProgress->setText(
            QStringLiteral("Writing request %1 of %2: %3")
                .arg(QString::number(index + 1), QString::number(count), step.Name));
    };
    o.StopDeferred = [this](const QString &text) {
        stopDeferred = true;
        LblProgress->setText(text);
    };
    o.ReadProgress = [this](int done, int maximum) {
        // A maximum of 0 would turn the bar into a busy indicator, so the range is at least 1;
        // done is capped at the maximum.
        Progress->setRange(0, std::max(1, maximum));
        Progress->setValue(std::min(done, maximum));
    };
    o.StopRequested = [this] { return stopRequested; };
    return o;
}

void frmCompare::ShowPhase(const QString &phase) {
    // Every phase starts as a busy indicator until a step or read gives a range.
    Progress->setRange(0, 0);
    LblProgress->setText(phase + QStringLiteral("..."));
}

SnapshotResult frmCompare::ReadGatewayNow(const QString &phase) {
    ShowPhase(phase);
    SnapshotOptions options;
    const WriteObserver o = Observer();
    options.Progress = o.ReadProgress;
    // An open link is read as it stands; otherwise a connection is made to the setup's address.
    // Either way ReadProgress drives the bar.
    return TheLink().IsConnected() ? SnapshotOpenLink(options)
                                   : ConnectAndSnapshot(setup.Address, options);
}

void frmCompare::SetGateway(const Snapshot &s) {
    // Stored as a shared const copy. gatewayStale is cleared because this snapshot is fresh, and
    // Recompare then redraws everything from it.
    gateway = std::make_shared<const Snapshot>(s);
    gatewayStale = false;
    Recompare();
}

void frmCompare::SettleMainWindow(const Snapshot *s, bool adopt) {
    // Brings the main window into line with the link after an operation. A closed link disconnects
    // an online main window. With the link open, a snapshot is shown in the main window when adopt
    // is set or the main window is offline. An offline main window with nothing to show has the
    // link closed. An online main window with a snapshot but no adopt is left as it is.
    if (!main) return;
    if (!TheLink().IsConnected()) {
        if (Diagram.OnlineMode) main->Menu_DisConnect_Click();
        return;
    }
    // A connection this window made, or a gateway it has changed: the main
    // window shows the gateway as it is now.
    if (s && (adopt || !Diagram.OnlineMode)) {
        main->ShowGatewaySnapshot(*s);
    } else if (!Diagram.OnlineMode) {
        TheLink().Close();
    }
}

void frmCompare::ReadGateway() {
    // Does nothing while an operation runs or once a snapshot is held.
    if (busy || gateway) return;
    QString failure;
    {
        // The Operation lives only in this block, so the link is released and busy cleared before
        // the error box below opens.
        const Operation op(*this);
        const SnapshotResult r = ReadGatewayNow(QStringLiteral("Reading the gateway"));
        if (r.Ok()) SetGateway(*r.Data);
        SettleMainWindow(r.Ok() ? &*r.Data : nullptr, false);
        // Failure is read from r.Message here and shown outside the block.
        if (!r.Ok()) failure = r.Message;
    }
    if (failure.isEmpty()) return;
    // Nothing to compare with.
    UserPrompt().MsgBox(QStringLiteral("The gateway could not be read: %1").arg(failure), "Error",
                        MsgIcon::Error);
    // busy is false by now, so closeEvent goes straight to its other checks.
    close();
}

// ---------------------------------------------------------------- comparison

void frmCompare::Recompare() {
    const ProjectConfig *right =
        WithGateway() ? (gateway ? &gateway->Config : nullptr) : setup.Other.get();
    if (!right) return;
    // The order counts: FillDifferences and UpdatePlan both read the comparison, and UpdatePlan
    // reads the group boxes that UpdateGroupChecks has just set.
    comparison = Compare(*setup.File, *right);
    UpdateGroupChecks();
    FillDifferences();
    UpdatePlan();

    const QList<FieldComparison> diffs = comparison.Differences();
    QString text;
    if (diffs.isEmpty()) {
        text = WithGateway() ? QStringLiteral("The gateway holds the file: nothing differs.")
                             : QStringLiteral("The two files hold the same configuration.");
    } else {
        QStringList groups;
        // Groups are named in WritableGroups order with their own counts, and groups with no
        // difference are left out. The total in front counts every difference.
        for (Group g : WritableGroups) {
            int n = 0;
            for (const FieldComparison &f : diffs)
                n += f.Grp == g;
            if (n > 0) groups << QStringLiteral("%1 (%2)").arg(GroupName(g)).arg(n);
        }
        text = QStringLiteral("%1: %2.").arg(Plural(int(diffs.size()), "difference", "differences"),
                                             groups.join(QStringLiteral(", ")));
    }
    // Set by a failed read or write; the gateway side then holds the last snapshot, not the
    // gateway as it is.
    if (gatewayStale)
        text += QStringLiteral(" The connection was lost: the gateway is shown as it was last "
                               "read.");
    LblSummary->setText(text);
    LblSummary->setAccessibleName(text);
}

void frmCompare::FillDifferences() {
    const bool all = ChkShowIdentical->isChecked();
    const QString left = SideName(true), right = SideName(false);
    // Painting is held off while the tree is cleared and rebuilt, then turned on again at the end.
    Differences->setUpdatesEnabled(false);
    Differences->clear();
    QFont bold = Differences->font();
    bold.setBold(true);

    // The state is said in words to assistive technology and shown as a
    // sign beside the bold face, never by colour alone.
    auto setState = [&](QTreeWidgetItem *item, const QString &sign, const QString &words) {
        item->setText(ColState, sign);
        item->setToolTip(ColState, words);
        item->setData(ColState, Qt::AccessibleTextRole, words);
        item->setTextAlignment(ColState, Qt::AlignCenter);
    };
    const QString differs = QStringLiteral("\u2260"), same = QStringLiteral("="),
                  info = QStringLiteral("i");
    // Builds one top row per group with its listed fields under it, expanded.
    auto addGroup = [&](Group g) {
        const bool infoGroup = g == Group::Information;
        QList<const FieldComparison *> rows;
        int differing = 0;
        for (const FieldComparison &f : comparison.Fields) {
            if (f.Grp != g) continue;
            differing += f.Differs();
            // A field is listed when Show identical is on or when it differs; in the information
            // group it is also listed whenever the two sides are not Equal.
            if (all || f.Differs() || (infoGroup && !f.Equal)) rows << &f;
        }
        // The information group is left out when it has nothing to list. Every writable group gets
        // a top row, marked identical when nothing in it differs.
        if (infoGroup && rows.isEmpty()) return;
        auto *top = new QTreeWidgetItem(Differences);
        const QString count = infoGroup       ? QStringLiteral("information")
                              : differing > 0 ? Plural(differing, "difference", "differences")
                                              : QStringLiteral("identical");
        const QString name =
            infoGroup ? GroupName(g) : QStringLiteral("%1 (%2)").arg(GroupName(g), count);
        top->setText(ColItem, name);
        top->setToolTip(ColItem, name);
        top->setData(ColItem, Qt::AccessibleTextRole, name);
        setState(top, infoGroup ? info : differing > 0 ? differs : same, count);
        if (differing > 0)
            for (int c = 0; c < DifferenceColumns; ++c)
                top->setFont(c, bold);
        // Under its group a row needs no group name ("BaudRate" under COM1);
        // read on its own it has it.
        const QString prefix = GroupName(g) + QLatin1Char(' ');
        for (const FieldComparison *f : rows) {
            auto *item = new QTreeWidgetItem(top);
            const QString what = What(*f);
            // With the prefix "COM1 ", a field "COM1 BaudRate" shows as "BaudRate"; the tooltip
            // and accessible text keep the whole name.
            const QString shown = what.startsWith(prefix) ? what.mid(prefix.size()) : what;
            item->setText(ColItem, shown);
            item->setText(ColLeft, f->AText);
            item->setText(ColRight, f->BText);
            item->setToolTip(ColItem, what);
            item->setToolTip(ColLeft, QStringLiteral("%1: %2").arg(left, f->AText));
            item->setToolTip(ColRight, QStringLiteral("%1: %2").arg(right, f->BText));
            // Read cell by cell, each says which side it is.
            item->setData(ColItem, Qt::AccessibleTextRole, what);
            item->setData(ColLeft, Qt::AccessibleTextRole,
                          QStringLiteral("%1: %2").arg(left, f->AText));
            item->setData(ColRight, Qt::AccessibleTextRole,
                          QStringLiteral("%1: %2").arg(right, f->BText));
            // Information rows always take the "i" sign. The others show = or the not-equal sign
            // from Equal, while bold follows Differs.
            if (infoGroup)
                setState(item, info, QStringLiteral("information"));
            else if (f->Equal)
                setState(item, same, QStringLiteral("same"));
            else
                setState(item, differs, QStringLiteral("differs"));
            if (f->Differs())
                for (int c = 0; c < DifferenceColumns; ++c)
                    item->setFont(c, bold);
        }
        top->setExpanded(true);
    };
    for (Group g : WritableGroups)
        addGroup(g);
    addGroup(Group::Information);
    // Columns are refitted after filling so they size to what is now shown.
    differencesFit->FitToContents();
    Differences->setUpdatesEnabled(true);
}

void frmCompare::ChkShowIdentical_Click() {
    FillDifferences();
    // Listing identical fields changes the wanted width, so the panes are shared out again.
    ShareRoom();
}

QCheckBox *frmCompare::GroupCheck(Group g) const {
    const int i = GroupIndex(g);
    // nullptr for a group outside WritableGroups.
    return i < 0 ? nullptr : groupChecks[size_t(i)];
}

GroupSet frmCompare::CheckedGroups() const {
    GroupSet s;
    for (Group g : WritableGroups)
        // Enabled for its own part: the box is greyed while the window works.
        if (GroupCheck(g)->isEnabledTo(GroupsBox) && GroupCheck(g)->isChecked()) s.Add(g);
    return s;
}

void frmCompare::UpdateGroupChecks() {
    const GroupSet differing = comparison.DifferingGroups();
    for (Group g : WritableGroups) {
        QCheckBox *c = GroupCheck(g);
        int n = 0;
        for (const FieldComparison &f : comparison.Fields)
            n += f.Grp == g && f.Differs();
        // A group that differed already keeps the user's choice.
        const bool keep = c->isEnabledTo(GroupsBox);
        // Blocking signals keeps each change from running UpdatePlan; Recompare calls it once
        // after this loop.
        const QSignalBlocker quiet(c);
        c->setChecked(differing.Has(g) && (keep ? c->isChecked() : true));
        c->setEnabled(differing.Has(g));
        c->setText(n > 0 ? QStringLiteral("%1 (%2)").arg(GroupName(g)).arg(n)
                         : QStringLiteral("%1 (identical)").arg(GroupName(g)));
        c->setAccessibleDescription(n > 0 ? Plural(n, "difference", "differences") +
                                                QStringLiteral("; written when checked")
                                          : QStringLiteral("identical; nothing to write"));
    }
}

void frmCompare::GroupCheck_Click() {
    UpdatePlan();
}

// ---------------------------------------------------------------- the plan

// The bus load the gateway has now and the one it will have once the groups
// chosen are written: only the devices and the bus parameters change it.
QString BudgetChangeText(const ProjectConfig &now, const ProjectConfig &file, GroupSet chosen) {
    // Starts from the gateway's configuration and takes over the file's whole device table and
    // baud code only for the groups chosen.
    ProjectConfig after = now;
    if (chosen.Has(Group::Devices))
        std::copy(std::begin(file.Devices), std::end(file.Devices), std::begin(after.Devices));
    if (chosen.Has(Group::Bus)) after.MasterBaudCode = file.MasterBaudCode;
    // Both figures are the worst-case load from EstimateBusBudget, once for the gateway now and
    // once for the gateway after the write.
    return QStringLiteral("Bus load estimate (worst case): %1 % now, %2 % after the write.")
        .arg(LoadPercentText(EstimateBusBudget(now).WorstPercent),
             LoadPercentText(EstimateBusBudget(after).WorstPercent));
}

void frmCompare::UpdatePlan() {
    // File-to-file mode has no plan.
    if (!WithGateway()) return;
    Plan->clear();
    PlanDetail->clear();
    // Without a snapshot the plan is emptied, and UpdateControls then keeps Write disabled.
    if (!gateway) {
        plan = WritePlan{};
        LblPlanSummary->clear();
        UpdateControls();
        return;
    }
    const GroupSet chosen = CheckedGroups();
    // The reset is offered where it is needed: new bus parameters.
    {
        // Blocked, so unticking the reset here does not re-enter UpdatePlan through its toggled
        // signal.
        const QSignalBlocker quiet(ChkReset);
        const bool busWritten = chosen.Has(Group::Bus);
        ChkReset->setEnabled(busWritten);
        // Without the bus group the reset is unticked and disabled, so Reset below is false.
        if (!busWritten) ChkReset->setChecked(false);
    }
    PlanOptions options;
    options.Groups = chosen;
    options.Reset = ChkReset->isChecked();
    // Planned from the gateway's snapshot toward the file, for the checked groups only.
    plan = BuildWritePlan(gateway->Config, *setup.File, options);

    for (int i = 0; i < plan.Steps.size(); ++i) {
        const PlanStep &s = plan.Steps[i];
        auto *item = new QTreeWidgetItem(Plan);
        const QString bytes = HexBytes(s.Frame);
        item->setText(ColNumber, QString::number(i + 1));
        item->setText(ColRequest, s.Name);
        // A 20-byte frame shows its first 16 bytes followed by " ..."; the tooltip holds all 20 in
        // lines of 16.
        item->setText(ColBytes,
                      s.Frame.size() > PlanBytesShown
                          ? HexBytes(s.Frame.left(PlanBytesShown)) + QStringLiteral(" ...")
                          : bytes);
        item->setText(ColPause,
                      s.PauseAfterMs > 0 ? QStringLiteral("%1 ms").arg(s.PauseAfterMs) : QString());
        item->setToolTip(ColRequest, s.Name);
        item->setToolTip(ColBytes, HexLines(s.Frame));
        item->setData(ColNumber, Qt::AccessibleTextRole,
                      QStringLiteral("Request %1 of %2").arg(i + 1).arg(plan.Steps.size()));
        item->setData(ColBytes, Qt::AccessibleTextRole, QStringLiteral("Bytes: %1").arg(bytes));
        item->setData(ColPause, Qt::AccessibleTextRole,
                      s.PauseAfterMs > 0
                          ? QStringLiteral("then a pause of %1 ms").arg(s.PauseAfterMs)
                          : QStringLiteral("no pause"));
    }

    QString summary;
    // A refused plan is reported first, whatever the groups. Then comes an empty choice, then a
    // plan with nothing left to send, and only then the counts, budget, notes and warnings.
    if (plan.Refused()) {
        QStringList problems;
        for (const PlanProblem &p : plan.Problems)
            problems << p.Text();
        summary = QStringLiteral("The file cannot be written to the gateway as it is:\n") +
                  problems.join(QLatin1Char('\n'));
    } else if (chosen.Empty()) {
        // An identical comparison leaves every box unticked, so it reads "Nothing to write."
        // without blaming the choice.
        summary = comparison.Identical() ? QStringLiteral("Nothing to write.")
                                         : QStringLiteral("Nothing to write: no group is chosen.");
    } else if (plan.Empty()) {
        summary = QStringLiteral("Nothing to write: the gateway holds the file in the groups "
                                 "chosen.");
    } else {
        summary = QStringLiteral("%1 (%2 writing), pauses %3 ms. Expected duration: %4.")
                      .arg(Plural(plan.RequestCount(), "request", "requests"))
                      .arg(plan.WriteCount())
                      .arg(plan.PauseMs())
                      .arg(DurationText(plan.ExpectedMs()));
        summary += QLatin1Char('\n') + BudgetChangeText(gateway->Config, *setup.File, chosen);
        for (const QString &note : plan.Notes)
            summary += QLatin1Char('\n') + note;
        for (const PlanProblem &w : plan.Warnings)
            summary += QStringLiteral("\nWarning: %1").arg(w.Text());
    }
    LblPlanSummary->setText(summary);
    planFit->FitToContents();
    ShareRoom();
    // Selecting the first row fills PlanDetail through ShowPlanStep; an empty plan leaves the
    // detail cleared.
    if (Plan->topLevelItemCount() > 0) Plan->setCurrentItem(Plan->topLevelItem(0));
    UpdateControls();
}

void frmCompare::ShareRoom() {
    // Once the user has moved the handle, the room is shared as they left it.
    if (!WithGateway() || handleMoved) return;
    // Each pane wants its fitted columns plus both frame edges and the width of a vertical scroll
    // bar.
    auto wanted = [](const QTreeWidget *t, const ColumnFit *fit) {
        return fit->Wanted() + 2 * t->frameWidth() +
               t->style()->pixelMetric(QStyle::PM_ScrollBarExtent);
    };
    const int left = wanted(Differences, differencesFit);
    const QMargins m = PlanBox->contentsMargins() + PlanBox->layout()->contentsMargins();
    const int right = wanted(Plan, planFit) + m.left() + m.right();
    // The differences whole first, up to two thirds of the room; the plan
    // takes the rest and scrolls sideways to the bytes.
    const int room = splitter->width() - splitter->handleWidth();
    if (room < left + right) {
        const int first = std::min(left, room * 2 / 3);
        splitter->setSizes({first, room - first});
    } else {
        splitter->setSizes({left, right});
    }
}

void frmCompare::ShowPlanStep() {
    // No current row, or a row beyond the plan, clears the detail.
    const int i = Plan->currentItem() ? Plan->indexOfTopLevelItem(Plan->currentItem()) : -1;
    if (i < 0 || i >= plan.Steps.size()) {
        PlanDetail->clear();
        return;
    }
    const PlanStep &s = plan.Steps[i];
    // A reset request is not awaited; every other request names its reply length and timeout.
    QString then = s.IsReset() ? QStringLiteral("No reply: the gateway restarts.")
                               : QStringLiteral("Awaits a %1-byte reply within %2 ms.")
                                     .arg(s.ReplyLength())
                                     .arg(s.TimeoutMs);
    if (s.PauseAfterMs > 0) then += QStringLiteral(" Then %1 ms pause.").arg(s.PauseAfterMs);
    PlanDetail->setPlainText(
        QStringLiteral("%1 (%2)\n%3\n%4")
            .arg(StepText(plan, i), GroupName(s.Grp), HexBytes(s.Frame), then));
}

// ---------------------------------------------------------------- controls

void frmCompare::UpdateControls() {
    const bool idle = !busy;
    // Show identical stays usable during operations too.
    ChkShowIdentical->setEnabled(true);
    if (!WithGateway()) return;
    // Write needs an idle window, a snapshot, and a plan that is neither refused nor empty.
    const bool canWrite = idle && gateway && !plan.Refused() && !plan.Empty();
    CmdWrite->setEnabled(canWrite);
    // Roll Back is offered only while a backup target is held.
    CmdRollBack->setEnabled(idle && rollback.has_value());
    GroupsBox->setEnabled(idle && gateway != nullptr);
    CmdStop->setVisible(busy);
    // Stop is disabled once pressed, so it asks only once per operation.
    CmdStop->setEnabled(busy && !stopRequested);
    CmdClose->setEnabled(true);
}

void frmCompare::ShowResult(Tone tone, const QString &text) {
    QStyle::StandardPixmap icon = QStyle::SP_MessageBoxInformation;
    QString prefix = QStringLiteral("Done: ");
    if (tone == Tone::Warning) {
        icon = QStyle::SP_MessageBoxWarning;
        prefix = QStringLiteral("Note: ");
    } else if (tone == Tone::Error) {
        icon = QStyle::SP_MessageBoxCritical;
        prefix = QStringLiteral("Failed: ");
    }
    const int size = style()->pixelMetric(QStyle::PM_SmallIconSize, nullptr, this);
    LblResultIcon->setPixmap(style()->standardIcon(icon, nullptr, this).pixmap(size, size));
    // The icon's accessible name is the prefix without its colon and space: "Failed: " gives
    // "Failed".
    LblResultIcon->setAccessibleName(prefix.chopped(2));
    LblResultIcon->show();
    LblResult->setText(text);
    LblResult->setAccessibleName(prefix + text);
    LblResult->show();
}

void frmCompare::ShowBackup(const QString &path) {
    backupPath = path;
    TxtBackup->setText(QDir::toNativeSeparators(path));
    TxtBackup->setCursorPosition(0);
    // An empty path hides the whole backup row.
    BackupRow->setVisible(!path.isEmpty());
}

void frmCompare::CmdOpenBackup_Click() {
    if (backupPath.isEmpty()) return;
    // The desktop picks the program; a file with none is reported instead of failing silently.
    if (!QDesktopServices::openUrl(QUrl::fromLocalFile(backupPath)))
        UserPrompt().MsgBox(QStringLiteral("No program opens %1.").arg(backupPath), WindowTitle,
                            MsgIcon::Information);
}

void frmCompare::CmdOpenFolder_Click() {
    if (backupPath.isEmpty()) return;
    // The folder is taken from the backup's absolute path.
    const QString folder = QFileInfo(backupPath).absolutePath();
    if (!QDesktopServices::openUrl(QUrl::fromLocalFile(folder)))
        UserPrompt().MsgBox(QStringLiteral("No program opens the folder %1.").arg(folder),
                            WindowTitle, MsgIcon::Information);
}

void frmCompare::CmdStop_Click() {
    if (!busy) return;
    // Only sets the flag; the write learns of it by polling StopRequested through the observer.
    stopRequested = true;
    LblProgress->setText(QStringLiteral("Stopping after the request under way..."));
    UpdateControls();
}

// ---------------------------------------------------------------- write

void frmCompare::CmdWrite_Click() {
    // Also refused while a question is open, which can happen because the message box runs its own
    // event loop.
    if (busy || asking || !WithGateway() || !gateway || plan.Empty() || plan.Refused()) return;
    // The window can be deleted while the box is open; IsGone is asked after each box before
    // anything of the window is touched.
    const QPointer<frmCompare> self(this);
    // The plan the user confirmed. Its Chosen groups and Resets option rebuild the plan against a
    // fresh read below, whatever the boxes show by then.
    const WritePlan shown = plan;
    QString question =
        QStringLiteral("Write %1 from %2 to the gateway at %3?\n\n%4 (%5 writing), expected "
                       "duration %6.")
            .arg(shown.Written.Names(), QFileInfo(setup.FilePath).fileName(), setup.Address,
                 Plural(shown.RequestCount(), "request", "requests"),
                 QString::number(shown.WriteCount()), DurationText(shown.ExpectedMs()));
    for (const QString &note : shown.Notes)
        question += QLatin1Char('\n') + note;
    for (const PlanProblem &w : shown.Warnings)
        question += QStringLiteral("\nWarning: %1").arg(w.Text());
    question += QStringLiteral("\n\nThe gateway's configuration is saved as a backup first.");
    if (rollback)
        question += QStringLiteral(" Roll Back still writes back %1, the backup taken before this "
                                   "window's first write.")
                        .arg(QDir::toNativeSeparators(backupPath));
    asking = true;
    const MsgResult answer =
        UserPrompt().MsgBox(question, "Write to Gateway", MsgIcon::Question, MsgButtons::YesNo);
    if (HandlerStack::IsGone(self)) return;
    asking = false;
    // busy is checked again: another handler may have started an operation while the question was
    // open.
    if (answer != MsgResult::Yes || busy) return;

    Tone tone = Tone::Information;
    QString message;
    bool closeAsked = false;
    {
        const Operation op(*this);
        // What is written is planned from the gateway as it is now, and the
        // backup holds that; what the user saw must still be so.
        const SnapshotResult now = ReadGatewayNow(QStringLiteral("Reading the gateway"));
        // A failed read leaves the gateway side stale only when the link is gone, and nothing is
        // written.
        if (!now.Ok()) {
            SettleMainWindow(nullptr, false);
            gatewayStale = !TheLink().IsConnected();
            Recompare();
            ShowResult(Tone::Error,
                       QStringLiteral("The gateway could not be read, so nothing was written: %1")
                           .arg(now.Message));
            message = now.Message;
            tone = Tone::Error;
        } else if (!Compare(gateway->Config, now.Data->Config, CompareScope::DifferencesOnly)
                        .Identical()) {
            SetGateway(*now.Data);
            SettleMainWindow(gateway.get(), false);
            message = QStringLiteral("The gateway has changed since it was read: the differences "
                                     "and the write plan now show it as it is. Nothing was "
                                     "written; check them and write again.");
            ShowResult(Tone::Warning, message);
            tone = Tone::Warning;
        } else {
            SetGateway(*now.Data);
            PlanOptions options;
            options.Groups = shown.Chosen;
            options.Reset = shown.Resets;
            // Rebuilt from the fresh read with the options the user confirmed, not with the boxes
            // as they stand now.
            const WritePlan p = BuildWritePlan(now.Data->Config, *setup.File, options);
            WriteOptions write;
            QElapsedTimer took;
            took.start();
            const WriteReport report =
                ExecuteWrite(*now.Data, *setup.File, p, options, write, Observer());
            // The time the write took, for the result line.
            const qint64 tookMs = took.elapsed();
            lastReport = report;
            // The roll back target is made only at the first write that produced a backup. Later
            // writes keep that first backup as the target and only add their own changes through
            // Include.
            if (!report.BackupPath.isEmpty() && !rollback) {
                rollback = RollBackTarget{};
                rollback->Before = std::make_shared<const Snapshot>(*now.Data);
                ShowBackup(report.BackupPath);
            }
            if (rollback) rollback->Include(p, report);
            // The window and the main window then show the gateway as the write left it.
            ShowGatewayAfter(report);
            const bool pending = report.Status == WriteStatus::PendingReset;
            // A request never answered may have been carried out all the same.
            unsettled = unsettled || (!report.Done() && !pending && report.Wrote());
            if (report.Done()) unsettled = false;
            message = report.Message;
            // A write that ends awaiting a reset counts as a warning, not an error.
            tone = report.Done() ? Tone::Information : pending ? Tone::Warning : Tone::Error;
            QString shownText = message;
            // For example "<groups>: 7 of 9 requests acknowledged, in <duration>." follows the
            // report's message.
            if (report.Acknowledged > 0)
                shownText += QStringLiteral("\n%1: %2 of %3 acknowledged, in %4.")
                                 .arg(p.Written.Names())
                                 .arg(report.Acknowledged)
                                 .arg(Plural(p.RequestCount(), "request", "requests"),
                                      DurationText(int(tookMs)));
            ShowResult(tone, shownText);
        }
        // Read before the Operation ends, because its destructor clears closePending.
        closeAsked = closePending;
    }
    if (HandlerStack::IsGone(self)) return;
    // A write a close stopped: the close's own question says what it left.
    if (tone == Tone::Error && !closeAsked) {
        QString text = message;
        // The backup path is added only when this write's report also names a backup.
        if (!backupPath.isEmpty() && lastReport && !lastReport->BackupPath.isEmpty())
            text += QStringLiteral("\n\nThe backup of the gateway is %1.")
                        .arg(QDir::toNativeSeparators(backupPath));
        UserPrompt().MsgBox(text, "Error", MsgIcon::Error);
    }
}

// A write that ended early leaves the gateway partly written: shown as it
// is, here and in the main window.
void frmCompare::ShowGatewayAfter(const WriteReport &report) {
    // The report's own read-back is used when it has one. Otherwise the gateway is read again
    // while the link is open; failing that, the last snapshot is kept and marked stale.
    std::optional<Snapshot> after = report.ReadBack;
    if (!after && TheLink().IsConnected()) {
        const SnapshotResult again = ReadGatewayNow(QStringLiteral("Reading the gateway"));
        if (again.Ok()) after = again.Data;
    }
    if (after)
        SetGateway(*after);
    else {
        gatewayStale = true;
        Recompare();
    }
    // adopt is true, so an online main window also takes over the snapshot of the gateway as it is
    // now.
    SettleMainWindow(after ? &*after : nullptr, true);
}

void frmCompare::CmdRollBack_Click() {
    // Also refused while a question is open or when there is no backup target.
    if (busy || asking || !WithGateway() || !rollback) return;
    const QPointer<frmCompare> self(this);
    const QString question =
        QStringLiteral("Write the backup %1, taken before this window's first write, back to the "
                       "gateway at %2 (%3)?")
            .arg(QDir::toNativeSeparators(backupPath), setup.Address, rollback->Groups.Names());
    asking = true;
    const MsgResult answer =
        UserPrompt().MsgBox(question, "Roll Back", MsgIcon::Question, MsgButtons::YesNo);
    if (HandlerStack::IsGone(self)) return;
    asking = false;
    // The target is checked again after the question, since the box's event loop can let other
    // handlers run.
    if (answer != MsgResult::Yes || busy || !rollback) return;

    bool failed = false;
    QString message;
    {
        const Operation op(*this);
        WriteOptions write;
        // No new backup is taken, so backupPath keeps naming the state before the first write.
        write.TakeBackup = false;
        const WriteReport report = RollBack(setup.Address, *rollback, write, Observer());
        lastReport = report;
        ShowGatewayAfter(report);
        // A completed roll back clears the target, which disables Roll Back, and clears unsettled.
        if (report.Done()) {
            unsettled = false;
            rollback.reset();
            message = report.Status == WriteStatus::NothingToWrite
                          ? QStringLiteral("Rolled back: the gateway holds the backup already; "
                                           "nothing was written.")
                          : QStringLiteral("Rolled back: the gateway holds the backup again.");
            ShowResult(Tone::Information, message);
        } else {
            failed = true;
            // Roll Back stays offered: the state before the first write is
            // still the target.
            if (report.Wrote()) unsettled = true;
            message = QStringLiteral("The roll back did not complete: %1").arg(report.Message);
            ShowResult(Tone::Error, message);
        }
    }
    // The error box opens only after the operation, and only while the window still exists.
    if (failed && !HandlerStack::IsGone(self))
        UserPrompt().MsgBox(message, "Error", MsgIcon::Error);
}

// ---------------------------------------------------------------- closing

void frmCompare::closeEvent(QCloseEvent *event) {
    if (busy) {
        // The gateway is being read or written inside this window: it closes
        // once that has ended, and a write stops at its next safe point.
        closePending = true;
        stopRequested = true;
        LblProgress->setText(LblProgress->text() +
                             QStringLiteral(" The window closes when this has ended."));
        event->ignore();
        return;
    }
    // A close asked for again while a question is open waits for its answer.
    if (asking) {
        event->ignore();
        return;
    }
    // The question is skipped when HandlerStack reports this window as already closing.
    if (unsettled && !HandlerStack::IsClosing(this)) {
        const QString question =
            QStringLiteral("The last write did not complete, and the gateway may hold part of "
                           "the file. The backup of the gateway is %1.\n\nClose the window?")
                .arg(QDir::toNativeSeparators(backupPath));
        const QPointer<frmCompare> self(this);
        asking = true;
        const MsgResult answer =
            UserPrompt().MsgBox(question, WindowTitle, MsgIcon::Warning, MsgButtons::YesNo);
        // If the window was deleted during the question, nothing more of it is touched.
        if (HandlerStack::IsGone(self)) return;
        asking = false;
        if (answer != MsgResult::Yes) {
            event->ignore();
            return;
        }
    }
    QWidget::closeEvent(event);
    // The poller resumes only when the close is accepted, matching the pause at construction.
    if (event->isAccepted() && WithGateway()) frmNETGW_DNM::ResumePoller();
}
