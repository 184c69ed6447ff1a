/*
 * Lets the user place each connection row of the input and output areas on bytes of a memory grid,
 * then stores both maps in the project and sends them to the gateway. The constructor makes one
 * shared MemoryMapArea per area and builds a table and a grid page over it; the area's CellChanged
 * and RowChanged callbacks redraw grid cells and table rows, and presses on table and grid arrive
 * queued and run one at a time through RunPress. On first show Form_Load pauses the poller, fills
 * the tables from the project and warns about entries no row can show; closing resumes the poller.
 * OK checks list sizes, asks about unshown entries, then commits and sends input before output,
 * while the applying flag blocks edits and closing.
 */
#include "ui/memory/frmInternalMem.h"

#include "link/Exchange.h"
#include "link/Frames.h"
#include "model/ProjectConfig.h"
#include "modules/getTime.h"
#include "platform/Prompt.h"
#include "platform/widgets/Twips.h"
#include "ui/main/frmNETGW_DNM.h"
#include "ui/memory/MemoryGrid.h"

#include "platform/widgets/Placement.h"
#include <QCloseEvent>
#include <QFontMetrics>
#include <QFrame>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QTabWidget>
#include <QTableWidget>
#include <QTimer>
#include <QVBoxLayout>
#include <QWindow>

namespace {

// Passed as the second argument of every MsgBox call in this file.
const QString Comment = QStringLiteral("Comment");

// QColor::fromRgb ignores the top byte of the value, so 0xFFFFFF gives opaque white.
QColor Rgb(uint32_t rgb) {
    return QColor::fromRgb(rgb);
}

// Uppercase "#RRGGBB": 0x6FB7FF gives "#6FB7FF".
QString ColourName(uint32_t rgb) {
    return Rgb(rgb).name(QColor::HexRgb).toUpper();
}

// Any value other than AreaInput reads as "output".
const char *AreaWord(int a) {
    return a == AreaInput ? "input" : "output";
}

// "2 memory map entries", "1 memory map entry".
QString EntriesText(int n) {
    return n == 1 ? QStringLiteral("1 memory map entry")
                  : QStringLiteral("%1 memory map entries").arg(n);
}

} // namespace

