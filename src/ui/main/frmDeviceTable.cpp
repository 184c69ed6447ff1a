/*
 * Builds the read-only grid windows. TableWindow owns one QTableWidget, and its first showEvent
 * calls the subclass's Form_Load, which hands a TableContent to FillGrid. FillGrid puts the
 * content's row 0 into the horizontal header as column titles and the remaining rows into the
 * grid, so grid row r-1 holds table row r. TextMatrix, Rows and ColWidth translate back to the
 * table's numbering, with widths returned in twips. frmDeviceTable fills the grid from
 * DeviceTableContent and places itself relative to the main window.
 */
#include "ui/main/frmDeviceTable.h"

#include "model/TableViews.h"
#include "platform/widgets/Twips.h"

#include "platform/widgets/Placement.h"
#include <algorithm>

#include <QGuiApplication>
#include <QHeaderView>
#include <QScreen>
#include <QStyle>
#include <QTableWidget>
#include <QVBoxLayout>

namespace {
constexpr Qt::Alignment CellAlignment = Qt::AlignLeft | Qt::AlignVCenter;
// Start-up height only: FillGrid later changes the width and keeps the current height().
constexpr int GridHeightTwips = 4800;
constexpr int Margin = 4;
constexpr int HeaderPadding = 10;
} // namespace

TableWindow::TableWindow(QWidget *mainWindow, const char *name, const QString &title,
                         int widthTwips)
    : QWidget(mainWindow, Qt::Dialog), mainWindow(mainWindow) {
    setObjectName(name);
    setWindowTitle(title);
    setAttribute(Qt::WA_DeleteOnClose);

    AddressTableGrid = new QTableWidget(this);
    AddressTableGrid->setObjectName("AddressTableGrid");
    AddressTableGrid->setAccessibleName(title);
    AddressTableGrid->setEditTriggers(QAbstractItemView::NoEditTriggers);
    AddressTableGrid->verticalHeader()->hide();
    AddressTableGrid->horizontalHeader()->setDefaultAlignment(CellAlignment);
    AddressTableGrid->horizontalHeader()->setHighlightSections(false);
    AddressTableGrid->setWordWrap(false);
    // Row height is the font height plus 6 px, so rows follow the font rather than a fixed twips
    // value.
    AddressTableGrid->verticalHeader()->setDefaultSectionSize(fontMetrics().height() + 6);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(Margin, Margin, Margin, Margin);
    layout->addWidget(AddressTableGrid);
    resize(TwipsToPixelsX(widthTwips), TwipsToPixelsY(GridHeightTwips));
}

void TableWindow::showEvent(QShowEvent *event) {
    QWidget::showEvent(event);
    // The flag makes Form_Load run on the first show only; hiding and showing the window again
    // does not refill the grid.
    if (!loaded) {
        loaded = true;
        Form_Load();
    }
}

void TableWindow::FillGrid(const TableContent &content) {
    QTableWidget *g = AddressTableGrid;
    // Drawing is off while items are replaced; clear() removes every cell and header item but
    // keeps the counts, which are set again below.
    g->setUpdatesEnabled(false);
    g->clear();
    g->setColumnCount(content.ColumnCount());
    const QFontMetrics header(g->horizontalHeader()->font());
    int total = 0;
    for (int c = 0; c < content.ColumnCount(); ++c) {
        auto *title = new QTableWidgetItem(content.Text(0, c));
        title->setTextAlignment(CellAlignment);
        g->setHorizontalHeaderItem(c, title);
        // The designed width, unless this font needs more for the title.
        const int width = std::max(TwipsToPixelsX(content.WidthsTwips[c]),
                                   header.horizontalAdvance(title->text()) + HeaderPadding);
        g->setColumnWidth(c, width);
        total += width;
    }
    // Row 0 is the header; the grid's own rows are the data rows.
    g->setRowCount(std::max(0, content.RowCount() - 1));
    for (int r = 1; r < content.RowCount(); ++r)
        for (int c = 0; c < content.ColumnCount(); ++c) {
            const QString &text = content.Rows[r][c];
            // Empty texts get no item at all; TextMatrix returns "" for such cells through its
            // null check.
            if (text.isEmpty()) continue;
            auto *item = new QTableWidgetItem(text);
            item->setTextAlignment(CellAlignment);
            g->setItem(r - 1, c, item);
        }
    g->setUpdatesEnabled(true);
    // Every column in view beside the vertical scroll bar.
    const int frame = 2 * g->frameWidth();
    // For example, columns totalling 300 px, a 1 px frame (2 px both sides), a 16 px scroll bar, 2
    // × 4 margin and 2 extra give 328 px.
    resize(total + frame + style()->pixelMetric(QStyle::PM_ScrollBarExtent) + 2 * Margin + 2,
           height());
}

QString TableWindow::TextMatrix(int row, int col) const {
    // Row 0 is read from the header items, matching how FillGrid stored the titles.
    if (row == 0) {
        const QTableWidgetItem *h = AddressTableGrid->horizontalHeaderItem(col);
        return h ? h->text() : QString();
    }
    const QTableWidgetItem *item = AddressTableGrid->item(row - 1, col);
    return item ? item->text() : QString();
}

int TableWindow::Rows() const {
    // Plus one for the header row, which the grid itself does not count.
    return AddressTableGrid->rowCount() + 1;
}

int TableWindow::Cols() const {
    return AddressTableGrid->columnCount();
}

int TableWindow::ColWidth(int col) const {
    // Read back from the grid, so a column that FillGrid widened for its title reports the wider
    // value, subject to pixel-twips rounding.
    return PixelsToTwipsX(AddressTableGrid->columnWidth(col));
}

void TableWindow::PlaceAtDesignedPosition() {
    // Without a main window the position is left to the window system.
    if (!mainWindow) return;
    const QPoint origin = mainWindow->frameGeometry().topLeft();
    // 900 twips right and 1200 twips down from the main window's frame corner.
    move(origin + QPoint(TwipsToPixelsX(900), TwipsToPixelsY(1200)));
}

void TableWindow::CentreOnScreen() {
    ::CentreOnScreen(this);
}

frmDeviceTable::frmDeviceTable(QWidget *mainWindow)
    : TableWindow(mainWindow, "frmDeviceTable", "Device Table", 700 + 6300) {
    PlaceAtDesignedPosition();
}

void frmDeviceTable::Form_Load() {
    FillGrid(DeviceTableContent());
}
