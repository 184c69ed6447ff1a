/*
 * Shows an IoTable in a QTableWidget whose Qt headers carry the table's row 0 and column 0, so
 * table cell (r, c) is widget cell (r - 1, c - 1). Qt's own editing, selection and dragging are
 * switched off. Mouse presses and typed keys are only reported through the cellPressed and
 * keyTyped signals. Navigation keys still move the current cell through QTableWidget, and
 * currentChanged reports each move as currentMoved. Refresh copies texts and the current cell from
 * the table, and Paint keeps the yellow mark on the current length cell as the focus and the
 * current cell change.
 */
#include "ui/device/ConfiguredIoGrid.h"

#include "platform/widgets/Twips.h"

#include <QHeaderView>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QScrollBar>
#include <algorithm>

namespace {
// One less than the table's counts, because the table's header row and number column become the
// widget's headers; for example table row 1 is widget row 0.
constexpr int DataRows = IoTable::RowCount - 1;
constexpr int DataColumns = IoTable::ColumnCount - 1;
} // namespace

// Items are created once here and never replaced; Refresh only changes their texts and
// backgrounds, so the table's row and column counts fix the grid's size.
ConfiguredIoGrid::ConfiguredIoGrid(const IoTable &table, QWidget *parent)
    : QTableWidget(DataRows, DataColumns, parent), table(table) {
    // Every edit goes through the owning dialog via the signals, so the widget itself must not
    // edit, select or drag.
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setSelectionMode(QAbstractItemView::NoSelection);
    // Off so that keyPressEvent can pass Tab and Backtab on to the dialog's focus chain instead of
    // moving between cells.
    setTabKeyNavigation(false);
    setWordWrap(false);
    setCornerButtonEnabled(false);
    setAutoScroll(false);
    setDragEnabled(false);
    setContextMenuPolicy(Qt::NoContextMenu);

    // Row 0 and column 0 are fixed: the headers.
    QHeaderView *h = horizontalHeader();
    h->setSectionsClickable(false);
    h->setSectionResizeMode(QHeaderView::Fixed);
    h->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    h->setHighlightSections(false);
    QHeaderView *v = verticalHeader();
    v->setSectionsClickable(false);
    v->setSectionResizeMode(QHeaderView::Fixed);
    v->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    v->setHighlightSections(false);

    // Updates stay off while fonts, sizes and items are set, and are switched back on before
    // Refresh repaints.
    setUpdatesEnabled(false);
    // A compact grid font; a column is never narrower than its header and
    // the texts it shows, whatever the font.
    QFont f = font();
    f.setPointSizeF(f.pointSizeF() * 0.9);
    setFont(f);
    h->setFont(f);
    v->setFont(f);
    const QFontMetrics fm(f);
    // Two digit widths of padding are added to every measured text, so a width never fits its text
    // exactly.
    const int margin = fm.horizontalAdvance("00");
    // Rows are one and a half font heights tall; a 14 px font gives 14 + 7 = 21 px rows.
    v->setDefaultSectionSize(fm.height() + fm.height() / 2);
    const auto &headers = IoTable::Headers();
    const auto &widths = IoTable::WidthsTwips();
    // The number column is at least as wide as "10" plus the padding, even if the twips width
    // converts to fewer pixels.
    v->setFixedWidth(std::max(TwipsToPixelsX(widths[0]), fm.horizontalAdvance("10") + margin));
    for (int c = 0; c < DataColumns; ++c) {
        auto *item = new QTableWidgetItem(headers[size_t(c + 1)]);
        item->setTextAlignment(Qt::AlignLeft | Qt::AlignVCenter);
        setHorizontalHeaderItem(c, item);
        // For the first data column the widest text is taken to be the first predefined data
        // type's name; every other column is measured by its own header text.
        const QString widest = c == 0 ? PredefinedDataTypes()[0].DataType : headers[size_t(c + 1)];
        setColumnWidth(c, std::max(TwipsToPixelsX(widths[size_t(c + 1)]),
                                   fm.horizontalAdvance(widest) + margin));
    }
    for (int r = 0; r < DataRows; ++r) {
        auto *number = new QTableWidgetItem;
        number->setTextAlignment(Qt::AlignLeft | Qt::AlignVCenter);
        setVerticalHeaderItem(r, number);
        for (int c = 0; c < DataColumns; ++c) {
            auto *item = new QTableWidgetItem;
            // Enabled only: the cell can be neither selected nor edited by Qt.
            item->setFlags(Qt::ItemIsEnabled);
            item->setTextAlignment(Qt::AlignLeft | Qt::AlignVCenter);
            setItem(r, c, item);
        }
    }
    setUpdatesEnabled(true);
    // Fills the new, empty items from the table.
    Refresh();
}