frmInternalMem::frmInternalMem(QWidget *mainWindow) : QWidget(mainWindow, Qt::Window) {
    setObjectName("frmInternalMem");
    setWindowTitle("Internal Memory Configuration");
    setAttribute(Qt::WA_DeleteOnClose);
    // The areas must exist before BuildPage, which hands each grid a reference to its area.
    areas[AreaInput] = std::make_shared<MemoryMapArea>(AreaInput);
    areas[AreaOutput] = std::make_shared<MemoryMapArea>(AreaOutput);

    auto *outer = new QVBoxLayout(this);
    auto *top = new QHBoxLayout;
    outer->addLayout(top);

    // Address tables: one place, the one of the current tab page shown.
    auto *tables = new QVBoxLayout;
    top->addLayout(tables, 1);
    // Twips widths of the first eight columns; the ninth, Color, takes the rest through the
    // stretched last section.
    static const int widths[] = {700, 1150, 1000, 800, 600, 500, 600, 500};
    for (int a = 0; a < 2; ++a) {
        auto *t = new QTableWidget(0, 9, this);
        t->setObjectName(a == AreaInput ? "AddressTableGrid0" : "AddressTableGrid1");
        t->setAccessibleName(a == AreaInput ? "Input address table" : "Output address table");
        t->setHorizontalHeaderLabels(
            {"MAC ID", "Device", "Comm.", "Desc.", "I Type", "I Len", "From", "To", "Color"});
        t->verticalHeader()->hide();
        t->verticalHeader()->setDefaultSectionSize(TwipsToPixelsY(255));
        t->setEditTriggers(QAbstractItemView::NoEditTriggers);
        t->setSelectionMode(QAbstractItemView::NoSelection);
        t->setWordWrap(false);
        // The widths are those of the classic small dialog font; a larger
        // font widens a column so its header and texts are not cut.
        static const char *const samples[] = {"MAC ID", "Device", "Bit-Strobe", "Output",
                                              "I Type", "I Len",  "40512",      "40512"};
        // Each column gets the larger of its twips width and its sample text plus one line height
        // as padding.
        const QFontMetrics fm(t->font());
        for (int c = 0; c < 8; ++c)
            t->setColumnWidth(c, std::max(TwipsToPixelsX(widths[c]),
                                          fm.horizontalAdvance(samples[c]) + fm.height()));
        t->horizontalHeader()->setStretchLastSection(true);
        t->horizontalHeader()->setSectionsClickable(false);
        t->setMinimumHeight(TwipsToPixelsY(2400));
        connect(
            t, &QTableWidget::cellPressed, this,
            [this, a](int row, int column) {
                // The table counts data rows from 0, the handler from 1 with 0 for the header,
                // hence row + 1; the queued connection lets the press handler return before any
                // prompt opens.
                RunPress([=, this] { AddressTableGrid_MouseDown(a, row + 1, column); });
            },
            Qt::QueuedConnection);
        tables->addWidget(t);
        AddressTableGrid[a] = t;
    }
    // Tab 0 is current at start, so only the input table shows; IOAddress_Click swaps them.
    AddressTableGrid[AreaOutput]->hide();

    auto *buttons = new QVBoxLayout;
    top->addLayout(buttons);
    Command1 = new QPushButton("OK", this);
    Command1->setObjectName("Command1");
    Command2 = new QPushButton("Cancel", this);
    Command2->setObjectName("Command2");
    buttons->addWidget(Command1);
    buttons->addWidget(Command2);
    buttons->addStretch();
    connect(Command1, &QPushButton::clicked, this, &frmInternalMem::Command1_Click);
    connect(Command2, &QPushButton::clicked, this, &frmInternalMem::Command2_Click);

    IOAddress = new QTabWidget(this);
    IOAddress->setObjectName("IOAddress");
    IOAddress->addTab(BuildPage(AreaInput), "Input Memory Addr.");
    IOAddress->addTab(BuildPage(AreaOutput), "Output Memory Addr.");
    connect(IOAddress, &QTabWidget::currentChanged, this, &frmInternalMem::IOAddress_Click);
    outer->addWidget(IOAddress);

    // The model tells which cells and rows to redraw. The window may be gone
    // by then (closed while a prompt was up); the area outlives it.
    for (int a = 0; a < 2; ++a) {
        // The grid is captured through a QPointer so a callback from an area that outlives the
        // window does nothing.
        QPointer<MemoryGrid> grid = Pic1[a];
        areas[a]->CellChanged = [grid](int n) {
            if (grid) grid->DrawCell(n);
        };
        QPointer<frmInternalMem> self = this;
        areas[a]->RowChanged = [self, a](int row) {
            if (self) self->ShowRow(a, row);
        };
    }
}

// A handler still inside a prompt may hold an area past this point; clearing the callbacks also
// drops their captured pointers to this window and its grid.
frmInternalMem::~frmInternalMem() {
    for (auto &area : areas) {
        area->CellChanged = nullptr;
        area->RowChanged = nullptr;
    }
}

