/*
 * Reads the gateway's input memory and writes its output memory as two byte tables, decodes a list
 * of signals from both areas, draws the ticked ones on a trend and can record the repeated Auto
 * reads to a CSV file. "Get Data" and "Set Data" each send one request through SendAndWait, and a
 * QPointer guard returns at once if the window was deleted while it waited. "Auto" instead drives
 * a 200 ms timer through a three-state machine (send, wait for the reply, show), and each shown
 * read goes to the trend and to any open recording. Output cells are edited through a line edit
 * laid over the current cell. The event filter turns key presses into codes for the editing rules,
 * and every accepted key is written into Link.OutputImage at once. AutoState, getting and setting
 * are shared by the buttons, the timer and the signal editor to keep one request of this window
 * out at a time.
 */
#include "ui/monitor/frmSetAndGetMBVal.h"

#include "ProgramVersion.h"
#include "link/Exchange.h"
#include "link/Frames.h"
#include "link/LinkState.h"
#include "model/ProjectConfig.h"
#include "platform/Clock.h"
#include "platform/FileFolders.h"
#include "platform/ProgramDir.h"
#include "platform/Prompt.h"
#include "platform/widgets/Twips.h"
#include "signals/SignalFile.h"
#include "ui/main/frmNETGW_DNM.h"
#include "ui/monitor/ByteTableView.h"
#include "ui/monitor/TrendChart.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QGroupBox>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QScrollBar>
#include <QSplitter>
#include <QStyle>
#include <QStyleOptionViewItem>
#include <QTableView>
#include <QTableWidget>
#include <QTimer>
#include <QVBoxLayout>

#include <array>

namespace {

// Period of one timer tick. A full Auto cycle takes at least three ticks (send, reply seen,
// shown), which is why the recording header gives 3 * 200 = 600 ms as its interval.
constexpr int AutoIntervalMs = 200;

// Why Auto ended, as a recording's last line says it.
QString LinkClosedWords() {
    // Detail text for an Auto run ended by a dropped link. It goes into the recording's end line
    // and the label, through EndRecording.
    return QStringLiteral("the connection to %1 was closed").arg(Project.GatewayAddress);
}
QString NoReplyWords() {
    return QStringLiteral("no reply from %1 within %2 ms")
        .arg(Project.GatewayAddress, QString::number(CommandTimeoutMs));
}

// Takes the character code from TypedKey: the digits and the letters A to F in either case.
bool IsHexKey(int key) {
    return (key >= '0' && key <= '9') || (key >= 'A' && key <= 'F') || (key >= 'a' && key <= 'f');
}

// The hex digits that are letters; Dec mode beeps at them.
bool IsLetter(int key) {
    return (key >= 'A' && key <= 'F') || (key >= 'a' && key <= 'f');
}

// What a key press is to the editor rules: the character typed (8
// Backspace, 13 Enter, 27 Esc); KeyRefused for a key they turn down with a
// beep, shortcuts such as Ctrl+V, Ctrl+X, Ctrl+Z and keys such as Delete
// or Shift+Insert that would change the box behind the cell's back; or
// KeyPass for keys that type nothing and keep their meaning (arrows, Home,
// End, Tab, a modifier on its own).
constexpr int KeyPass = -1;
// Callers test key >= 0, so KeyRefused (0) still reaches the key handlers. Zero matches neither
// Backspace nor a hex key, so it ends in their beep. KeyPass (-1) goes on to Qt's own handling.
constexpr int KeyRefused = 0;

// Keys listed here type nothing: they go on as KeyPass so the table and editor keep their usual
// navigation. Every other key is judged by its modifiers and then by its text.
int TypedKey(const QKeyEvent *e) {
    switch (e->key()) {
    case Qt::Key_Backspace:
        return 8;
    case Qt::Key_Return:
    case Qt::Key_Enter:
        return 13;
    case Qt::Key_Escape:
        return 27;
    case Qt::Key_Tab:
    case Qt::Key_Backtab:
    case Qt::Key_Left:
    case Qt::Key_Right:
    case Qt::Key_Up:
    case Qt::Key_Down:
    case Qt::Key_Home:
    case Qt::Key_End:
    case Qt::Key_PageUp:
    case Qt::Key_PageDown:
    case Qt::Key_Shift:
    case Qt::Key_Control:
    case Qt::Key_Alt:
    case Qt::Key_AltGr:
    case Qt::Key_Meta:
    case Qt::Key_Super_L:
    case Qt::Key_Super_R:
    case Qt::Key_Hyper_L:
    case Qt::Key_Hyper_R:
    case Qt::Key_Mode_switch:
    case Qt::Key_CapsLock:
    case Qt::Key_NumLock:
    case Qt::Key_ScrollLock:
        return KeyPass;
    default:
        break;
    }
    // Shift is left out of the mask, so Shift+a still counts as typing "A".
    const Qt::KeyboardModifiers m =
        e->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier);
    // AltGr comes as Ctrl+Alt on some systems: its character counts as typed.
    const bool altGr = m.testFlag(Qt::ControlModifier) && m.testFlag(Qt::AltModifier);
    // Ctrl or Meta without Alt is refused, e.g. Ctrl+V returns 0 before its text is looked at. Alt
    // alone is not refused here; its text decides.
    if (!altGr && (m & (Qt::ControlModifier | Qt::MetaModifier))) return KeyRefused;
    const QString t = e->text();
    // Exactly one printable character gives its code, e.g. 'a' gives 97. An empty or non-printing
    // text (Delete, Shift+Insert) gives KeyRefused.
    if (t.size() == 1 && t[0].isPrint()) return t[0].unicode();
    return KeyRefused;
}

// A text of the editor read in the display mode, and written back in it.
QString Normalised(const QString &text, ByteDisplay mode) {
    // Parsing drops leading zeros and bad text alike. In Hex "0a" becomes "A" and "" becomes "0"
    // (toUInt fails to 0). In Dec "007" becomes "7".
    if (mode == ByteDisplay::Hex) return QString::number(text.toUInt(nullptr, 16), 16).toUpper();
    return QString::number(text.toUInt());
}

// The room a cell needs to show text whole in the table's font, grid line
// included.
QSize CellRoom(const QTableView *t, const QString &text) {
    // Builds the option a view item would be drawn with, so the style measures the text as the
    // table really paints it.
    QStyleOptionViewItem opt;
    opt.initFrom(t);
    opt.font = t->font();
    opt.fontMetrics = QFontMetrics(opt.font);
    opt.text = text;
    opt.features |= QStyleOptionViewItem::HasDisplay;
    opt.displayAlignment = Qt::AlignCenter;
    // One extra pixel each way for the grid line between cells, when the grid is shown.
    const int grid = t->showGrid() ? 1 : 0;
    return t->style()->sizeFromContents(QStyle::CT_ItemViewItem, &opt, QSize(), t) +
           QSize(grid, grid);
}

