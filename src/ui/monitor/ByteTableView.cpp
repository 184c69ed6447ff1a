#include "ui/monitor/ByteTableView.h"

#include <QAbstractItemView>
#include <QHashFunctions>
#include <QHeaderView>
#include <QHoverEvent>
#include <QImage>
#include <QItemSelectionModel>
#include <QPaintEngine>
#include <QPaintEvent>
#include <QPainter>
#include <QPixmap>
#include <QStyle>

size_t qHash(const ByteCellDelegate::Key &k, size_t seed) noexcept {
    return qHashMulti(seed, k.Text, k.Background, k.State, k.Size.width(), k.Size.height(),
                      k.Shared.Behind);
}

namespace {

// The pixel format of what the painter draws on: a cell drawn in another
// would blend its antialiased edges a shade differently.
QImage::Format TargetFormat(const QPainter *painter) {
    const QPaintEngine *engine = painter->paintEngine();
    const QPaintDevice *target = engine ? engine->paintDevice() : painter->device();
    if (target && target->devType() == QInternal::Image)
        return static_cast<const QImage *>(target)->format();
    if (target && target->devType() == QInternal::Pixmap)
        return static_cast<const QPixmap *>(target)->hasAlphaChannel()
                   ? QImage::Format_ARGB32_Premultiplied
                   : QImage::Format_RGB32;
    return QImage::Format_ARGB32_Premultiplied;
}

} // namespace

void ByteCellDelegate::BeginPass(bool withGrid, QRgb grid) const {
    inPass = true;
    passWithGrid = withGrid;
    passGrid = grid;
    passLook.reset();
}

void ByteCellDelegate::EndPass() const {
    inPass = false;
    passLook.reset();
}

ByteCellDelegate::Look ByteCellDelegate::LookOf(const QPainter *painter,
                                                const QStyleOptionViewItem &option) const {
    const auto *view = static_cast<const QAbstractItemView *>(option.widget);
    const QWidget *viewport = view->viewport();
    const QPalette &pal = option.palette;
    return {viewport->palette().color(viewport->backgroundRole()).rgba(),
            pal.color(QPalette::Text).rgba(),
            pal.color(QPalette::Highlight).rgba(),
            pal.color(QPalette::HighlightedText).rgba(),
            inPass ? passGrid : 0,
            inPass && passWithGrid,
            painter->device() ? painter->device()->devicePixelRatio() : 1.0,
            TargetFormat(painter),
            view->style()};
}

void ByteCellDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option,
                             const QModelIndex &index) const {
    if (!qobject_cast<const QAbstractItemView *>(option.widget) || option.rect.isEmpty()) {
        QStyledItemDelegate::paint(painter, option, index);
        return;
    }
    if (option.font != cellFont) {
        cells.clear();
        cellFont = option.font;
    }
    if (!inPass) {
        PaintCell(painter, option, index, LookOf(painter, option));
        return;
    }
    if (!passLook) passLook = LookOf(painter, option);
    PaintCell(painter, option, index, *passLook);
}

void ByteCellDelegate::PaintGridShare(QPainter *painter, const QRect &cell,
                                      const Look &look) const {
    if (!look.WithGrid) return;
    const QColor grid = QColor::fromRgba(look.Grid);
    painter->fillRect(QRect(cell.right() + 1, cell.top(), 1, cell.height() + 1), grid);
    painter->fillRect(QRect(cell.left(), cell.bottom() + 1, cell.width(), 1), grid);
}

void ByteCellDelegate::PaintCell(QPainter *painter, const QStyleOptionViewItem &option,
                                 const QModelIndex &index, const Look &look) const {
    const auto *view = static_cast<const QAbstractItemView *>(option.widget);
    // The cell with the focus is drawn where it is: the curves of its focus
    // frame come out a shade differently at another place.
    if (option.state.testFlag(QStyle::State_HasFocus)) {
        if (look.WithGrid)
            painter->fillRect(option.rect, QColor::fromRgba(look.Behind)); // not filled before
        view->style()->drawPrimitive(QStyle::PE_PanelItemViewRow, &option, painter, view);
        QStyledItemDelegate::paint(painter, option, index);
        PaintGridShare(painter, option.rect, look);
        return;
    }
    // What shows behind a cell without a background of its own: the
    // viewport's.
    const QVariant own = index.data(Qt::BackgroundRole);
    const QRgb background = own.canConvert<QBrush>() && own.value<QBrush>().style() != Qt::NoBrush
                                ? own.value<QBrush>().color().rgba()
                                : look.Behind;
    const Key key{look, index.data(Qt::DisplayRole).toString(), background, int(option.state),
                  option.rect.size()};

    const QImage *cell = cells.object(key);
    if (!cell) {
        const QSize area = option.rect.size() + (look.WithGrid ? QSize(1, 1) : QSize());
        auto picture = std::make_unique<QImage>(area * look.Ratio, look.Format);
        picture->setDevicePixelRatio(look.Ratio);
        picture->fill(QColor::fromRgba(look.Behind));
        {
            QPainter p(picture.get());
            p.setRenderHints(painter->renderHints());
            QStyleOptionViewItem at = option;
            at.rect = QRect(QPoint(0, 0), option.rect.size());
            // All the view draws for the cell: its row's panel, the cell,
            // its share of the grid.
            view->style()->drawPrimitive(QStyle::PE_PanelItemViewRow, &at, &p, view);
            QStyledItemDelegate::paint(&p, at, index);
            PaintGridShare(&p, at.rect, look);
        }
        ++drawn;
        const int costKb = int(std::max<qsizetype>(1, picture->sizeInBytes() / 1024));
        cell = picture.get();
        if (!cells.insert(key, picture.release(), costKb)) return; // larger than the cache
    }
    if (!cell->hasAlphaChannel()) {
        painter->drawImage(option.rect.topLeft(), *cell);
        return;
    }
    // The picture is opaque: copied, not blended.
    const QPainter::CompositionMode mode = painter->compositionMode();
    painter->setCompositionMode(QPainter::CompositionMode_Source);
    painter->drawImage(option.rect.topLeft(), *cell);
    painter->setCompositionMode(mode);
}

