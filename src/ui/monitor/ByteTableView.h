#pragma once
// The table of a data area's 512 bytes, drawn as a plain table view draws
// it, for less. "Auto" repaints every cell twice a refresh (the background
// changes while a read is out): the style would lay out each cell's text
// anew and draw the grid a pixel at a time. Here each different cell, with
// its share of the grid, is drawn once and then copied; the copies cover the
// cells' area whole, so it is not filled first. The headers, which draw
// nothing in the background colour, keep their own, so the table's
// background change does not repaint them.

#include <QCache>
#include <QColor>
#include <QFont>
#include <QImage>
#include <QPersistentModelIndex>
#include <QSize>
#include <QString>
#include <QStyledItemDelegate>
#include <QTableView>
#include <optional>

// Draws a ByteTable cell as the style draws it, from a picture of the same
// cell drawn before. A ByteTable cell is its text and its background;
// nothing else of the model changes how it looks.
class ByteCellDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    void paint(QPainter *painter, const QStyleOptionViewItem &option,
               const QModelIndex &index) const override;

    // Cell pictures made since the last reset, for tests.
    int Drawn() const { return drawn; }
    void ResetDrawn() { drawn = 0; }

    // What all cells the view draws in one go share.
    struct Look {
        QRgb Behind = 0; // the viewport's background
        QRgb Foreground = 0;
        QRgb Highlight = 0;
        QRgb HighlightedText = 0;
        QRgb Grid = 0;         // the grid line's colour
        bool WithGrid = false; // a cell's right and bottom grid line come with it
        qreal Ratio = 1;
        QImage::Format Format = QImage::Format_Invalid;
        const void *Style = nullptr;
        bool operator==(const Look &o) const = default;
    };
    struct Key {
        Look Shared;
        QString Text;
        QRgb Background = 0; // the cell's own, or what shows behind it
        int State = 0;
        QSize Size;
        bool operator==(const Key &o) const = default;
    };

    // The view draws its cells between these, each with its share of the
    // grid when withGrid.
    void BeginPass(bool withGrid, QRgb grid) const;
    void EndPass() const;

private:
    Look LookOf(const QPainter *painter, const QStyleOptionViewItem &option) const;
    void PaintCell(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index,
                   const Look &look) const;
    void PaintGridShare(QPainter *painter, const QRect &cell, const Look &look) const;

    mutable QCache<Key, QImage> cells{4096}; // cost in KB
    mutable QFont cellFont;
    mutable bool inPass = false;
    mutable bool passWithGrid = false;
    mutable QRgb passGrid = 0;
    mutable std::optional<Look> passLook;
    mutable int drawn = 0;
};

size_t qHash(const ByteCellDelegate::Key &k, size_t seed = 0) noexcept;

class ByteTableView : public QTableView {
    Q_OBJECT
public:
    explicit ByteTableView(QWidget *parent = nullptr);
    ByteCellDelegate *CellDelegate() const { return cells; }

protected:
    void paintEvent(QPaintEvent *event) override;
    void changeEvent(QEvent *event) override;
    bool viewportEvent(QEvent *event) override;

private:
    // The cells in region, drawn as the view draws them, without its
    // bookkeeping for spans, hidden sections and selections, which a byte
    // table has none of.
    bool DrawsCellsItself() const;
    void PaintCells(QPainter &painter, const QRegion &region);
    // Left to right the cells come with their grid lines and cover their
    // area; right to left the view draws as a plain one.
    void FollowDirection();
    void KeepHeaderBackgrounds();
    ByteCellDelegate *cells = nullptr;
    QPersistentModelIndex hover;
};