// Read-only and without selection: output edits go through the window's event filter and overlay
// editor, never the view's own editing. The object is a ByteTableView handed out as QTableView,
// and SetInputBackground casts it back on that basis.
QTableView *MakeTable(QWidget *parent, const char *name, const QString &accessibleName,
                      ByteTable *model) {
    auto *t = new ByteTableView(parent);
    t->setObjectName(name);
    t->setAccessibleName(accessibleName);
    t->setModel(model);
    t->setEditTriggers(QAbstractItemView::NoEditTriggers);
    t->setSelectionMode(QAbstractItemView::NoSelection);
    t->setWordWrap(false);
    t->setCornerButtonEnabled(false);
    // The designed 400 x 270 twips, unless the font needs more to show the
    // widest value ("255") and the headers whole.
    const QSize widest = CellRoom(t, QStringLiteral("255"));
    // Width is the larger of the designed size and the room "255" needs.
    int width = std::max(TwipsToPixelsX(400), widest.width());
    int height = std::max(TwipsToPixelsY(270), widest.height());
    // A header text wider or taller than a cell raises every section, since all sections share one
    // default size.
    for (int c = 0; c < ByteTableColumns; ++c)
        width = std::max(width, t->horizontalHeader()->sectionSizeHint(c));
    for (int r = 0; r < ByteTableRows; ++r)
        height = std::max(height, t->verticalHeader()->sectionSizeHint(r));
    t->horizontalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    // The floor is the smaller of the computed size and 300 twips, so a large font never raises
    // the minimum above that.
    t->horizontalHeader()->setMinimumSectionSize(std::min(width, TwipsToPixelsX(300)));
    t->horizontalHeader()->setDefaultSectionSize(width);
    t->horizontalHeader()->setSectionsClickable(false);
    t->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    t->verticalHeader()->setMinimumSectionSize(std::min(height, TwipsToPixelsY(270)));
    t->verticalHeader()->setDefaultSectionSize(height);
    t->verticalHeader()->setSectionsClickable(false);
    // Lets the table's size hint cover every cell. Form_Load sizes the window from it once and
    // then turns this off.
    t->setSizeAdjustPolicy(QAbstractScrollArea::AdjustToContents);
    return t;
}

} // namespace