// Adds the vertical header width, every column and row, the horizontal header's hinted height and
// the frame on both sides; the dialog fixes each grid to this size.
QSize ConfiguredIoGrid::FullSize() const {
    int w = verticalHeader()->width() + 2 * frameWidth();
    for (int c = 0; c < DataColumns; ++c)
        w += columnWidth(c);
    int h = horizontalHeader()->sizeHint().height() + 2 * frameWidth();
    for (int r = 0; r < DataRows; ++r)
        h += rowHeight(r);
    return {w, h};
}

void ConfiguredIoGrid::Refresh() {
    // While set, currentChanged does not emit currentMoved, so the setCurrentCell below does not
    // write the table's own current cell back into it.
    refreshing = true;
    setUpdatesEnabled(false);
    for (int r = 1; r <= DataRows; ++r) {
        verticalHeaderItem(r - 1)->setText(table.Cell(r, IoTable::ColNumber));
        for (int c = 1; c <= DataColumns; ++c) {
            QTableWidgetItem *it = item(r - 1, c - 1);
            // Text is set only when it differs, which avoids item changes for cells that did not
            // change.
            if (it->text() != table.Cell(r, c)) it->setText(table.Cell(r, c));
            // Every cell is cleared first; the current cell alone is marked again after the loop.
            Paint(r, c, false);
        }
    }
    setCurrentCell(table.CurrentRow() - 1, table.CurrentCol() - 1);
    // Marks the current cell directly, because setCurrentCell may not call currentChanged when the
    // cell is already current.
    Paint(table.CurrentRow(), table.CurrentCol(), true);
    setUpdatesEnabled(true);
    refreshing = false;
}

// Takes 1-based table coordinates; a cell with no item, such as a header position, is skipped.
void ConfiguredIoGrid::Paint(int row, int col, bool current) {
    QTableWidgetItem *it = item(row - 1, col - 1);
    if (!it) return;
    // Only the current cell that the table reports as a length cell turns yellow; every other cell
    // gets an empty brush, which means the palette's base colour.
    const bool yellow = current && table.IsLengthCell(row, col);
    const QBrush brush = yellow ? QBrush(CurrentLengthColour()) : QBrush();
    if (it->background() != brush) it->setBackground(brush);
}

// indexAt gives an invalid index for points below or right of the last cell, so those return false
// and leave row and col unchanged.
bool ConfiguredIoGrid::CellAt(const QPoint &viewportPos, int &row, int &col) const {
    const QModelIndex index = indexAt(viewportPos);
    if (!index.isValid()) return false;
    row = index.row() + 1;
    col = index.column() + 1;
    return true;
}

QRect ConfiguredIoGrid::CellRect(int row, int col) const {
    const QTableWidgetItem *it = item(row - 1, col - 1);
    // An empty rectangle when the coordinates name no item.
    return it ? visualItemRect(it) : QRect();
}

QString ConfiguredIoGrid::Text(int row, int col) const {
    // Column 0 reads the row number from the vertical header, since the widget has no item for it.
    if (col == 0) {
        const QTableWidgetItem *h = verticalHeaderItem(row - 1);
        return h ? h->text() : QString();
    }
    const QTableWidgetItem *it = item(row - 1, col - 1);
    return it ? it->text() : QString();
}

QColor ConfiguredIoGrid::CellColour(int row, int col) const {
    const QTableWidgetItem *it = item(row - 1, col - 1);
    // An item with no brush shows the palette's base colour, so that colour is reported instead of
    // the empty brush's colour.
    if (!it || it->background().style() == Qt::NoBrush) return palette().color(QPalette::Base);
    return it->background().color();
}

