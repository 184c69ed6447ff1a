#pragma once
// The table of a data area's 512 bytes, drawn as a plain table view draws
// it, for less. "Auto" repaints every cell twice a refresh (the background
// changes while a read is out): the style would lay out each cell's text
// anew and draw the grid a pixel at a time. Here each different cell, with
// its share of the grid, is drawn once and then copied into a picture of the
// cells as last shown on that background, which a repaint copies whole; the
// copies cover the cells' area, so it is not filled first. The parts around
// the cells, which draw nothing in the background colour, keep their own,
// so the table's background change repaints the cells alone.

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
#include <vector>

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

    // Within a pass, for a view that keeps the cells as last shown: the
    // pass's look, what a cell looks like, and its picture drawn at
    // option.rect. A cell with the focus goes through paint(): its focus
    // frame is drawn where it is.
    const Look &PassLook(const QPainter *painter, const QStyleOptionViewItem &option) const;
    Key KeyOf(const QStyleOptionViewItem &option, const QModelIndex &index, const Look &look) const;
    void DrawPicture(QPainter *painter, const QStyleOptionViewItem &option,
                     const QModelIndex &index, const Key &key) const;
    // Changes whenever pictures drawn before no longer show their key (a
    // new font): what was copied from them is stale too.
    int Generation() const { return generation; }

private:
    Look LookOf(const QPainter *painter, const QStyleOptionViewItem &option) const;
    void PaintCell(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index,
                   const Look &look) const;
    void PaintFocusFrame(QPainter *painter, const QStyleOptionViewItem &option,
                         const QModelIndex &index) const;
    static bool FrameDrawnLast(const QStyle *style);
    void FollowFont(const QStyleOptionViewItem &option) const;
    void PaintGridShare(QPainter *painter, const QRect &cell, const Look &look) const;
    static void CopyOpaque(QPainter *painter, const QPoint &at, const QImage &picture);

    mutable QCache<Key, QImage> cells{4096}; // cost in KB
    mutable QFont cellFont;
    mutable bool inPass = false;
    mutable bool passWithGrid = false;
    mutable QRgb passGrid = 0;
    mutable std::optional<Look> passLook;
    mutable int drawn = 0;
    mutable int generation = 0;
};

size_t qHash(const ByteCellDelegate::Key &k, size_t seed = 0) noexcept;

class ByteTableView : public QTableView {
    Q_OBJECT
public:
    explicit ByteTableView(QWidget *parent = nullptr);
    ByteCellDelegate *CellDelegate() const { return cells; }
    // The palette's Base, the cells' background, changed without repainting
    // more than the cells.
    void SetBackground(const QColor &colour);
    // Off, every paint draws all its cells afresh, leaving the cells kept as
    // last shown alone: tests compare what was shown with it.
    void SetKeepsShownCells(bool keep) { keepsShownCells = keep; }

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
    // The parts around the cells draw nothing in the background colour:
    // holding their own, they ignore the table's changes of it.
    void KeepFrameBackgrounds();
    bool OnlyBackgroundChanged(const QPalette &now) const;

    // The cells as last shown on one background: a refresh draws into it
    // only the cells whose look changed, then copies it in one go. "Auto"
    // swaps between two backgrounds, so two are kept.
    struct ShownCell {
        ByteCellDelegate::Key Key;
        QRect Rect;
        bool Valid = false;
    };
    struct Sheet {
        ByteCellDelegate::Look Look;
        int Generation = -1;
        QPoint Offset; // the scroll position
        QImage Picture;
        std::vector<ShownCell> Cells;
    };
    Sheet &SheetFor(const ByteCellDelegate::Look &look);
    std::vector<Sheet> sheets; // the most recently used first
    bool keepsShownCells = true;
    Sheet scratch; // drawn whole, when the cells as last shown are not kept

    ByteCellDelegate *cells = nullptr;
    QPersistentModelIndex hover;
    QPalette shownPalette;
};