// Builds the widgets and their connections. Form_Load, which sizes the window and resets state,
// waits for the first show.
frmSetAndGetMBVal::frmSetAndGetMBVal(QWidget *mainWindow) : QWidget(mainWindow, Qt::Window) {
    setObjectName("frmSetAndGetMBVal");
    setWindowTitle("Set / Get IO Memory Data");
    // The window deletes itself when closed. BtnGet_Click and Btn_Set_Click check a QPointer after
    // waiting for this reason.
    setAttribute(Qt::WA_DeleteOnClose);

    auto *whole = new QHBoxLayout(this);
    auto *outer = new QVBoxLayout;
    whole->addLayout(outer);
    // Two radio buttons in one exclusive group, index 0 Hex and index 1 Dec, named name0 and
    // name1. Hex starts checked, and InputMode/OutputMode read button 1.
    auto modeBox = [](QRadioButton *opts[2], const char *name, QWidget *owner) {
        auto *mode = new QGroupBox("Display Mode", owner);
        auto *l = new QVBoxLayout(mode);
        auto *group = new QButtonGroup(mode);
        for (int i = 0; i < 2; ++i) {
            opts[i] = new QRadioButton(i == 0 ? "Hex" : "Dec", mode);
            opts[i]->setObjectName(QStringLiteral("%1%2").arg(name).arg(i));
            group->addButton(opts[i], i);
            l->addWidget(opts[i]);
        }
        opts[0]->setChecked(true);
        return mode;
    };

    // Input side.
    auto *inBox = new QGroupBox("Input Memory", this);
    auto *inRow = new QHBoxLayout(inBox);
    MSFlex_MBInput = MakeTable(inBox, "MSFlex_MBInput", "Input memory bytes", &input);
    inRow->addWidget(MSFlex_MBInput);
    auto *inSide = new QVBoxLayout;
    inRow->addLayout(inSide);
    inSide->addWidget(modeBox(Opt_MBInput, "Opt_MBInput", inBox));
    BtnGet = new QPushButton("Get Data", inBox);
    BtnGet->setObjectName("BtnGet");
    BtnAuto = new QPushButton("Auto", inBox);
    BtnAuto->setObjectName("BtnAuto");
    BtnStop = new QPushButton("Stop", inBox);
    BtnStop->setObjectName("BtnStop");
    // Stop is only enabled while Auto runs. UpdateSendButtons takes over Record's state and text
    // from then on.
    BtnStop->setEnabled(false);
    BtnRecord = new QPushButton("Record...", inBox);
    BtnRecord->setObjectName("BtnRecord");
    BtnRecord->setEnabled(false);
    for (QPushButton *b : {BtnGet, BtnAuto, BtnStop, BtnRecord})
        inSide->addWidget(b);
    inSide->addStretch();
    outer->addWidget(inBox);

    // Output side.
    auto *outBox = new QGroupBox("Output Memory", this);
    auto *outRow = new QHBoxLayout(outBox);
    MSFlex_MBOutput = MakeTable(outBox, "MSFlex_MBOutput", "Output memory bytes", &output);
    outRow->addWidget(MSFlex_MBOutput);
    auto *outSide = new QVBoxLayout;
    outRow->addLayout(outSide);
    outSide->addWidget(modeBox(Opt_MBOutput, "Opt_MBOutput", outBox));
    Btn_Set = new QPushButton("Set Data", outBox);
    Btn_Set->setObjectName("Btn_Set");
    Command1 = new QPushButton("Clear All Setting", outBox);
    Command1->setObjectName("Command1");
    outSide->addWidget(Btn_Set);
    outSide->addWidget(Command1);
    outSide->addStretch();
    outer->addWidget(outBox);
    LblRecording = new QLabel(this);
    LblRecording->setObjectName("LblRecording");
    LblRecording->setTextInteractionFlags(Qt::TextSelectableByMouse);
    // Stays hidden until a recording starts or ends. Its text is selectable, so the file path can
    // be copied.
    LblRecording->hide();
    outer->addWidget(LblRecording);

    // Signals, beside the byte tables.
    auto *sigBox = new QGroupBox("Signals", this);
    auto *sigColumn = new QVBoxLayout(sigBox);
    // Name carries the trend check box. Raw and Scaled are filled by ShowSignals. Scaled is
    // editable only for output signals, which SetSignals grants per item.
    TblSignals = new QTableWidget(0, SignalColumns, sigBox);
    TblSignals->setObjectName("TblSignals");
    TblSignals->setAccessibleName("Signals");
    TblSignals->setHorizontalHeaderLabels({"Name", "Owner", "Type", "Raw", "Scaled", "Unit"});
    TblSignals->verticalHeader()->hide();
    TblSignals->setSelectionBehavior(QAbstractItemView::SelectRows);
    // Any key opens an editor, but only on items with ItemIsEditable, that is the Scaled cell of
    // an output signal.
    TblSignals->setEditTriggers(QAbstractItemView::DoubleClicked |
                                QAbstractItemView::EditKeyPressed |
                                QAbstractItemView::AnyKeyPressed);
    // Row height follows the font, plus 6 pixels of room.
    TblSignals->verticalHeader()->setDefaultSectionSize(TblSignals->fontMetrics().height() + 6);
    TblSignals->setMinimumWidth(TwipsToPixelsX(4500));
    sigColumn->addWidget(TblSignals);
    BtnAddFromMap = new QPushButton("Add from Map", sigBox);
    BtnAddFromMap->setObjectName("BtnAddFromMap");
    BtnLoadSignals = new QPushButton("Load Signals...", sigBox);
    BtnLoadSignals->setObjectName("BtnLoadSignals");
    BtnSaveSignals = new QPushButton("Save Signals...", sigBox);
    BtnSaveSignals->setObjectName("BtnSaveSignals");
    auto *sigButtons = new QHBoxLayout;
    for (QPushButton *b : {BtnAddFromMap, BtnLoadSignals, BtnSaveSignals})
        sigButtons->addWidget(b);
    sigColumn->addLayout(sigButtons);
    // The trend under the signals it draws.
    auto *trendBox = new QGroupBox("Trend", this);
    auto *trendColumn = new QVBoxLayout(trendBox);
    auto *trendControls = new QHBoxLayout;
    CboTrendWindow = new QComboBox(trendBox);
    CboTrendWindow->setObjectName("CboTrendWindow");
    CboTrendWindow->setAccessibleName("Trend time window");
    // Each choice keeps its minutes as item data, which the connection below passes to the chart.
    for (int minutes : TrendChart::WindowChoices)
        CboTrendWindow->addItem(QStringLiteral("%1 min").arg(minutes), minutes);
    ChkSharedScale = new QCheckBox("Shared scale", trendBox);
    ChkSharedScale->setObjectName("ChkSharedScale");
    BtnPauseTrend = new QPushButton("Pause", trendBox);
    BtnPauseTrend->setObjectName("BtnPauseTrend");
    trendControls->addWidget(CboTrendWindow);
    trendControls->addWidget(ChkSharedScale);
    trendControls->addStretch();
    trendControls->addWidget(BtnPauseTrend);
    trendColumn->addLayout(trendControls);
    Trend = new TrendChart(trendBox);
    trendColumn->addWidget(Trend, 1);
    connect(CboTrendWindow, &QComboBox::currentIndexChanged, this,
            [this] { Trend->SetWindowMinutes(CboTrendWindow->currentData().toInt()); });
    connect(ChkSharedScale, &QCheckBox::toggled, Trend, &TrendChart::SetSharedScale);
    // The button only toggles the chart. Its text is set from the chart's PausedChanged signal, so
    // it matches the chart's state rather than the click.
    connect(BtnPauseTrend, &QPushButton::clicked, this,
            [this] { Trend->SetPaused(!Trend->Paused()); });
    connect(Trend, &TrendChart::PausedChanged, this,
            [this](bool paused) { BtnPauseTrend->setText(paused ? "Resume" : "Pause"); });
    auto *rightSide = new QSplitter(Qt::Vertical, this);
    rightSide->setObjectName("SignalsAndTrend");
    // Neither pane can be dragged shut.
    rightSide->setChildrenCollapsible(false);
    rightSide->addWidget(sigBox);
    rightSide->addWidget(trendBox);

    // On a small screen the byte tables keep most of the room.
    whole->addWidget(rightSide);
    // Byte tables get three parts of spare width, the signals and trend one part.
    whole->setStretch(0, 3);
    whole->setStretch(1, 1);
    connect(BtnAddFromMap, &QPushButton::clicked, this, &frmSetAndGetMBVal::BtnAddFromMap_Click);
    connect(BtnLoadSignals, &QPushButton::clicked, this, &frmSetAndGetMBVal::BtnLoadSignals_Click);
    connect(BtnSaveSignals, &QPushButton::clicked, this, &frmSetAndGetMBVal::BtnSaveSignals_Click);
    // itemChanged fires for text edits and check-box toggles alike. fillingSignals (and the
    // blockers in SetSignals/ShowSignals) keep program-made changes out, so only user edits send
    // values or change the trend.
    connect(TblSignals, &QTableWidget::itemChanged, this, [this](QTableWidgetItem *item) {
        if (fillingSignals) return;
        if (item->column() == ColScaled) SetSignalValue(item->row(), item->text());
        if (item->column() == ColName) SetOnTrend(item->row(), item->checkState() == Qt::Checked);
    });
    connect(BtnRecord, &QPushButton::clicked, this, &frmSetAndGetMBVal::BtnRecord_Click);

    // The cell editor, laid over the current output cell.
    txtEdit = new QLineEdit(MSFlex_MBOutput->viewport());
    txtEdit->setObjectName("txtEdit");
    txtEdit->setAccessibleName("Output byte editor");
    // Two hex digits for FF. Form_Load and Opt_MBOutput_Click set 2 or 3 by the mode, with 3 for
    // Dec's "255".
    txtEdit->setMaxLength(2);
    txtEdit->setFrame(false);
    txtEdit->setAlignment(Qt::AlignCenter);
    // Its text changes only by the editing rules: no paste, drop or
    // input-method text can put a value there that the cell does not hold.
    txtEdit->setContextMenuPolicy(Qt::NoContextMenu);
    txtEdit->setAcceptDrops(false);
    txtEdit->setAttribute(Qt::WA_InputMethodEnabled, false);
    txtEdit->hide();

    // Its interval is set in BtnAuto_Click.
    Timer1 = new QTimer(this);
    Timer1->setObjectName("Timer1");

    connect(BtnGet, &QPushButton::clicked, this, &frmSetAndGetMBVal::BtnGet_Click);
    connect(BtnAuto, &QPushButton::clicked, this, &frmSetAndGetMBVal::BtnAuto_Click);
    connect(BtnStop, &QPushButton::clicked, this, &frmSetAndGetMBVal::BtnStop_Click);
    connect(Timer1, &QTimer::timeout, this, &frmSetAndGetMBVal::Timer1_Timer);
    connect(Btn_Set, &QPushButton::clicked, this, &frmSetAndGetMBVal::Btn_Set_Click);
    connect(Command1, &QPushButton::clicked, this, &frmSetAndGetMBVal::Command1_Click);
    // Only the output mode redraws at once. The input mode is read by InputMode at each shown
    // read.
    for (int i = 0; i < 2; ++i)
        connect(Opt_MBOutput[i], &QRadioButton::clicked, this,
                [this, i] { Opt_MBOutput_Click(i); });
    // The highlight moves with the current cell: cleared for the old one, then set on the new one.
    connect(MSFlex_MBOutput->selectionModel(), &QItemSelectionModel::currentChanged, this, [this] {
        MSFlex_MBOutput_LeaveCell();
        MSFlex_MBOutput_EnterCell();
    });
    // The editor's geometry is fixed when shown, so any scroll would leave it over the wrong cell.
    for (QScrollBar *s :
         {MSFlex_MBOutput->horizontalScrollBar(), MSFlex_MBOutput->verticalScrollBar()})
        connect(s, &QScrollBar::valueChanged, this, &frmSetAndGetMBVal::MSFlex_MBOutput_Scroll);
    // The table gets keys and focus, its viewport gets mouse presses, and the editor gets keys,
    // focus, mouse and input-method events; eventFilter routes each.
    MSFlex_MBOutput->installEventFilter(this);
    MSFlex_MBOutput->viewport()->installEventFilter(this);
    txtEdit->installEventFilter(this);
    // Tab leaves the table: the current cell moves by arrow keys and clicks
    // only, never as a side effect of the editor handing back the focus.
    MSFlex_MBOutput->setTabKeyNavigation(false);
    MSFlex_MBInput->setTabKeyNavigation(false);
}

