#pragma once
// The grid picture of one data area: 16 rows of 32 byte cells. Every cell
// is one unscaled copy of a prepared cell image, the empty cell's or a solid
// square of the byte's colour, so a full repaint is 512 copies and a change
// repaints only the cells it touched. A tool tip and the accessible cells
// name each byte's address and the row that owns it.

#include <QHash>
#include <QPixmap>
#include <QWidget>

class MemoryMapArea;

class MemoryGrid : public QWidget {
    Q_OBJECT
public:
    MemoryGrid(MemoryMapArea &area, QWidget *parent = nullptr);

    MemoryMapArea &Area() const { return area; }

    // Prepares the empty cell's image and gives the picture its final size.
    void BuildCellImages();
    int CellWidth() const { return cellWidth; }
    int CellHeight() const { return cellHeight; }
    const QPixmap &EmptyCellImage() const { return emptyCell; }
    // The one-cell image of a colour (0xRRGGBB), made once per colour.
    const QPixmap &ColourCellImage(uint32_t rgb);

    QRect CellRect(int n) const;
    // Byte offset under a point of the picture, -1 outside the cells.
    int HitTest(const QPoint &pos) const;
    // Schedules the redraw of one cell.
    void DrawCell(int n);

    // "30011: MAC ID 5, Scale, Polling" or "30011: free".
    QString CellDescription(int n) const;

    // Cell images copied by paint events since the last reset (benchmarks
    // and tests look at what a repaint costs).
    int CellCopies() const { return copies; }
    void ResetCellCopies() { copies = 0; }

signals:
    // A left-button press on byte n.
    void CellPressed(int n);

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    bool event(QEvent *event) override;

private:
    MemoryMapArea &area;
    int cellWidth = 18;
    int cellHeight = 18;
    QPixmap emptyCell;
    QHash<uint32_t, QPixmap> colourCells;
    int copies = 0;
};