QWidget *frmInternalMem::BuildPage(int a) {
    const bool input = a == AreaInput;
    auto *page = new QWidget;
    page->setObjectName(input ? "PageInput" : "PageOutput");
    auto *row = new QHBoxLayout(page);

    // The grid picture with its column captions above and row captions left.
    auto *grid = new MemoryGrid(*areas[a]);
    grid->setObjectName(input ? "PicInput1" : "PicOutput1");
    grid->BuildCellImages();
    Pic1[a] = grid;
    connect(
        grid, &MemoryGrid::CellPressed, this,
        [this, a](int n) { RunPress([=, this] { Pic1_MouseDown(a, n); }); }, Qt::QueuedConnection);

    auto *holder = new QWidget(page);
    // A caption band 330 twips wide on the left for row numbers and 240 twips high on top for
    // column numbers; the grid sits at its inner corner.
    const int capW = TwipsToPixelsX(330), capH = TwipsToPixelsY(240);
    const int cw = grid->CellWidth(), ch = grid->CellHeight();
    grid->setParent(holder);
    grid->move(capW, capH);
    QFont small = font();
    small.setPointSizeF(small.pointSizeF() * 0.8);
    for (int c = 0; c < MapGridColumns; ++c) {
        auto *l = new QLabel(QString::number(c), holder);
        l->setObjectName(QStringLiteral("Label1_%1").arg(c));
        l->setFont(small);
        l->setAlignment(Qt::AlignHCenter | Qt::AlignBottom);
        // Column caption c sits straight above grid column c, at capW + c * cw.
        l->setGeometry(capW + c * cw, 0, cw, capH);
    }
    for (int r = 0; r < MapGridRows; ++r) {
        auto *l = new QLabel(QString::number(r), holder);
        l->setObjectName(QStringLiteral("Label2_%1").arg(r));
        l->setFont(small);
        l->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        // Three pixels short of the band so the row numbers do not touch the grid.
        l->setGeometry(0, capH + r * ch, capW - 3, ch);
    }
    // Fixed to exactly the band plus the grid, so the layout cannot stretch it and the captions
    // stay over their cells.
    holder->setFixedSize(capW + MapGridColumns * cw, capH + MapGridRows * ch);
    row->addWidget(holder, 0, Qt::AlignTop);

    auto *side = new QVBoxLayout;
    // The top margin lines the buttons up with the top of the grid; the left margin leaves one
    // cell width of gap.
    side->setContentsMargins(cw, capH, 0, 0);
    row->addLayout(side);
    auto button = [&](const QString &name, const QString &caption) {
        auto *b = new QPushButton(caption, page);
        b->setObjectName(name);
        side->addWidget(b);
        return b;
    };
    ResetOne[a] = button(input ? "ResetOnePicInput1" : "ResetOnePicOutput1", "Reset One");
    ResetAll[a] = button(input ? "ResetPicInput1" : "ResetPicOutput1", "Reset All");
    ChgCol[a] = button(input ? "ChgColPicInput1" : "ChgColPicOutput1", "Change Color");
    connect(ResetOne[a], &QPushButton::clicked, this, [this, a] { ResetOne_Click(a); });
    connect(ResetAll[a], &QPushButton::clicked, this, [this, a] { ResetAll_Click(a); });
    connect(ChgCol[a], &QPushButton::clicked, this, [this, a] { ChgCol_Click(a); });

    // The brush: what the next assigned bytes are painted with.
    auto *swatch = new QFrame(page);
    swatch->setObjectName(input ? "PicInput2" : "PicOutput2");
    swatch->setFrameShape(QFrame::Box);
    swatch->setAutoFillBackground(true);
    // One cell plus two pixels for the box frame, so the swatch shows a cell-sized patch of the
    // brush.
    swatch->setFixedSize(cw + 2, ch + 2);
    swatch->setAccessibleName(input ? "Input brush colour" : "Output brush colour");
    side->addWidget(swatch);
    Pic2[a] = swatch;

    side->addSpacing(ch);
    AutoMap[a] = button(input ? "AutoMapPicInput1" : "AutoMapPicOutput1", "Auto Map");
    AutoMap[a]->setToolTip(
        QStringLiteral("Place every unmapped row of the %1 area at the lowest free bytes")
            .arg(AreaWord(a)));
    connect(AutoMap[a], &QPushButton::clicked, this, [this, a] { AutoMap_Click(a); });
    side->addStretch();
    return page;
}

void frmInternalMem::showEvent(QShowEvent *event) {
    QWidget::showEvent(event);
    // Form_Load runs only on the first show, not when the window is shown again after being hidden
    // or minimised.
    if (!loaded) {
        loaded = true;
        Form_Load();
    }
}

void frmInternalMem::Form_Load() {
    // Sized before centring so CentreOnScreen works with the final size.
    adjustSize();
    CentreOnScreen(this);
    // Paired with ResumePoller in Form_Unload.
    frmNETGW_DNM::PausePoller();

    // QRgb is 0xAARRGGBB; the mask keeps only the RGB bytes, the form BrushColor and row colours
    // use.
    const uint32_t initialBrush = palette().color(QPalette::Button).rgb() & 0xFFFFFFu;
    for (int a = 0; a < 2; ++a) {
        areas[a]->BrushColor = initialBrush;
        // Cleared before BuildRows so a new load starts from empty areas.
        areas[a]->Clear();
    }
    IOAddress->setCurrentIndex(0);
    // One colour source serves both areas' BuildRows.
    RowColourSource colours;
    for (int a = 0; a < 2; ++a) {
        areas[a]->BuildRows(Project, colours);
        FillTable(a);
        areas[a]->ShowLists(Project);
        // 0 means no row selected; ShowRow ignores it and ResetOne asks for a selection.
        areas[a]->SelectedRow = 0;
        SetBrush(a, initialBrush);
        Pic1[a]->update();
    }

    // OK and the Reset buttons follow !OfflineMode, Auto Map follows OnlineMode, the same flag
    // Editable checks.
    const bool online = !Diagram.OfflineMode;
    Command1->setEnabled(online);
    for (int a = 0; a < 2; ++a) {
        ResetOne[a]->setEnabled(online);
        ResetAll[a]->setEnabled(online);
        AutoMap[a]->setEnabled(Diagram.OnlineMode);
    }

    if (UnshownCount() > 0) ReportUnshownWhenUp(0);
}