// Form_Load runs once, on the first show. The loaded flag keeps later show events from resizing
// and resetting again.
void frmSetAndGetMBVal::showEvent(QShowEvent *event) {
    QWidget::showEvent(event);
    if (!loaded) {
        loaded = true;
        Form_Load();
    }
}

void frmSetAndGetMBVal::Form_Load() {
    // Both tables whole where the screen allows (adjustSize would stop at
    // two thirds of the screen and cut their last rows).
    if (QScreen *s = QGuiApplication::primaryScreen()) {
        const QRect avail = s->availableGeometry();
        // Sized without scroll bars: a table shown whole needs none, and
        // their room would stay as a blank strip.
        for (QTableView *t : {MSFlex_MBInput, MSFlex_MBOutput}) {
            // Scroll bars are turned off before sizeHint is read, so their room is not counted.
            t->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
            t->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        }
        // Window sized to show both tables whole, but never larger than the screen's available
        // area.
        resize(sizeHint().boundedTo(avail.size()));
        for (QTableView *t : {MSFlex_MBInput, MSFlex_MBOutput}) {
            // From now on the tables no longer drive the window's size, and scroll bars return if
            // the window is made smaller than its contents.
            t->setSizeAdjustPolicy(QAbstractScrollArea::AdjustIgnored);
            t->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
            t->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
        }
        // Centred in the available area. max(0, ...) keeps the top-left corner on screen when the
        // frame is larger than the area.
        move(avail.x() + std::max(0, (avail.width() - frameGeometry().width()) / 2),
             avail.y() + std::max(0, (avail.height() - frameGeometry().height()) / 2));
    }
    // Paired with ResumePoller in Form_Unload.
    frmNETGW_DNM::PausePoller();
    AutoState = 0;
    OutputDisplayMode = 0;
    // An empty input table marks "no read yet": ShowSignals looks at cell 0 and leaves input
    // signals blank while it is empty.
    input.Fill(QString());
    output.ShowBytes(Link.OutputImage, OutputMode());
    // Hex is checked at this point, so this gives 2.
    txtEdit->setMaxLength(OutputMode() == ByteDisplay::Hex ? 2 : 3);
}

// Every close goes through Form_Unload before the window is deleted.
void frmSetAndGetMBVal::closeEvent(QCloseEvent *event) {
    Form_Unload();
    QWidget::closeEvent(event);
}

// The unloaded flag makes a second call do nothing.
void frmSetAndGetMBVal::Form_Unload() {
    if (unloaded) return;
    unloaded = true;
    Timer1->stop();
    AutoState = 0;
    // An outstanding Auto read is dropped. AutoState 0 and the stopped timer keep a late reply
    // from being shown.
    autoTicket.reset();
    // A recording open while the link is down ends as LinkLost, not as Stopped.
    if (recording && !TheLink().IsConnected()) {
        // The main window closes this one when the gateway drops the link:
        // the recording says why, and so does a notice, this window being gone.
        EndRecording(RecordingEnd::LinkLost, LinkClosedWords());
        UserPrompt().Notice(LblRecording->text(), QStringLiteral("Comment"));
    } else {
        EndRecording(RecordingEnd::Stopped, QStringLiteral("the window was closed"));
    }
    frmNETGW_DNM::ResumePoller();
}

// Button 1 is Dec, so anything else, including neither checked, counts as Hex.
ByteDisplay frmSetAndGetMBVal::InputMode() const {
    return Opt_MBInput[1]->isChecked() ? ByteDisplay::Dec : ByteDisplay::Hex;
}

ByteDisplay frmSetAndGetMBVal::OutputMode() const {
    return Opt_MBOutput[1]->isChecked() ? ByteDisplay::Dec : ByteDisplay::Hex;
}

// ---------------------------------------------------------------- input side

void frmSetAndGetMBVal::ShowInputImage() {
    // Signals are refreshed after every read, because input signals decode Link.InputImage.
    input.ShowBytes(Link.InputImage, InputMode());
    ShowSignals();
}

// On a failed Get the background is not reset, so the table stays in the reading colour.
void frmSetAndGetMBVal::SetInputBackground(bool reading) {
    // White while a read is out, button face once its bytes are shown.
    const QColor background =
        reading ? palette().color(QPalette::Base) : palette().color(QPalette::Button);
    static_cast<ByteTableView *>(MSFlex_MBInput)
        ->SetBackground(background); // MakeTable makes both tables
}

// Get and Set need Auto off and this window's own request of that kind not outstanding. Record is
// usable while Auto runs, and while recording so it can be stopped.
void frmSetAndGetMBVal::UpdateSendButtons() {
    // While "Auto" runs its read owns the reply: no other read or write.
    BtnGet->setEnabled(AutoState == 0 && !getting);
    Btn_Set->setEnabled(AutoState == 0 && !setting);
    BtnRecord->setEnabled(AutoState != 0 || recording);
    BtnRecord->setText(recording ? "Stop Recording" : "Record...");
}