ByteTableView::ByteTableView(QWidget *parent) : QTableView(parent) {
    cells = new ByteCellDelegate(this);
    setItemDelegate(cells);
    FollowDirection();
    KeepHeaderBackgrounds();
}

void ByteTableView::FollowDirection() {
    const bool own = !isRightToLeft();
    setGridStyle(own ? Qt::NoPen : Qt::SolidLine);
    viewport()->setAttribute(Qt::WA_OpaquePaintEvent, own);
}

void ByteTableView::KeepHeaderBackgrounds() {
    // The headers draw nothing in the background colour: holding their own,
    // they ignore the table's changes of it.
    for (QHeaderView *h : {horizontalHeader(), verticalHeader()}) {
        QPalette p = h->palette();
        p.setColor(QPalette::Base, palette().color(QPalette::Base));
        h->setPalette(p);
    }
}

void ByteTableView::changeEvent(QEvent *event) {
    QTableView::changeEvent(event);
    if (event->type() == QEvent::LayoutDirectionChange) FollowDirection();
}

bool ByteTableView::viewportEvent(QEvent *event) {
    // The cell under the mouse, as the view itself tracks it.
    switch (event->type()) {
    case QEvent::HoverEnter:
    case QEvent::HoverMove:
        hover = indexAt(static_cast<QHoverEvent *>(event)->position().toPoint());
        break;
    case QEvent::HoverLeave:
        hover = QPersistentModelIndex();
        break;
    default:
        break;
    }
    return QTableView::viewportEvent(event);
}

bool ByteTableView::DrawsCellsItself() const {
    // What a byte table uses; anything more is left to the view.
    return !isRightToLeft() && !alternatingRowColors() && itemDelegate() == cells &&
           !horizontalHeader()->sectionsHidden() && !verticalHeader()->sectionsHidden() &&
           !(selectionModel() && selectionModel()->hasSelection());
}

void ByteTableView::PaintCells(QPainter &painter, const QRegion &region) {
    QStyleOptionViewItem option;
    initViewItemOption(&option);
    const QStyle::State viewState = option.state;
    const QModelIndex current = currentIndex();
    const bool focus = (hasFocus() || viewport()->hasFocus()) && current.isValid();
    const int gridSize = showGrid() ? 1 : 0;
    QAbstractItemModel *m = model();
    const QRect area = region.boundingRect();
    const QHeaderView *across = horizontalHeader();
    const QHeaderView *down = verticalHeader();
    int top = down->visualIndexAt(area.top());
    int bottom = down->visualIndexAt(area.bottom());
    int left = across->visualIndexAt(area.left());
    int right = across->visualIndexAt(area.right());
    if (top < 0 || left < 0) return;
    if (bottom < 0) bottom = down->count() - 1;
    if (right < 0) right = across->count() - 1;
    // As the view draws a cell: its state, its colour group, then the cell.
    for (int v = top; v <= bottom; ++v) {
        const int row = down->logicalIndex(v);
        const int y = rowViewportPosition(row);
        const int h = rowHeight(row) - gridSize;
        for (int c = left; c <= right; ++c) {
            const int column = across->logicalIndex(c);
            const QModelIndex index = m->index(row, column, rootIndex());
            option.rect =
                QRect(columnViewportPosition(column), y, columnWidth(column) - gridSize, h);
            option.state = viewState;
            if (index == hover) option.state |= QStyle::State_MouseOver;
            if (viewState & QStyle::State_Enabled) {
                if (m->flags(index) & Qt::ItemIsEnabled) {
                    option.palette.setCurrentColorGroup(QPalette::Normal);
                } else {
                    option.state &= ~QStyle::State_Enabled;
                    option.palette.setCurrentColorGroup(QPalette::Disabled);
                }
            }
            if (focus && index == current) option.state |= QStyle::State_HasFocus;
            cells->paint(&painter, option, index);
        }
    }
}

void ByteTableView::paintEvent(QPaintEvent *event) {
    const bool own = viewport()->testAttribute(Qt::WA_OpaquePaintEvent);
    QRgb grid = 0;
    if (own && showGrid()) {
        QStyleOptionViewItem option;
        initViewItemOption(&option);
        grid = static_cast<QRgb>(style()->styleHint(QStyle::SH_Table_GridLineColor, &option, this));
    }
    cells->BeginPass(own && showGrid(), grid);
    if (own && DrawsCellsItself() && model()) {
        QPainter painter(viewport());
        PaintCells(painter, event->region());
    } else {
        QTableView::paintEvent(event);
    }
    cells->EndPass();
    if (!own) return;
    // Beyond the cells, nothing covers the background.
    const QHeaderView *across = horizontalHeader();
    const QHeaderView *down = verticalHeader();
    const QRect cellArea(0, 0, across->length() - across->offset(),
                         down->length() - down->offset());
    const QRegion rest = event->region() - cellArea;
    if (rest.isEmpty()) return;
    QPainter p(viewport());
    const QBrush background = viewport()->palette().brush(viewport()->backgroundRole());
    for (const QRect &r : rest)
        p.fillRect(r, background);
}