std::optional<IoTable::KeyPress> ConfiguredIoGrid::Translate(const QKeyEvent *e) {
    using K = IoTable::Key;
    // Editing keys map straight to their own kinds, and navigation keys return nullopt so the grid
    // or editor can handle them itself.
    switch (e->key()) {
    case Qt::Key_Backspace:
        return IoTable::KeyPress{K::Backspace, {}};
    case Qt::Key_Delete:
        return IoTable::KeyPress{K::Delete, {}};
    case Qt::Key_Escape:
        return IoTable::KeyPress{K::Escape, {}};
    case Qt::Key_Left:
    case Qt::Key_Right:
    case Qt::Key_Up:
    case Qt::Key_Down:
    case Qt::Key_Home:
    case Qt::Key_End:
    case Qt::Key_PageUp:
    case Qt::Key_PageDown:
    case Qt::Key_Tab:
    case Qt::Key_Backtab:
        return std::nullopt;
    default:
        break;
    }
    const QString text = e->text();
    // Keys that produce no text, such as a lone modifier or a function key, are not translated.
    if (text.isEmpty()) return std::nullopt;
    // Shift is allowed, so a digit typed with Shift still counts as plain.
    const bool plain =
        !(e->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier));
    // Only a single plain character from '0' to '9' is a digit; for example Ctrl+7 or "a" become
    // Other with no character.
    if (plain && text.size() == 1 && text[0] >= QChar('0') && text[0] <= QChar('9'))
        return IoTable::KeyPress{K::Digit, text[0]};
    return IoTable::KeyPress{K::Other, {}};
}

void ConfiguredIoGrid::mousePressEvent(QMouseEvent *e) {
    // The base handler is not called, so Qt never moves the current cell on a press; the dialog
    // does it in response to cellPressed.
    e->accept();
    int row = 0, col = 0;
    if (CellAt(e->position().toPoint(), row, col)) emit cellPressed(row, col);
}

void ConfiguredIoGrid::mouseDoubleClickEvent(QMouseEvent *e) {
    // The second press of a double click is a press like the first.
    mousePressEvent(e);
}

void ConfiguredIoGrid::mouseMoveEvent(QMouseEvent *e) {
    // No drag selection: the current cell moves only by a press or a key.
    e->accept();
}

// Accepted without the base handler, like the press and move.
void ConfiguredIoGrid::mouseReleaseEvent(QMouseEvent *e) {
    e->accept();
}

void ConfiguredIoGrid::keyPressEvent(QKeyEvent *e) {
    const auto k = Translate(e);
    if (!k) {
        // Ignoring the event sends it to the parent, so Tab leaves the grid instead of stepping
        // through cells.
        if (e->key() == Qt::Key_Tab || e->key() == Qt::Key_Backtab) {
            e->ignore(); // moves the focus on, as in any dialog
            return;
        }
        // The remaining navigation keys move the current cell through QTableWidget, which then
        // calls currentChanged and emits currentMoved.
        QTableWidget::keyPressEvent(e);
        return;
    }
    // Typed keys never search the grid's texts.
    e->accept();
    emit keyTyped(*k);
}

void ConfiguredIoGrid::focusInEvent(QFocusEvent *e) {
    QTableWidget::focusInEvent(e);
    // Restores the yellow mark when focus returns; focusOutEvent removes it.
    Paint(table.CurrentRow(), table.CurrentCol(), true);
}

void ConfiguredIoGrid::focusOutEvent(QFocusEvent *e) {
    QTableWidget::focusOutEvent(e);
    Paint(table.CurrentRow(), table.CurrentCol(), false);
}

void ConfiguredIoGrid::currentChanged(const QModelIndex &current, const QModelIndex &previous) {
    QTableWidget::currentChanged(current, previous);
    // Qt indexes are 0-based, so 1 is added to turn them into table coordinates before painting.
    if (previous.isValid()) Paint(previous.row() + 1, previous.column() + 1, false);
    if (!current.isValid()) return;
    if (!refreshing) emit currentMoved(current.row() + 1, current.column() + 1);
    Paint(current.row() + 1, current.column() + 1, true);
}

void ConfiguredIoGrid::scrollContentsBy(int dx, int dy) {
    QTableWidget::scrollContentsBy(dx, dy);
    // The dialog hides its cell editor on this signal, since the editor no longer lies over the
    // cell after a scroll.
    emit scrolled();
}