// The getting flag blocks a second Get while the first waits, since the window may even be deleted
// before SendAndWait returns.
void frmSetAndGetMBVal::BtnGet_Click() {
    if (getting || AutoState != 0) return;
    if (!TheLink().IsConnected()) {
        ReportLinkDown();
        return;
    }
    // Set before UpdateSendButtons so Get shows disabled during the wait.
    getting = true;
    UpdateSendButtons();
    SetInputBackground(true);
    QPointer<frmSetAndGetMBVal> self = this;
    const RequestResult r =
        SendAndWait(Frames::ReadInputData(Project.NetId), WaitInputData, CommandTimeoutMs);
    // The window was closed meanwhile and deleted itself: no member may be touched.
    if (!self) return;
    getting = false;
    UpdateSendButtons();
    // Only a reply puts new bytes on screen. Any other result keeps the old ones and reports no
    // acknowledgement.
    if (r == RequestResult::Replied) {
        ShowInputImage();
        SetInputBackground(false);
    } else {
        ReportNoAcknowledgement();
    }
}

// A second click while Auto runs does nothing. AutoState 1 makes the first tick send a read.
void frmSetAndGetMBVal::BtnAuto_Click() {
    if (AutoState != 0) return;
    BtnStop->setEnabled(true);
    BtnAuto->setEnabled(false);
    Timer1->setInterval(AutoIntervalMs);
    AutoState = 1;
    UpdateSendButtons();
    Timer1->start();
}

// Ends any recording with "Auto stopped"; without one, EndRecording does nothing. Also the common
// end of StopAutoWith.
void frmSetAndGetMBVal::BtnStop_Click() {
    EndRecording(RecordingEnd::Stopped, QStringLiteral("Auto stopped"));
    BtnStop->setEnabled(false);
    BtnAuto->setEnabled(true);
    Timer1->stop();
    AutoState = 0;
    autoTicket.reset(); // the link ends the read by itself
    UpdateSendButtons();
}

// The recording is ended first as LinkLost with the reason. BtnStop_Click's own EndRecording then
// finds nothing to end. The report comes last, once the buttons are back in their idle state.
void frmSetAndGetMBVal::StopAutoWith(void (*report)(), const QString &why) {
    EndRecording(RecordingEnd::LinkLost, why);
    BtnStop_Click();
    report();
}

// One step per tick: 1 sends, 2 looks for the reply, 3 shows it and goes back to 1. With a prompt
// reply a read sent at t is seen at t+200, shown at t+400, and the next is sent at t+600. A slow
// reply repeats state 2.
void frmSetAndGetMBVal::Timer1_Timer() {
    // Never waits: a tick sends, looks or shows, and returns.
    switch (AutoState) {
    case 1: {
        if (!TheLink().IsConnected()) {
            StopAutoWith(ReportLinkDown, LinkClosedWords());
            return;
        }
        SetInputBackground(true);
        // Start hands back a ticket that can already be Done when the request could not go out at
        // all.
        autoTicket =
            TheLink().Start(Frames::ReadInputData(Project.NetId), WaitInputData, CommandTimeoutMs);
        if (autoTicket->Done()) {
            const RequestResult r = autoTicket->Result();
            autoTicket.reset();
            // Another request is out (a command of the main window): the
            // next tick tries again.
            if (r == RequestResult::Busy) return;
            if (r == RequestResult::NotConnected)
                StopAutoWith(ReportLinkDown, LinkClosedWords());
            else
                StopAutoWith(ReportNoAcknowledgement, NoReplyWords());
            return;
        }
        // Start of the backstop timeout checked in state 2.
        AutoSentTick = TickCount();
        AutoState = 2;
        break;
    }
    case 2:
        if (autoTicket && autoTicket->Done()) {
            if (autoTicket->Result() == RequestResult::Replied) {
                AutoState = 3;
                // The read's time is taken when the reply is seen, one tick before it is shown.
                // readSinceStart is 0 when no recording is open, as recordClock is then invalid.
                readAt = QDateTime::currentDateTime();
                readSinceStart = recordClock.isValid() ? recordClock.elapsed() : 0;
            } else {
                // The message depends on whether the link is still up when the failure is seen.
                StopAutoWith(ReportNoAcknowledgement,
                             TheLink().IsConnected() ? NoReplyWords() : LinkClosedWords());
            }
        } else if (!autoTicket || TickCount() - AutoSentTick > uint32_t(CommandTimeoutMs) + 1000) {
            // The link ends every request by its deadline; this is only a
            // backstop.
            StopAutoWith(ReportNoAcknowledgement, NoReplyWords());
        }
        break;
    case 3:
        // AutoState is back to 1 before TakeRead, so a recording error ending Auto's recording
        // does not stop the timer.
        autoTicket.reset();
        ShowInputImage();
        SetInputBackground(false);
        AutoState = 1;
        TakeRead();
        break;
    default:
        // Any state not listed stops the timer.
        Timer1->stop();
        break;
    }
}

// The trend gets every shown read, recording or not. The output image is taken at the same moment,
// so each row holds both areas.
void frmSetAndGetMBVal::TakeRead() {
    const AreaBytes in(Link.InputImage);
    const AreaBytes out(Link.OutputImage);
    Trend->AddRead(readAt.toMSecsSinceEpoch(), in, out);
    if (!recording) return;
    // A failed row ends the recording as WriteError with the file's error text, and tells the user
    // since Auto keeps running.
    if (!recording->Row(readAt, readSinceStart, in, out)) {
        const QString error = recording->ErrorString();
        EndRecording(RecordingEnd::WriteError, error);
        UserPrompt().Notice(LblRecording->text(), QStringLiteral("Error"));
        return;
    }
    // Row count refreshed after each written row.
    LblRecording->setText(QStringLiteral("Recording to %1: %2 rows")
                              .arg(QDir::toNativeSeparators(recordFile->fileName()))
                              .arg(recording->Rows()));
}

// ---------------------------------------------------------------- recording

void frmSetAndGetMBVal::BtnRecord_Click() {
    // While recording the button stops it, with no detail text.
    if (recording) {
        EndRecording(RecordingEnd::Stopped, QString());
        return;
    }
    // Recording needs Auto running: rows come only from TakeRead.
    if (AutoState == 0) return;
    const QString path =
        AskSaveFile(QStringLiteral("recording"),
                    {QStringLiteral("Record"), QStringLiteral("CSV Files (*.csv)|*.csv"),
                     ProgramDir(), QStringLiteral("recording.csv")});
    // Auto went on meanwhile, and may have ended.
    if (path.isEmpty() || AutoState == 0 || recording) return;
    // An existing file is overwritten from the start.
    auto file = std::make_unique<QFile>(path);
    if (!file->open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        UserPrompt().MsgBox(QStringLiteral("Can't write the recording to %1: %2.")
                                .arg(QDir::toNativeSeparators(path), file->errorString()),
                            QStringLiteral("Error"), MsgIcon::Error);
        return;
    }
    RecordingHeader header;
    header.Program = QStringLiteral("gx4120 %1").arg(ProgramVersion());
    header.Gateway = Project.GatewayAddress;
    // One Auto cycle is three ticks, as traced in Timer1_Timer.
    header.IntervalMs = AutoIntervalMs * 3;
    header.Signals = signalList;
    // Owners stay aligned with Signals by index.
    for (const Signal &s : std::as_const(signalList))
        header.Owners << OwnerOf(s, Project).Text;
    auto rec = std::make_unique<CsvRecording>(file.get());
    // Started before Begin, so row times count from the start of the file.
    recordClock.start();
    const bool begun = rec->Begin(header, QDateTime::currentDateTime());
    // Both are stored before Begin's result is checked, so EndRecording can still name the file
    // and row count on failure.
    recordFile = std::move(file);
    recording = std::move(rec);
    LblRecording->show();
    // A failed header write ends the recording at once, leaving only the end label and a notice.
    if (!begun) {
        EndRecording(RecordingEnd::WriteError, recording->ErrorString());
        UserPrompt().Notice(LblRecording->text(), QStringLiteral("Error"));
        return;
    }
    LblRecording->setText(
        QStringLiteral("Recording to %1: 0 rows").arg(QDir::toNativeSeparators(path)));
    UpdateSendButtons();
}