// Polls every 50 ms while the window is not yet exposed and active; after 40 tries, about two
// seconds, it reports anyway. The timer is tied to this window, so no retry runs after it is gone.
void frmInternalMem::ReportUnshownWhenUp(int tries) {
    // Said over the window once it is on the screen and active, so the user
    // sees what it is about and the window keeps its place after the box.
    constexpr int StepMs = 50, MaxTries = 40;
    const QWindow *w = windowHandle();
    if (tries < MaxTries && !(w && w->isExposed() && isActiveWindow())) {
        QTimer::singleShot(StepMs, this, [this, tries] { ReportUnshownWhenUp(tries + 1); });
        return;
    }
    ReportUnshown();
}

int frmInternalMem::UnshownCount() const {
    return int(areas[AreaInput]->Unshown.size() + areas[AreaOutput]->Unshown.size());
}

// Lines are counted across both areas: with 10 input and 5 output entries it lists all 10 input
// lines, then 2 output lines, then "... and 3 more". An empty line comes before each area heading;
// once 12 lines are listed the output area is skipped whole.
QString frmInternalMem::UnshownList() const {
    // A box stays on the screen: a long list ends with how many more.
    constexpr int MaxLines = 12;
    QStringList lines;
    int listed = 0;
    for (int a = 0; a < 2; ++a) {
        const MemoryMapArea &m = *areas[a];
        if (m.Unshown.isEmpty() || listed >= MaxLines) continue;
        lines << QString() << (a == AreaInput ? "Input area:" : "Output area:");
        for (const UnshownEntry &u : m.Unshown) {
            if (listed == MaxLines) break;
            lines << m.UnshownText(u, Project);
            ++listed;
        }
    }
    if (UnshownCount() > listed)
        lines << QStringLiteral("... and %1 more").arg(UnshownCount() - listed);
    return lines.join('\n');
}

void frmInternalMem::ReportUnshown() {
    // Offline the entries came from the settings file; only online does the text mention what OK
    // will do.
    const bool file = Diagram.OfflineMode;
    QString text = QStringLiteral("The %1 holds %2 that this window cannot show:\n")
                       .arg(file ? "settings file" : "gateway", EntriesText(UnshownCount())) +
                   UnshownList();
    if (!file) text += QStringLiteral("\n\nOK asks before it removes them from the gateway.");
    UserPrompt().MsgBox(text, Comment, MsgIcon::Warning);
}

void frmInternalMem::FillTable(int a) {
    QTableWidget *t = AddressTableGrid[a];
    const MemoryMapArea &m = *areas[a];
    // Updates are off while every item is created, so the table repaints once at the end, not per
    // cell.
    t->setUpdatesEnabled(false);
    t->clearContents();
    t->setRowCount(m.RowCount());
    for (int r = 1; r <= m.RowCount(); ++r) {
        // An item in all nine columns, so ShowRow, which skips missing items, has a cell to write
        // each text and colour into.
        for (int c = ColMacId; c <= ColColor; ++c)
            t->setItem(r - 1, c, new QTableWidgetItem);
        ShowRow(a, r);
    }
    t->setUpdatesEnabled(true);
}

