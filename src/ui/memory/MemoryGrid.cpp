/*
 * Draws one data area as a grid of byte cells and exposes each byte to screen readers and
 * automation. BuildCellImages sets the real cell size, makes the bordered empty image and empties
 * the cache of solid colour images, which ColourCellImage then fills one colour at a time.
 * paintEvent works out which cells the dirty rectangle covers and copies the matching image into
 * each, counting the copies. HitTest turns a point into a byte offset for mouse presses, tool tips
 * and accessible hit tests alike. On the first construction a factory is installed that gives each
 * grid an accessible table, whose cell interfaces are made only when asked for.
 */
#include "ui/memory/MemoryGrid.h"

#include "model/MemoryMap.h"
#include "platform/widgets/Twips.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QHelpEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QToolTip>
#include <cmath>

namespace {

// One byte cell for screen readers and UI automation: its address as the
// name, its owner as the description.
class GridCellAccessible : public QAccessibleInterface {
public:
    GridCellAccessible(MemoryGrid *grid, int n) : grid(grid), n(n) {}

    bool isValid() const override { return grid; }
    QObject *object() const override { return nullptr; }
    QWindow *window() const override { return grid ? grid->window()->windowHandle() : nullptr; }
    QAccessibleInterface *parent() const override {
        return grid ? QAccessible::queryAccessibleInterface(grid) : nullptr;
    }
    QAccessibleInterface *child(int) const override { return nullptr; }
    QAccessibleInterface *childAt(int, int) const override { return nullptr; }
    int childCount() const override { return 0; }
    int indexOfChild(const QAccessibleInterface *) const override { return -1; }
    // A byte that no row owns is described as free, the same word the tool tip uses.
    QString text(QAccessible::Text t) const override {
        if (!grid) return {};
        switch (t) {
        case QAccessible::Name:
            return grid->Area().AddressText(n);
        case QAccessible::Description: {
            const QString owner = grid->Area().OwnerText(n);
            return owner.isEmpty() ? QStringLiteral("free") : owner;
        }
        default:
            return {};
        }
    }
    void setText(QAccessible::Text, const QString &) override {}
    QRect rect() const override {
        if (!grid) return {};
        // CellRect is in grid coordinates while accessibility wants screen coordinates, so only
        // the top-left corner is mapped and the size is kept.
        const QRect r = grid->CellRect(n);
        return QRect(grid->mapToGlobal(r.topLeft()), r.size());
    }
    QAccessible::Role role() const override { return QAccessible::Cell; }
    QAccessible::State state() const override {
        QAccessible::State s;
        s.readOnly = true;
        return s;
    }
    // Lets the table's indexOfChild read the byte offset back out of a cell interface.
    int Index() const { return n; }

private:
    // A guarded pointer, so once the grid is deleted the cell reports invalid and every accessor
    // returns empty values.
    QPointer<MemoryGrid> grid;
    int n;
};

class MemoryGridAccessible : public QAccessibleWidget {
public:
    explicit MemoryGridAccessible(MemoryGrid *grid)
        : QAccessibleWidget(grid, QAccessible::Table), grid(grid) {}
    // Deletes only the cell interfaces that child() registered; a zero id marks a slot that was
    // never asked for.
    ~MemoryGridAccessible() override {
        for (QAccessible::Id id : std::as_const(ids))
            if (id) QAccessible::deleteAccessibleInterface(id);
    }

    int childCount() const override { return MapAreaBytes; }
    QAccessibleInterface *child(int i) const override {
        if (i < 0 || i >= MapAreaBytes) return nullptr;
        // The id list is sized on the first request, so no cell interfaces exist until a screen
        // reader walks the table; it is mutable because child is const.
        if (ids.isEmpty()) ids.resize(MapAreaBytes, 0);
        if (!ids[i])
            ids[i] = QAccessible::registerAccessibleInterface(new GridCellAccessible(grid, i));
        return QAccessible::accessibleInterface(ids[i]);
    }
    int indexOfChild(const QAccessibleInterface *c) const override {
        // The role and parent checks limit the static_cast to cells made by this table.
        if (!c || c->role() != QAccessible::Cell || c->parent() != this) return -1;
        return static_cast<const GridCellAccessible *>(c)->Index();
    }
    QAccessibleInterface *childAt(int x, int y) const override {
        // x and y arrive in screen coordinates and are mapped into the grid before the shared hit
        // test.
        const int n = grid->HitTest(grid->mapFromGlobal(QPoint(x, y)));
        return n < 0 ? nullptr : child(n);
    }

private:
    MemoryGrid *grid;
    mutable QList<QAccessible::Id> ids;
};

QAccessibleInterface *GridAccessibleFactory(const QString &, QObject *object) {
    if (auto *grid = qobject_cast<MemoryGrid *>(object)) return new MemoryGridAccessible(grid);
    return nullptr;
}

} // namespace

MemoryGrid::MemoryGrid(MemoryMapArea &area, QWidget *parent) : QWidget(parent), area(area) {
    // A function-local static runs the lambda only once per process, so the factory is installed
    // by the first grid alone.
    static const bool factoryInstalled = [] {
        QAccessible::installFactory(GridAccessibleFactory);
        return true;
    }();
    Q_UNUSED(factoryInstalled);
    // Each paint covers every dirty cell with an opaque image, so Qt need not clear the background
    // first.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setMouseTracking(false);
    // Only the input area gets the input name; any other area value is named as output.
    const bool input = area.Area == AreaInput;
    setAccessibleName(input ? QStringLiteral("Input area bytes 30001 to 30512")
                            : QStringLiteral("Output area bytes 40001 to 40512"));
    setAccessibleDescription(QStringLiteral("32 bytes per row, 16 rows; each mapped byte is "
                                            "painted in the colour of the row that owns it"));
}