// Without a recording nothing happens, so the stop paths can call it freely. The label text is
// built before reset because it needs the row count and file name.
void frmSetAndGetMBVal::EndRecording(RecordingEnd why, const QString &detail) {
    if (!recording) return;
    recording->End(why, detail, QDateTime::currentDateTime());
    QString text = QStringLiteral("Recording ended: %1").arg(CsvRecording::EndWords(why));
    if (!detail.isEmpty()) text += QStringLiteral(": ") + detail;
    text += QStringLiteral(" (%1 rows in %2)")
                .arg(recording->Rows())
                .arg(QDir::toNativeSeparators(recordFile->fileName()));
    recording.reset();
    recordFile.reset(); // closed
    // Invalid again, so later reads give readSinceStart 0.
    recordClock.invalidate();
    LblRecording->setText(text);
    LblRecording->show();
    UpdateSendButtons();
}

// ---------------------------------------------------------------- output side

void frmSetAndGetMBVal::Btn_Set_Click() {
    // Same rules as Get: one write at a time, and none while Auto owns the link.
    if (setting || AutoState != 0) return;
    if (!TheLink().IsConnected()) {
        ReportLinkDown();
        return;
    }
    setting = true;
    UpdateSendButtons();
    // The bytes as they are now; edits made during the wait go with the next write.
    const QByteArray frame = Frames::WriteOutputData(
        Project.NetId, std::span<const uint8_t, DataAreaSize>(Link.OutputImage));
    QPointer<frmSetAndGetMBVal> self = this;
    const RequestResult r = SendAndWait(frame, WaitOutputDataAck, CommandTimeoutMs);
    // Same guard as in BtnGet_Click: the window may have been deleted during the wait.
    if (!self) return;
    setting = false;
    UpdateSendButtons();
    // On failure the bytes stay in Link.OutputImage and the table; only a message is shown.
    if (r != RequestResult::Replied) ReportNoAcknowledgement();
}

// Zeroes the local output image and table. Nothing is sent until "Set Data".
void frmSetAndGetMBVal::Command1_Click() {
    std::fill(std::begin(Link.OutputImage), std::end(Link.OutputImage), uint8_t(0));
    output.Fill(QStringLiteral("0"));
    ShowSignals();
}

// ---------------------------------------------------------------- signals

void frmSetAndGetMBVal::SetSignals(const QList<Signal> &list) {
    // A signal on the trend stays there when the list is set again.
    const QList<Signal> onTrend = Trend->Signals();
    // Table rows are rebuilt from scratch; each row r stands for signalList[r].
    signalList = list;
    // The blocker stops itemChanged, and fillingSignals also guards the handler against anything
    // that still gets through.
    const QSignalBlocker block(TblSignals);
    fillingSignals = true;
    TblSignals->setRowCount(int(signalList.size()));
    for (int r = 0; r < int(signalList.size()); ++r) {
        const Signal &s = signalList[r];
        // Raw and Scaled start empty; ShowSignals fills them below.
        const QString texts[SignalColumns] = {
            s.Name, OwnerOf(s, Project).Text, TypeName(s.Type), QString(), QString(), s.Unit};
        for (int c = 0; c < SignalColumns; ++c) {
            auto *item = new QTableWidgetItem(texts[c]);
            // Only an output signal's value is typed; the rest is read.
            Qt::ItemFlags flags = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
            if (c == ColScaled && s.Area == SignalArea::Output) flags |= Qt::ItemIsEditable;
            if (c == ColName) flags |= Qt::ItemIsUserCheckable;
            item->setFlags(flags);
            // A signal stays ticked when the trend's previous list contains an equal Signal.
            if (c == ColName)
                item->setCheckState(onTrend.contains(s) ? Qt::Checked : Qt::Unchecked);
            if (c == ColRaw || c == ColScaled)
                item->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
            TblSignals->setItem(r, c, item);
        }
    }
    fillingSignals = false;
    // The trend gets the ticked rows in table order.
    UpdateTrendSignals();
    ShowSignals();
    // Sized after ShowSignals so the value columns fit their text.
    TblSignals->resizeColumnsToContents();
}

// Stops at the shorter of the list and the table, so a row without a signal is never read.
void frmSetAndGetMBVal::UpdateTrendSignals() {
    QList<Signal> chosen;
    for (int r = 0; r < int(signalList.size()) && r < TblSignals->rowCount(); ++r)
        if (const QTableWidgetItem *i = TblSignals->item(r, ColName))
            if (i->checkState() == Qt::Checked) chosen << signalList[r];
    Trend->SetSignals(chosen);
}

// Counts ticked rows other than this one. Ticking while that count already equals MaxSignals is
// turned back to unticked, and the user is told.
bool frmSetAndGetMBVal::SetOnTrend(int row, bool on) {
    QTableWidgetItem *item = TblSignals->item(row, ColName);
    if (!item) return false;
    int ticked = 0;
    for (int r = 0; r < TblSignals->rowCount(); ++r)
        if (r != row && TblSignals->item(r, ColName) &&
            TblSignals->item(r, ColName)->checkState() == Qt::Checked)
            ++ticked;
    bool ok = true;
    if (on && ticked >= SignalHistory::MaxSignals) {
        on = false;
        ok = false;
    }
    {
        // Setting the box here must not fire itemChanged again, which would come back into this
        // method.
        const QSignalBlocker block(TblSignals);
        item->setCheckState(on ? Qt::Checked : Qt::Unchecked);
    }
    UpdateTrendSignals();
    if (!ok)
        UserPrompt().MsgBox(QStringLiteral("The trend draws %1 signals at the most: take one off "
                                           "before adding %2.")
                                .arg(SignalHistory::MaxSignals)
                                .arg(signalList.value(row).Name),
                            QStringLiteral("Comment"), MsgIcon::Question);
    // False when the tick was refused; the box shows the refused state either way.
    return ok;
}