// row counts from 1: model row r is table row r - 1. Invalid rows, among them 0 for no selection,
// are ignored.
void frmInternalMem::ShowRow(int a, int row) {
    const MemoryMapArea &m = *areas[a];
    if (!m.ValidRow(row)) return;
    QTableWidget *t = AddressTableGrid[a];
    const AddressRow &r = m.Row(row);
    // Ordered as the Column values ColMacId..ColTo, so texts[c] is the text of column c.
    const QString texts[] = {r.MacIdText, r.DeviceText, r.Comm, r.Desc,
                             r.IType,     r.ILen,       r.From, r.To};
    const QColor rowBack = Rgb(row == m.SelectedRow ? SelectedRowColour : 0xFFFFFF);
    for (int c = ColMacId; c <= ColTo; ++c) {
        QTableWidgetItem *item = t->item(row - 1, c);
        if (!item) continue;
        item->setText(texts[c]);
        // Only the columns up to I Len take the selection background; From and To stay as they
        // are, and Color shows the row's own colour.
        if (c <= ColILen) item->setBackground(rowBack);
    }
    if (QTableWidgetItem *colour = t->item(row - 1, ColColor)) {
        colour->setBackground(Rgb(r.Color));
        colour->setData(Qt::AccessibleTextRole, QStringLiteral("Colour ") + ColourName(r.Color));
    }
}

// The swatch has autoFillBackground set, so its Window palette colour is the patch shown.
void frmInternalMem::SetBrush(int a, uint32_t rgb) {
    areas[a]->BrushColor = rgb;
    QPalette p = Pic2[a]->palette();
    p.setColor(QPalette::Window, Rgb(rgb));
    Pic2[a]->setPalette(p);
    Pic2[a]->setAccessibleDescription(ColourName(rgb));
    Pic2[a]->setToolTip(QStringLiteral("Brush colour ") + ColourName(rgb));
}

void frmInternalMem::RunPress(const std::function<void()> &handler) {
    // Presses reach here queued, after the mouse handler has returned, so the
    // prompt a press opens never runs its event loop inside the table's own
    // press handling. One at a time: a press queued behind one whose prompt
    // is open is dropped, as the prompt would have kept it from the window.
    if (pressActive) return;
    // Set around the handler so a press queued while its prompt runs is dropped by the check
    // above.
    pressActive = true;
    handler();
    pressActive = false;
}

bool frmInternalMem::Editable() const {
    // Online and not sending; checked by table and grid presses and by Auto Map.
    return Diagram.OnlineMode && !applying;
}

void frmInternalMem::AddressTableGrid_MouseDown(int index, int row, int column) {
    if (index < 0 || index > 1 || !Editable() || row <= 0) return;
    const std::shared_ptr<MemoryMapArea> m = areas[index];
    if (!m->ValidRow(row)) return;
    // The previous row is redrawn first to drop its selection background, then the new row takes
    // it.
    const int previous = m->SelectedRow;
    m->SelectedRow = static_cast<int16_t>(row);
    if (previous != row) ShowRow(index, previous);
    ShowRow(index, row);
    // The brush follows the selected row, so the next grid click paints in the row's colour.
    SetBrush(index, m->Row(row).Color);

    // A press on From places the row by its typed start address; a press on Color opens the colour
    // chooser for the row.
    if (column == ColFrom) {
        m->AssignByAddress();
    } else if (column == ColColor) {
        // The chooser runs its own event loop: the window may close meanwhile, while m, held by
        // the shared pointer, stays alive.
        QPointer<frmInternalMem> self = this;
        const std::optional<uint32_t> c =
            UserPrompt().ChooseColour(lastChosenColour, frameGeometry());
        // The row is checked again, since the model may have changed while the chooser was open.
        if (!self || !c || !m->ValidRow(row)) return;
        lastChosenColour = *c;
        m->Row(row).Color = *c;
        ShowRow(index, row);
        SetBrush(index, *c);
    }
}

// offset comes from the grid's CellPressed; redraws follow through the area's callbacks.
void frmInternalMem::Pic1_MouseDown(int area, int offset) {
    if (area < 0 || area > 1 || !Editable()) return;
    const std::shared_ptr<MemoryMapArea> m = areas[area];
    m->AssignByCell(offset);
}

void frmInternalMem::ResetOne_Click(int area) {
    if (applying) return;
    const std::shared_ptr<MemoryMapArea> m = areas[area];
    // 0 means no row is selected.
    if (m->SelectedRow == 0) {
        UserPrompt().MsgBox(area == AreaInput ? "Select a DeviceNet input device first."
                                              : "Select a DeviceNet output device first.",
                            Comment, MsgIcon::Question);
        return;
    }
    // Cells and table row are redrawn through the area's callbacks.
    m->ReleaseRow(m->SelectedRow);
}

