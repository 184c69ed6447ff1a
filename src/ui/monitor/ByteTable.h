#pragma once
// The 512 cells of a data area as a 16 x 32 table, byte k at row k / 32,
// column k % 32, headers "00".."31" and "00".."15". Cells hold texts; a
// rewrite of the whole table is one change notice, so a refresh repaints
// once. One cell can carry the highlight of the cell being edited.

#include <QAbstractTableModel>
#include <QColor>
#include <QString>
#include <array>

constexpr int ByteTableRows = 16;
constexpr int ByteTableColumns = 32;
constexpr int ByteTableCells = ByteTableRows * ByteTableColumns;

enum class ByteDisplay { Hex = 0, Dec = 1 };

// "A" / "10", "FF" / "255": no leading zeros.
QString ByteText(uint8_t value, ByteDisplay mode);

class ByteTable : public QAbstractTableModel {
    Q_OBJECT
public:
    explicit ByteTable(QObject *parent = nullptr);

    int rowCount(const QModelIndex &parent = {}) const override;
    int columnCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

    static int Cell(const QModelIndex &index) {
        return index.row() * ByteTableColumns + index.column();
    }

    QString Text(int k) const { return texts[k]; }
    void SetText(int k, const QString &text);
    // Rewrites all 512 texts from the bytes; one change notice.
    void ShowBytes(const uint8_t *bytes, ByteDisplay mode);
    void Fill(const QString &text);

    // Cell drawn in the highlight colour, -1 for none.
    void SetHighlight(int k, QColor colour);
    int Highlight() const { return highlight; }
    QColor HighlightColour() const { return highlightColour; }

    // Cell texts written since the last reset (tests look at what a mode
    // change or a refresh rewrites).
    int CellWrites() const { return writes; }
    void ResetCellWrites() { writes = 0; }

private:
    std::array<QString, ByteTableCells> texts;
    int highlight = -1;
    QColor highlightColour;
    int writes = 0;
};