// Decodes each signal from its own area. Raw shows the decoded number and Scaled its converted
// value.
void frmSetAndGetMBVal::ShowSignals() {
    const QSignalBlocker block(TblSignals);
    fillingSignals = true;
    for (int r = 0; r < int(signalList.size()) && r < TblSignals->rowCount(); ++r) {
        const Signal &s = signalList[r];
        const bool in = s.Area == SignalArea::Input;
        // The input side is empty until the first read.
        const bool known = !in || !input.Text(0).isEmpty();
        QString raw, scaled;
        if (known) {
            const double v = DecodeRaw(
                s, std::span<const uint8_t, DataAreaSize>(in ? Link.InputImage : Link.OutputImage));
            raw = RawText(s, v);
            scaled = ValueText(s.ToValue(v));
        }
        if (QTableWidgetItem *i = TblSignals->item(r, ColRaw)) i->setText(raw);
        if (QTableWidgetItem *i = TblSignals->item(r, ColScaled)) i->setText(scaled);
    }
    fillingSignals = false;
}

// The table is rebuilt only when AddFromMap reports signals added.
void frmSetAndGetMBVal::BtnAddFromMap_Click() {
    QList<Signal> list = signalList;
    if (AddFromMap(list, Project) > 0) SetSignals(list);
}

// The file's good signals replace the list. Lines that failed are listed in one warning
// afterwards.
void frmSetAndGetMBVal::BtnLoadSignals_Click() {
    const QString path = UserPrompt().OpenFile(SettingsFileDialog(QStringLiteral("Load Signals")));
    if (path.isEmpty()) return;
    SignalLoad load;
    QString error;
    if (!ReadSignalsFile(path, load, &error)) {
        UserPrompt().MsgBox(error, QStringLiteral("Error"), MsgIcon::Error);
        return;
    }
    SetSignals(load.Signals);
    if (!load.Bad.isEmpty()) {
        QStringList lines;
        for (const SettingsFileError &e : std::as_const(load.Bad))
            lines << e.Text();
        UserPrompt().MsgBox(lines.join(QLatin1Char('\n')), QStringLiteral("Warning"),
                            MsgIcon::Warning);
    }
}

// Writes the whole current list; a cancelled dialog writes nothing.
void frmSetAndGetMBVal::BtnSaveSignals_Click() {
    const QString path = UserPrompt().SaveFile(SettingsFileDialog(QStringLiteral("Save Signals")));
    if (path.isEmpty()) return;
    QString error;
    if (!WriteSignalsFile(path, signalList, &error))
        UserPrompt().MsgBox(error, QStringLiteral("Error"), MsgIcon::Error);
}

// An out-of-range row does nothing and shows no message.
bool frmSetAndGetMBVal::SetSignalValue(int row, const QString &text) {
    if (row < 0 || row >= int(signalList.size())) return false;
    const Signal s = signalList[row];
    // Each refusal redraws the table from the bytes, so the typed text is replaced by the value
    // really held.
    auto refuse = [&](const QString &why) {
        ShowSignals(); // the value the bytes hold, again
        UserPrompt().MsgBox(why, QStringLiteral("Comment"), MsgIcon::Question);
        return false;
    };
    if (s.Area != SignalArea::Output)
        return refuse(QStringLiteral("%1 is an input signal: its value is read").arg(s.Name));
    // Sending waits for idle: a running Auto or an outstanding write refuses the value.
    if (AutoState != 0 || setting)
        return refuse(QStringLiteral("Press \"Stop\" before sending a value: the automatic "
                                     "refresh owns the link"));
    const std::optional<double> value = ParseValue(text);
    if (!value) return refuse(QStringLiteral("\"%1\" is not a number").arg(text.trimmed()));
    // Encoded into a copy, so a value EncodeValue rejects leaves Link.OutputImage untouched.
    std::array<uint8_t, DataAreaSize> bytes;
    std::copy(std::begin(Link.OutputImage), std::end(Link.OutputImage), bytes.begin());
    QString error;
    if (!EncodeValue(s, *value, bytes, &error)) return refuse(error);
    // Only a good encoding reaches the image, which Btn_Set_Click then sends whole, with its own
    // checks and failure message.
    std::copy(bytes.begin(), bytes.end(), std::begin(Link.OutputImage));
    output.ShowBytes(Link.OutputImage, OutputMode());
    ShowSignals();
    // The monitor's own write: its checks, its message on failure.
    Btn_Set_Click();
    return true;
}

// Index 0 Hex allows 2 digits, index 1 Dec allows 3. The table is redrawn only when the mode
// changed, and OutputDisplayMode keeps the one last shown.
void frmSetAndGetMBVal::Opt_MBOutput_Click(int index) {
    txtEdit->setMaxLength(index == 0 ? 2 : 3);
    if (index != OutputDisplayMode)
        output.ShowBytes(Link.OutputImage, index == 0 ? ByteDisplay::Hex : ByteDisplay::Dec);
    OutputDisplayMode = static_cast<uint8_t>(index);
}

// -1 when the table has no current cell; callers then do nothing.
int frmSetAndGetMBVal::CurrentOutputCell() const {
    const QModelIndex i = MSFlex_MBOutput->currentIndex();
    return i.isValid() ? ByteTable::Cell(i) : -1;
}

// The cell's text becomes its byte. Hex is capped at 255, with empty text giving 0. Dec "300" is
// clamped to 255 and the cell rewritten to "255".
void frmSetAndGetMBVal::CommitOutputCell() {
    const int k = CurrentOutputCell();
    if (k < 0) return;
    const QString text = output.Text(k);
    unsigned value = 0;
    if (OutputMode() == ByteDisplay::Hex) {
        value = std::min(text.toUInt(nullptr, 16), 255u);
    } else {
        value = text.toUInt();
        if (value > 255) {
            output.SetText(k, QStringLiteral("255"));
            value = 255;
        }
    }
    Link.OutputImage[k] = static_cast<uint8_t>(value);
}

// The editor gets the cell's rectangle, its text in upper case and the focus, with the caret after
// the last character.
void frmSetAndGetMBVal::ShowCellEditor() {
    const QModelIndex i = MSFlex_MBOutput->currentIndex();
    if (!i.isValid()) return;
    txtEdit->setGeometry(MSFlex_MBOutput->visualRect(i));
    txtEdit->setText(output.Text(ByteTable::Cell(i)).toUpper());
    txtEdit->show();
    txtEdit->setCursorPosition(txtEdit->text().size());
    txtEdit->setFocus();
}

// Stores the cell in enteredCell and marks it in EditCellColour.
void frmSetAndGetMBVal::MSFlex_MBOutput_EnterCell() {
    enteredCell = CurrentOutputCell();
    output.SetHighlight(enteredCell, QColor::fromRgb(EditCellColour));
}