void frmInternalMem::ResetAll_Click(int area) {
    if (applying) return;
    const std::shared_ptr<MemoryMapArea> m = areas[area];
    QPointer<frmInternalMem> self = this;
    if (UserPrompt().MsgBox("Really want to clear all memory setting?", Comment, MsgIcon::None,
                            MsgButtons::YesNo) != MsgResult::Yes)
        return;
    // The question is modal: the window may have closed or a send started while it was up.
    if (!self || applying) return;
    m->ReleaseAll();
    // The grid is redrawn whole after every row is released.
    Pic1[area]->update();
}

// Sets only the brush; the selected row keeps its colour.
void frmInternalMem::ChgCol_Click(int area) {
    QPointer<frmInternalMem> self = this;
    const std::optional<uint32_t> c = UserPrompt().ChooseColour(lastChosenColour, frameGeometry());
    if (!self || !c) return;
    lastChosenColour = *c;
    SetBrush(area, *c);
}

void frmInternalMem::AutoMap_Click(int area) {
    if (!Editable()) return;
    const MemoryMapArea::AutoMapResult r = areas[area]->AutoMap();
    // Nothing is said when every row found a place; with 3 unplaced rows in the output area the
    // box reads "3 rows do not fit into the free bytes of the output area and stay unmapped."
    if (r.Unplaced == 0) return;
    QString text = r.Unplaced == 1
                       ? QStringLiteral("1 row does not fit into the free bytes of the %1 area "
                                        "and stays unmapped.")
                             .arg(AreaWord(area))
                       : QStringLiteral("%1 rows do not fit into the free bytes of the %2 area "
                                        "and stay unmapped.")
                             .arg(r.Unplaced)
                             .arg(AreaWord(area));
    if (r.LimitReached)
        text += QStringLiteral(" An area holds at most %1 mappings.").arg(MaxMemCmds);
    UserPrompt().MsgBox(text, Comment, MsgIcon::Information);
}

void frmInternalMem::IOAddress_Click(int page) {
    AddressTableGrid[AreaInput]->setVisible(page == 0);
    AddressTableGrid[AreaOutput]->setVisible(page == 1);
}

bool frmInternalMem::SendList(int a, const MemCmdList &list, uint8_t netId) {
    const std::span<const MemCmdEntry> entries(list.Entries, static_cast<size_t>(list.Count));
    // Sends each frame Frames::MemMapList makes for the list and waits for its reply; the first
    // frame without one ends the send, and no later frame goes out.
    for (const QByteArray &f : Frames::MemMapList(netId, a == AreaInput, entries))
        if (SendAndWait(f) != RequestResult::Replied) return false;
    return true;
}

