/*
 * Serves the 512 cell texts of a byte table as a flat Qt table model and keeps ready-made hex and
 * decimal texts of all 256 byte values, which ShowBytes copies into the cells. Whole-table
 * rewrites count 512 writes and send one change notice; single-cell changes and the highlight
 * notify only the cells they touch.
 */
#include "ui/monitor/ByteTable.h"

#include <array>

namespace {
// Each value's text made once: a refresh shares them, rather than making
// 512 new strings.
struct ByteTexts {
    // Indexed by the byte value: 10 gives "A" in Hex and "10" in Dec.
    std::array<QString, 256> Hex, Dec;
    ByteTexts() {
        for (int v = 0; v < 256; ++v) {
            Hex[size_t(v)] = QString::number(v, 16).toUpper();
            Dec[size_t(v)] = QString::number(v);
        }
    }
};
} // namespace

QString ByteText(uint8_t value, ByteDisplay mode) {
    // Built on the first call and shared by all later ones.
    static const ByteTexts texts;
    return mode == ByteDisplay::Hex ? texts.Hex[value] : texts.Dec[value];
}

ByteTable::ByteTable(QObject *parent) : QAbstractTableModel(parent) {}

int ByteTable::rowCount(const QModelIndex &parent) const {
    // A flat table: items have no children.
    return parent.isValid() ? 0 : ByteTableRows;
}

int ByteTable::columnCount(const QModelIndex &parent) const {
    return parent.isValid() ? 0 : ByteTableColumns;
}

QVariant ByteTable::data(const QModelIndex &index, int role) const {
    if (!index.isValid()) return {};
    const int k = Cell(index);
    switch (role) {
    case Qt::DisplayRole:
        return texts[k];
    case Qt::AccessibleDescriptionRole:
        return QStringLiteral("Byte %1").arg(k);
    case Qt::TextAlignmentRole:
        return int(Qt::AlignCenter);
    case Qt::BackgroundRole:
        // Only the highlighted cell has a background; the rest use the view's default.
        if (k == highlight) return highlightColour;
        return {};
    default:
        return {};
    }
}

QVariant ByteTable::headerData(int section, Qt::Orientation, int role) const {
    // Both orientations show the section number in two digits, 5 as "05".
    if (role == Qt::DisplayRole) return QStringLiteral("%1").arg(section, 2, 10, QChar('0'));
    if (role == Qt::TextAlignmentRole) return int(Qt::AlignCenter);
    return {};
}

void ByteTable::SetText(int k, const QString &text) {
    if (k < 0 || k >= ByteTableCells) return;
    // Counted before the comparison, so rewriting the same text counts as a write but sends no
    // notice.
    ++writes;
    if (texts[k] == text) return;
    texts[k] = text;
    // Byte 40 sits at row 1, column 8.
    const QModelIndex i = index(k / ByteTableColumns, k % ByteTableColumns);
    emit dataChanged(i, i, {Qt::DisplayRole});
}

// bytes must hold at least ByteTableCells values, all of which are read.
void ByteTable::ShowBytes(const uint8_t *bytes, ByteDisplay mode) {
    for (int k = 0; k < ByteTableCells; ++k)
        texts[k] = ByteText(bytes[k], mode);
    writes += ByteTableCells;
    emit dataChanged(index(0, 0), index(ByteTableRows - 1, ByteTableColumns - 1),
                     {Qt::DisplayRole});
}

void ByteTable::Fill(const QString &text) {
    texts.fill(text);
    writes += ByteTableCells;
    emit dataChanged(index(0, 0), index(ByteTableRows - 1, ByteTableColumns - 1),
                     {Qt::DisplayRole});
}

void ByteTable::SetHighlight(int k, QColor colour) {
    const int old = highlight;
    highlight = k;
    highlightColour = colour;
    // The old cell is notified to lose its colour and the new one to gain it; -1 and other
    // out-of-range values are skipped.
    for (int cell : {old, k}) {
        if (cell < 0 || cell >= ByteTableCells) continue;
        const QModelIndex i = index(cell / ByteTableColumns, cell % ByteTableColumns);
        emit dataChanged(i, i, {Qt::BackgroundRole});
    }
}