void frmSetAndGetMBVal::MSFlex_MBOutput_LeaveCell() {
    output.SetHighlight(-1, QColor());
    enteredCell = -1;
}

// Only the highlight goes; enteredCell is kept.
void frmSetAndGetMBVal::MSFlex_MBOutput_LostFocus() {
    output.SetHighlight(-1, QColor());
}

// Focus goes back to the table before the editor hides, so it stays in the table.
void frmSetAndGetMBVal::MSFlex_MBOutput_Scroll() {
    if (txtEdit->hasFocus()) MSFlex_MBOutput->setFocus();
    txtEdit->hide();
}

void frmSetAndGetMBVal::txtEdit_LostFocus() {
    txtEdit->hide();
}

// Outside the grid nothing happens. A click makes the byte 0: the cell is emptied so the editor
// opens empty, then the cell holds "0" and is committed. E.g. a cell showing 7F becomes 0 with an
// empty editor over it.
void frmSetAndGetMBVal::MSFlex_MBOutput_MouseDown(int row, int column) {
    if (row < 0 || row >= ByteTableRows || column < 0 || column >= ByteTableColumns) return;
    const QModelIndex i = output.index(row, column);
    if (MSFlex_MBOutput->currentIndex() != i) MSFlex_MBOutput->setCurrentIndex(i);
    const int k = ByteTable::Cell(i);
    // The click empties the cell and opens an empty editor over it; the
    // empty cell stands for 0.
    output.SetText(k, QString());
    ShowCellEditor();
    output.SetText(k, QStringLiteral("0"));
    CommitOutputCell();
}

// Keys reaching the table itself, with the editor hidden. Backspace on one character gives "0"; on
// more it drops the last, "12" becoming "1", and opens the editor. A hex key replaces the whole
// cell with that character and opens the editor, unless the cell is already at the length limit.
bool frmSetAndGetMBVal::MSFlex_MBOutput_KeyPress(int key) {
    const int k = CurrentOutputCell();
    if (k < 0) return true;
    const bool dec = OutputMode() == ByteDisplay::Dec;
    const QString cell = output.Text(k);
    if (key == 8) {
        if (cell.size() < 2) {
            output.SetText(k, QStringLiteral("0"));
        } else {
            output.SetText(k, cell.chopped(1));
            ShowCellEditor();
        }
    } else if (IsHexKey(key)) {
        if (cell.size() >= txtEdit->maxLength() || (dec && IsLetter(key))) {
            UserPrompt().Beep();
            return true;
        }
        output.SetText(k, QString(QChar(key)).toUpper());
        ShowCellEditor();
    } else {
        UserPrompt().Beep();
    }
    CommitOutputCell();
    return true;
}

// Keys typed in the editor. The cell text and the box are kept in step, and the byte is committed
// after each.
bool frmSetAndGetMBVal::txtEdit_KeyPress(int key) {
    const int k = CurrentOutputCell();
    if (k < 0) return true;
    const ByteDisplay mode = OutputMode();
    QString box = txtEdit->text();
    // Backspace removes the character before the caret from both the cell and the box. E.g. Hex
    // box "A5" with the caret at 2 leaves "A" and the caret at 1. An empty cell is shown as "0".
    if (key == 8) {
        if (box.isEmpty()) box = QStringLiteral("0");
        box = Normalised(box, mode);
        const int caret = std::min<int>(txtEdit->cursorPosition(), box.size());
        QString cell = output.Text(k);
        if (caret >= 1 && caret - 1 < cell.size()) cell.remove(caret - 1, 1);
        output.SetText(k, cell.isEmpty() ? QStringLiteral("0") : cell);
        if (caret >= 1) box.remove(caret - 1, 1);
        txtEdit->setText(box);
        txtEdit->setCursorPosition(std::max(0, caret - 1));
    } else if (key == 27 || (key >= 37 && key <= 40)) {
        output.SetText(k, box);
    } else if (IsHexKey(key)) {
        if (box.size() >= txtEdit->maxLength() || (mode == ByteDisplay::Dec && IsLetter(key))) {
            UserPrompt().Beep();
            return true;
        }
        // At the caret, where Backspace works too.
        const int caret = std::clamp<int>(txtEdit->cursorPosition(), 0, box.size());
        const QString typed = box.left(caret) + QChar(key).toUpper() + box.mid(caret);
        output.SetText(k, Normalised(typed, mode));
        txtEdit->setText(typed);
        txtEdit->setCursorPosition(caret + 1);
    } else {
        UserPrompt().Beep();
    }
    CommitOutputCell();
    return true;
}

// Key codes of 0 and above are consumed by the handlers, which always return true. KeyPass (-1)
// falls through to Qt, so arrows still move the current cell.
bool frmSetAndGetMBVal::eventFilter(QObject *watched, QEvent *event) {
    const QEvent::Type type = event->type();
    if (watched == MSFlex_MBOutput) {
        if (type == QEvent::KeyPress) {
            const int key = TypedKey(static_cast<QKeyEvent *>(event));
            if (key >= 0) return MSFlex_MBOutput_KeyPress(key);
        } else if (type == QEvent::FocusOut) {
            MSFlex_MBOutput_LostFocus();
        }
    } else if (watched == MSFlex_MBOutput->viewport()) {
        // Left presses and double-clicks on the viewport are swallowed even off the cells. Other
        // buttons go on to the view.
        if (type == QEvent::MouseButtonPress || type == QEvent::MouseButtonDblClick) {
            auto *m = static_cast<QMouseEvent *>(event);
            if (m->button() == Qt::LeftButton) {
                const QModelIndex i = MSFlex_MBOutput->indexAt(m->position().toPoint());
                if (i.isValid()) MSFlex_MBOutput_MouseDown(i.row(), i.column());
                return true;
            }
        }
    } else if (watched == txtEdit) {
        if (type == QEvent::KeyPress) {
            const int key = TypedKey(static_cast<QKeyEvent *>(event));
            if (key >= 0) return txtEdit_KeyPress(key);
        } else if (type == QEvent::FocusOut) {
            txtEdit_LostFocus();
        } else if (type == QEvent::MouseButtonPress || type == QEvent::MouseButtonRelease ||
                   type == QEvent::MouseButtonDblClick) {
            // The middle button pastes the selection: refused like Ctrl+V.
            if (static_cast<QMouseEvent *>(event)->button() == Qt::MiddleButton) {
                if (type == QEvent::MouseButtonRelease) UserPrompt().Beep();
                return true;
            }
        } else if (type == QEvent::InputMethod) {
            // Input-method events are always swallowed; only those that would commit text beep.
            if (!static_cast<QInputMethodEvent *>(event)->commitString().isEmpty())
                UserPrompt().Beep();
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}