void frmInternalMem::Command1_Click() {
    // asking keeps a second OK out while the question about unshown entries is open.
    if (applying || asking) return;
    // Without a link the window just closes; nothing is stored in the model or sent.
    if (!TheLink().IsConnected()) {
        close();
        return;
    }
    // A list holds 100 entries: refuse before anything is stored or sent,
    // and keep the window open so the user can release rows.
    for (int a = 0; a < 2; ++a) {
        // Checked for both areas before either list is built, so a refusal leaves model and
        // gateway untouched.
        const int mapped = areas[a]->MappedRowCount();
        if (mapped <= MaxMemCmds) continue;
        UserPrompt().MsgBox(QStringLiteral("The %1 area holds at most %2 mappings, and %3 of "
                                           "its rows are mapped. Release some of them, then "
                                           "press OK again.")
                                .arg(AreaWord(a))
                                .arg(MaxMemCmds)
                                .arg(mapped),
                            Comment, MsgIcon::Question);
        return;
    }

    // Both lists as the tables stand now; edits are refused while sending.
    MemCmdList lists[2];
    bool send[2] = {true, true};
    areas[AreaInput]->BuildList(lists[AreaInput]);
    areas[AreaOutput]->BuildList(lists[AreaOutput]);

    // What the gateway holds and the tables cannot show goes only on the
    // user's word; the question is modal, so the tables stay as built.
    if (UnshownCount() > 0) {
        QPointer<frmInternalMem> self = this;
        asking = true;
        const MsgResult answer = UserPrompt().MsgBox(
            QStringLiteral("OK would remove %1 that this window cannot show from the gateway:\n")
                    .arg(EntriesText(UnshownCount())) +
                UnshownList() + QStringLiteral("\n\nRemove them? No keeps them on the gateway."),
            Comment, MsgIcon::Question, MsgButtons::YesNo);
        // The window is gone; asking needs no reset then.
        if (!self) return;
        asking = false;
        // The link or state may have changed while the question was open.
        if (applying) return;
        if (!TheLink().IsConnected()) {
            close();
            return;
        }
        // Yes sends the lists as built, which leave the unshown entries out; No rebuilds them with
        // those entries kept, and a failed plan ends here with the window open.
        if (answer != MsgResult::Yes && !PlanKeeping(lists, send)) return;
    }
    const uint8_t netId = Project.NetId;

    QPointer<frmInternalMem> self = this;
    // From here Editable is false, the Reset buttons return, and closeEvent refuses to close until
    // the sending ends.
    applying = true;
    for (QPushButton *b : {Command1, Command2, ResetOne[0], ResetOne[1], ResetAll[0], ResetAll[1],
                           AutoMap[0], AutoMap[1]})
        b->setEnabled(false);

    bool ok = true;
    if (send[AreaInput]) {
        // The list is committed to the project before it is sent, so the model holds it even when
        // the gateway does not reply.
        CommitList(AreaInput, lists[AreaInput], Project);
        ok = SendList(AreaInput, lists[AreaInput], netId);
    }
    if (ok && send[AreaOutput]) {
        if (send[AreaInput]) {
            // The pause comes only between two lists; a lone output list goes at once.
            Delay(MemMapListPauseMs);
            // A link lost meanwhile has reset the model: nothing more to store.
            ok = TheLink().IsConnected();
        }
        if (ok) {
            CommitList(AreaOutput, lists[AreaOutput], Project);
            ok = SendList(AreaOutput, lists[AreaOutput], netId);
        }
    }
    if (!ok) ReportNoAcknowledgement();
    // The window may have been destroyed while sending waited.
    if (!self) return;
    // Cleared before close, else closeEvent would ignore it.
    applying = false;
    close();
}

// Only areas with unshown entries are rebuilt; the others keep the list as built. Send keeps the
// rebuilt list, Skip leaves the area unsent, and TooMany or CannotSend explain and return false,
// so nothing is sent. The first failing area ends the check: a failing input area leaves the
// output area unexamined.
bool frmInternalMem::PlanKeeping(MemCmdList lists[2], bool send[2]) {
    for (int a = 0; a < 2; ++a) {
        const MemoryMapArea &m = *areas[a];
        if (m.Unshown.isEmpty()) continue;
        switch (m.BuildListKeeping(lists[a])) {
        case MemoryMapArea::KeepPlan::Send:
            break;
        case MemoryMapArea::KeepPlan::Skip:
            send[a] = false;
            break;
        case MemoryMapArea::KeepPlan::TooMany:
            UserPrompt().MsgBox(
                QStringLiteral("The %1 area holds at most %2 mappings: its %3 mapped rows and "
                               "the %4 kept make %5. Release some rows, or let OK remove the "
                               "entries, then press OK again.")
                    .arg(AreaWord(a))
                    .arg(MaxMemCmds)
                    .arg(m.MappedRowCount())
                    .arg(EntriesText(int(m.Unshown.size())))
                    .arg(m.MappedRowCount() + m.Unshown.size()),
                Comment, MsgIcon::Question);
            return false;
        case MemoryMapArea::KeepPlan::CannotSend:
            UserPrompt().MsgBox(
                QStringLiteral("The gateway takes no entry of length 0 or outside the area, so "
                               "the changes to the %1 area cannot be sent while such entries "
                               "are kept. Let OK remove them, or press Cancel to leave the "
                               "gateway as it is.")
                    .arg(AreaWord(a)),
                Comment, MsgIcon::Question);
            return false;
        }
    }
    return true;
}

void frmInternalMem::Command2_Click() {
    close();
}

void frmInternalMem::closeEvent(QCloseEvent *event) {
    // OK runs to its end and closes the window itself.
    if (applying) {
        event->ignore();
        return;
    }
    Form_Unload();
    QWidget::closeEvent(event);
}

void frmInternalMem::Form_Unload() {
    // Makes sure ResumePoller runs once, however often a close reaches here.
    if (unloaded) return;
    unloaded = true;
    frmNETGW_DNM::ResumePoller();
}