void MemoryGrid::BuildCellImages() {
    // 18 x 18 pixels at 96 dpi, edge bands of one and a half pixels.
    cellWidth = TwipsToPixelsX(18 * 15);
    cellHeight = TwipsToPixelsY(18 * 15);
    const qreal edge = 1.5 * TwipsToPixelsX(15);
    const qreal dpr = devicePixelRatioF();

    // Sized in device pixels and tagged with the ratio so that each copy lands unscaled; for
    // example, 18 logical pixels at a ratio of 1.5 become 27 device pixels.
    emptyCell = QPixmap(QSize(cellWidth, cellHeight) * dpr);
    emptyCell.setDevicePixelRatio(dpr);
    emptyCell.fill(Qt::white);
    {
        QPainter p(&emptyCell);
        p.fillRect(QRectF(0, 0, cellWidth, edge), Qt::white);
        // The right and bottom bands are black, while a neighbour's top and left bands are white,
        // so each boundary shows a single dark line.
        p.fillRect(QRectF(cellWidth - edge, 0, edge, cellHeight), Qt::black);
        p.fillRect(QRectF(0, cellHeight - edge, cellWidth, edge), Qt::black);
        p.fillRect(QRectF(0, 0, edge, cellHeight), Qt::white);
    }
    // Cached colour images still carry the old size and ratio, so they are dropped here and remade
    // on demand.
    colourCells.clear();
    setFixedSize(MapGridColumns * cellWidth, MapGridRows * cellHeight);
}

const QPixmap &MemoryGrid::ColourCellImage(uint32_t rgb) {
    auto it = colourCells.find(rgb);
    if (it == colourCells.end()) {
        const qreal dpr = devicePixelRatioF();
        QPixmap pm(QSize(cellWidth, cellHeight) * dpr);
        pm.setDevicePixelRatio(dpr);
        // Colour cells are solid squares with no edge bands.
        pm.fill(QColor::fromRgb(rgb));
        it = colourCells.insert(rgb, pm);
    }
    return *it;
}

QRect MemoryGrid::CellRect(int n) const {
    // With 32 columns and 18-pixel cells, byte 40 is column 8, row 1, at (144, 18).
    return QRect((n % MapGridColumns) * cellWidth, (n / MapGridColumns) * cellHeight, cellWidth,
                 cellHeight);
}

int MemoryGrid::HitTest(const QPoint &pos) const {
    // Negative points are rejected before dividing, because integer division would round -5 / 18
    // to 0 and report column 0; zero sizes would divide by zero.
    if (pos.x() < 0 || pos.y() < 0 || cellWidth <= 0 || cellHeight <= 0) return -1;
    const int column = pos.x() / cellWidth;
    const int row = pos.y() / cellHeight;
    if (column >= MapGridColumns || row >= MapGridRows) return -1;
    return row * MapGridColumns + column;
}

void MemoryGrid::DrawCell(int n) {
    // Out-of-range offsets are ignored; update only schedules the cell's rectangle for the next
    // paint.
    if (n >= 0 && n < MapAreaBytes) update(CellRect(n));
}

QString MemoryGrid::CellDescription(int n) const {
    const QString owner = area.OwnerText(n);
    return area.AddressText(n) + QStringLiteral(": ") +
           (owner.isEmpty() ? QStringLiteral("free") : owner);
}

void MemoryGrid::paintEvent(QPaintEvent *event) {
    QPainter p(this);
    const QRect r = event->rect() & rect();
    if (r.isEmpty() || cellWidth <= 0 || cellHeight <= 0) return;
    // With 18-pixel cells, a dirty span from x = 20 to 40 covers columns 1 and 2; the upper bounds
    // are clamped to the last column and row.
    const int c0 = r.left() / cellWidth;
    const int c1 = std::min(MapGridColumns - 1, r.right() / cellWidth);
    const int r0 = r.top() / cellHeight;
    const int r1 = std::min(MapGridRows - 1, r.bottom() / cellHeight);
    for (int row = r0; row <= r1; ++row) {
        for (int col = c0; col <= c1; ++col) {
            const int n = row * MapGridColumns + col;
            const QPixmap &image =
                area.CellUsed[n] ? ColourCellImage(area.CellColor[n]) : emptyCell;
            p.drawPixmap(col * cellWidth, row * cellHeight, image);
            // A repaint of one cell's rectangle costs exactly one copy, which is what the counter
            // lets tests check.
            ++copies;
        }
    }
}

void MemoryGrid::mousePressEvent(QMouseEvent *event) {
    // Presses with any other button go to the base class, and left presses that fall outside the
    // cells emit nothing.
    if (event->button() != Qt::LeftButton) {
        QWidget::mousePressEvent(event);
        return;
    }
    const int n = HitTest(event->position().toPoint());
    if (n >= 0) emit CellPressed(n);
}

bool MemoryGrid::event(QEvent *event) {
    if (event->type() == QEvent::ToolTip) {
        auto *help = static_cast<QHelpEvent *>(event);
        const int n = HitTest(help->pos());
        if (n < 0) {
            QToolTip::hideText();
            event->ignore();
        } else {
            // Passing the cell's rectangle keeps the tip up only while the pointer stays on that
            // byte; both branches return true, so the base class adds no tip of its own.
            QToolTip::showText(help->globalPos(), CellDescription(n), this, CellRect(n));
        }
        return true;
    }
    return QWidget::event(event);
}
