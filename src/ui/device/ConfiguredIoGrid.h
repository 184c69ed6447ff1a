#pragma once
// One configured I/O grid of the Device Configuration dialog: shows an
// IoTable (header row and number column as the table's headers) and reports
// presses and typed keys, which the dialog turns into table edits. The
// current length cell is painted pale yellow while the grid has the focus.

#include "model/DeviceConfig.h"

#include <QTableWidget>
#include <optional>

class QKeyEvent;

class ConfiguredIoGrid : public QTableWidget {
    Q_OBJECT
public:
    ConfiguredIoGrid(const IoTable &table, QWidget *parent);

    // Cell texts, numbers and current cell from the table.
    void Refresh();
    // Table row and column (1-based; 0 are the headers) of a point in the
    // viewport; false outside the cells.
    bool CellAt(const QPoint &viewportPos, int &row, int &col) const;
    // The cell's rectangle in the viewport.
    QRect CellRect(int row, int col) const;
    QString Text(int row, int col) const;
    QColor CellColour(int row, int col) const;
    // The size that shows every row and column without scrolling.
    QSize FullSize() const;

    // Pale yellow while current; the window colour otherwise.
    static QColor CurrentLengthColour() { return QColor(255, 255, 128); }

    // Translates a key event; nullopt for keys the grid keeps (navigation).
    static std::optional<IoTable::KeyPress> Translate(const QKeyEvent *e);

signals:
    void cellPressed(int row, int col);
    void keyTyped(const IoTable::KeyPress &k);
    void currentMoved(int row, int col);
    void scrolled();

protected:
    void mousePressEvent(QMouseEvent *e) override;
    void mouseDoubleClickEvent(QMouseEvent *e) override;
    void mouseMoveEvent(QMouseEvent *e) override;
    void mouseReleaseEvent(QMouseEvent *e) override;
    void keyPressEvent(QKeyEvent *e) override;
    void focusInEvent(QFocusEvent *e) override;
    void focusOutEvent(QFocusEvent *e) override;
    void currentChanged(const QModelIndex &current, const QModelIndex &previous) override;
    void scrollContentsBy(int dx, int dy) override;

private:
    void Paint(int row, int col, bool current);
    const IoTable &table;
    bool refreshing = false;
};
