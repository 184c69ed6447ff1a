/*
 * Paints a table view's cells from cached pictures instead of having the style lay out and draw
 * each cell on every repaint. The delegate builds a Key from the look shared by one paint pass
 * plus a cell's text, background, state and size. It draws the picture for that key once into a
 * QImage kept in a cache bounded by KB, then copies it opaquely. A font change empties that cache
 * and bumps a generation counter. The view brackets each paint with BeginPass/EndPass and, where
 * it can, paints the cells itself into a viewport-sized Sheet, redrawing only the cells whose key
 * or place changed before copying the damaged part. Child widgets keep their own Base so a
 * background change repaints the viewport alone.
 */
#include "ui/monitor/ByteTableView.h"

#include "platform/widgets/PaintTarget.h"
#include "ui/monitor/ByteTable.h"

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
#include <QStyleOption>
#include <algorithm>

// Hashes the cell's own fields and only the Behind colour of the shared look; keys whose looks
// differ elsewhere land in the same bucket but are still told apart by Key's operator==.
size_t qHash(const ByteCellDelegate::Key &k, size_t seed) noexcept {
    return qHashMulti(seed, k.Text, k.Background, k.State, k.Size.width(), k.Size.height(),
                      k.Shared.Behind);
}

// Drops the look cached by the previous pass, so the first cell of this pass computes it anew with
// this grid setting.
void ByteCellDelegate::BeginPass(bool withGrid, QRgb grid) const {
    inPass = true;
    passWithGrid = withGrid;
    passGrid = grid;
    passLook.reset();
}

// After this, paint() computes the look for each cell again, and LookOf reports no grid.
void ByteCellDelegate::EndPass() const {
    inPass = false;
    passLook.reset();
}

// The caller makes sure option.widget is an item view; paint() checks it before the cast. Behind
// is taken from the viewport's background role, not the option's palette. The ratio falls back to
// 1 when the painter has no device. The style pointer is kept as identity only, so another style
// gives another look and other keys.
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
            PaintTargetFormat(painter),
            view->style()};
}

void ByteCellDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option,
                             const QModelIndex &index) const {
    // LookOf and PaintCell cast the widget to an item view, and an empty rect would make a
    // zero-size picture, so both cases go to the base delegate.
    if (!qobject_cast<const QAbstractItemView *>(option.widget) || option.rect.isEmpty()) {
        QStyledItemDelegate::paint(painter, option, index);
        return;
    }
    // Checked before any picture is looked up, so a picture drawn in the old font is never shown.
    FollowFont(option);
    if (!inPass) {
        PaintCell(painter, option, index, LookOf(painter, option));
        return;
    }
    // Within a pass the first cell computes the look and every later cell reuses it.
    if (!passLook) passLook = LookOf(painter, option);
    PaintCell(painter, option, index, *passLook);
}

// Compared on every cell. A change discards every cached picture and bumps generation, which makes
// every Sheet built from the old pictures fail SheetFor's fit test.
void ByteCellDelegate::FollowFont(const QStyleOptionViewItem &option) const {
    if (option.font == cellFont) return;
    cells.clear();
    cellFont = option.font;
    ++generation;
}

// Meant to be called between BeginPass and EndPass; outside a pass the look is still kept in
// passLook, with no grid, until the next BeginPass or EndPass resets it.
const ByteCellDelegate::Look &ByteCellDelegate::PassLook(const QPainter *painter,
                                                         const QStyleOptionViewItem &option) const {
    FollowFont(option);
    if (!passLook) passLook = LookOf(painter, option);
    return *passLook;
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
    // Without focus the cell always comes from its cached picture.
    if (!option.state.testFlag(QStyle::State_HasFocus)) {
        DrawPicture(painter, option, index, KeyOf(option, index, look));
        return;
    }
    // The focus frame is the last thing the style draws of a cell, over the
    // rest: the cell without the focus comes from its picture, and the frame
    // is drawn where it is, since its shading comes out a shade differently
    // at another place. A style that draws cells its own way draws the whole
    // cell in place.
    if (FrameDrawnLast(view->style())) {
        QStyleOptionViewItem plain = option;
        // With the focus flag removed, the key matches the same cell without focus, so the picture
        // is shared with it.
        plain.state &= ~QStyle::State_HasFocus;
        DrawPicture(painter, plain, index, KeyOf(plain, index, look));
        PaintFocusFrame(painter, option, index);
        return;
    }
    // The same steps DrawPicture takes into its image, here on the target painter; the viewport is
    // opaque-painted, so the background must be put down first.
    painter->fillRect(option.rect, QColor::fromRgba(look.Behind)); // not filled before
    view->style()->drawPrimitive(QStyle::PE_PanelItemViewRow, &option, painter, view);
    QStyledItemDelegate::paint(painter, option, index);
    PaintGridShare(painter, option.rect, look);
}

// The decision rests only on the style's name, so any style with another name, a proxy among them,
// takes the in-place route.
bool ByteCellDelegate::FrameDrawnLast(const QStyle *style) {
    // Qt's own styles draw a cell through the common style: background,
    // text, and the focus frame last, over the cell's text area.
    const QString name = style->name();
    return name == QLatin1String("fusion") || name == QLatin1String("windows");
}

void ByteCellDelegate::PaintFocusFrame(QPainter *painter, const QStyleOptionViewItem &option,
                                       const QModelIndex &index) const {
    const auto *view = static_cast<const QAbstractItemView *>(option.widget);
    QStyleOptionViewItem cell = option;
    // Fills in text, palette and features from the model, which the frame option and the layout
    // below need.
    initStyleOption(&cell, index);
    QStyleOptionFocusRect frame;
    // Copies only the QStyleOption base part (state, rect, palette, direction) into the focus
    // option.
    frame.QStyleOption::operator=(cell);
    // The frame goes round the cell's text area, whatever its text: asked
    // without the text, the style does not lay it out.
    QStyleOptionViewItem area = cell;
    area.text.clear();
    frame.rect = view->style()->subElementRect(QStyle::SE_ItemViewItemFocusRect, &area, view);
    // Without the keyboard-focus-change flag, some styles draw no focus frame at all.
    frame.state |= QStyle::State_KeyboardFocusChange | QStyle::State_Item;
    const QPalette::ColorGroup group =
        cell.state.testFlag(QStyle::State_Enabled) ? QPalette::Normal : QPalette::Disabled;
    frame.backgroundColor =
        cell.palette.color(group, cell.state.testFlag(QStyle::State_Selected) ? QPalette::Highlight
                                                                              : QPalette::Window);
    // Saves the painter so the clip set below does not carry over to the next cells drawn on the
    // same painter.
    painter->save();
    painter->setClipRect(cell.rect); // as the style clips a cell
    view->style()->drawPrimitive(QStyle::PE_FrameFocusRect, &frame, painter, view);
    painter->restore();
}

// The key holds everything that changes a cell's picture; option.state goes in as an int, so
// mouse-over, focus or disabled cells each get their own picture.
ByteCellDelegate::Key ByteCellDelegate::KeyOf(const QStyleOptionViewItem &option,
                                              const QModelIndex &index, const Look &look) const {
    // A repaint asks this of every cell: a byte table's cells are read
    // straight, not through its data() and two variants.
    if (const auto *bytes = qobject_cast<const ByteTable *>(index.model())) {
        const int k = ByteTable::Cell(index);
        const QRgb background =
            k == bytes->Highlight() ? bytes->HighlightColour().rgba() : look.Behind;
        return {look, bytes->Text(k), background, int(option.state), option.rect.size()};
    }
    // What shows behind a cell without a background of its own: the
    // viewport's.
    const QVariant own = index.data(Qt::BackgroundRole);
    // A NoBrush brush counts as no background of its own.
    const QRgb background = own.canConvert<QBrush>() && own.value<QBrush>().style() != Qt::NoBrush
                                ? own.value<QBrush>().color().rgba()
                                : look.Behind;
    return {look, index.data(Qt::DisplayRole).toString(), background, int(option.state),
            option.rect.size()};
}

void ByteCellDelegate::DrawPicture(QPainter *painter, const QStyleOptionViewItem &option,
                                   const QModelIndex &index, const Key &key) const {
    const Look &look = key.Shared;
    const auto *view = static_cast<const QAbstractItemView *>(option.widget);
    const QImage *cell = cells.object(key);
    if (!cell) {
        // With the grid, the picture is one pixel wider and taller, to hold the cell's right and
        // bottom lines; a 40x20 cell at ratio 2 gives an 82x42 pixel image.
        const QSize area = option.rect.size() + (look.WithGrid ? QSize(1, 1) : QSize());
        auto picture = std::make_unique<QImage>(area * look.Ratio, look.Format);
        picture->setDevicePixelRatio(look.Ratio);
        // Filled first, so whatever the style leaves transparent shows the viewport's background,
        // as it would on screen.
        picture->fill(QColor::fromRgba(look.Behind));
        {
            QPainter p(picture.get());
            // Uses the target's render hints so a cached picture matches a cell painted directly.
            p.setRenderHints(painter->renderHints());
            QStyleOptionViewItem at = option;
            // Drawn at the image's origin; CopyOpaque puts it back at option.rect.topLeft().
            at.rect = QRect(QPoint(0, 0), option.rect.size());
            // All the view draws for the cell: its row's panel, the cell,
            // its share of the grid.
            view->style()->drawPrimitive(QStyle::PE_PanelItemViewRow, &at, &p, view);
            QStyledItemDelegate::paint(&p, at, index);
            PaintGridShare(&p, at.rect, look);
        }
        // Counts only pictures actually drawn, not cache hits; tests read it through Drawn().
        ++drawn;
        // Cost in whole KB, at least 1; an 82x42 ARGB32 image is 13776 bytes, cost 13.
        const int costKb = int(std::max<qsizetype>(1, picture->sizeInBytes() / 1024));
        cell = picture.get();
        // A picture costing more than the whole cache could not be kept, so it is shown once and
        // freed with the unique_ptr.
        if (costKb > cells.maxCost()) {
            CopyOpaque(painter, option.rect.topLeft(), *cell); // shown, never kept
            return;
        }
        // The cache takes ownership and may evict older pictures to stay within its total cost.
        cells.insert(key, picture.release(), costKb);
    }
    CopyOpaque(painter, option.rect.topLeft(), *cell);
}

// Without alpha, a plain draw already replaces the pixels.
void ByteCellDelegate::CopyOpaque(QPainter *painter, const QPoint &at, const QImage &picture) {
    if (!picture.hasAlphaChannel()) {
        painter->drawImage(at, picture);
        return;
    }
    // The picture is opaque: copied, not blended.
    const QPainter::CompositionMode mode = painter->compositionMode();
    painter->setCompositionMode(QPainter::CompositionMode_Source);
    painter->drawImage(at, picture);
    painter->setCompositionMode(mode);
}

// The delegate is parented to the view, which owns it. shownPalette is recorded before the first
// PaletteChange, so that change is compared against the starting palette.
ByteTableView::ByteTableView(QWidget *parent) : QTableView(parent) {
    cells = new ByteCellDelegate(this);
    setItemDelegate(cells);
    FollowDirection();
    shownPalette = palette();
    KeepFrameBackgrounds();
}

// Left to right, the view draws no grid itself (the delegate draws each cell's share), and the
// viewport is marked opaque so Qt does not erase it first; paintEvent reads this attribute as the
// switch for its own drawing.
void ByteTableView::FollowDirection() {
    const bool own = !isRightToLeft();
    setGridStyle(own ? Qt::NoPen : Qt::SolidLine);
    viewport()->setAttribute(Qt::WA_OpaquePaintEvent, own);
}

// Only Base is set in this palette, so a child taking it keeps its current Base and still follows
// its parent for the other roles. The viewport is left out because it must follow the table's
// Base.
void ByteTableView::KeepFrameBackgrounds() {
    QPalette own;
    for (const QPalette::ColorGroup g : {QPalette::Active, QPalette::Inactive, QPalette::Disabled})
        own.setBrush(g, QPalette::Base, palette().brush(g, QPalette::Base));
    // The headers, the corner button, and the scroll bars' holders.
    for (QWidget *w : findChildren<QWidget *>(Qt::FindDirectChildrenOnly))
        if (w != viewport()) w->setPalette(own);
}

// Puts the new Base into a copy of the last palette; if that copy then equals the new palette,
// Base was the only difference.
bool ByteTableView::OnlyBackgroundChanged(const QPalette &now) const {
    QPalette was = shownPalette;
    for (const QPalette::ColorGroup g : {QPalette::Active, QPalette::Inactive, QPalette::Disabled})
        was.setBrush(g, QPalette::Base, now.brush(g, QPalette::Base));
    return was == now;
}

void ByteTableView::SetBackground(const QColor &colour) {
    QPalette p = palette();
    p.setColor(QPalette::Base, colour);
    // Nothing changes when the colour is already Base in every group.
    if (p == palette()) return;
    // A new palette repaints the whole view, and the group around it, where
    // only the cells show the background: the view holds its updates while
    // it takes the palette, and repaints the cells alone.
    const bool held = testAttribute(Qt::WA_UpdatesDisabled);
    // The previous updates-disabled state is restored rather than cleared, so updates a caller had
    // already held stay held.
    setAttribute(Qt::WA_UpdatesDisabled, true);
    setPalette(p);
    setAttribute(Qt::WA_UpdatesDisabled, held);
    viewport()->update();
}

void ByteTableView::changeEvent(QEvent *event) {
    QTableView::changeEvent(event);
    switch (event->type()) {
    case QEvent::PaletteChange:
        // A Base-only change, as from SetBackground, leaves the children with their own Base; any
        // other change gives them the new one.
        if (!OnlyBackgroundChanged(palette())) KeepFrameBackgrounds();
        shownPalette = palette();
        break;
    case QEvent::LayoutDirectionChange:
        FollowDirection();
        break;
    default:
        break;
    }
}

// PaintCells builds each cell's option itself, so it needs the hovered cell to set
// State_MouseOver. A persistent index follows the model as rows move.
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

ByteTableView::Sheet &ByteTableView::SheetFor(const ByteCellDelegate::Look &look) {
    const QPoint offset(horizontalOffset(), verticalOffset());
    // In device pixels; a 400x300 viewport at ratio 2 gives an 800x600 sheet.
    const QSize size = viewport()->size() * look.Ratio;
    const size_t count =
        size_t(model()->rowCount(rootIndex())) * size_t(model()->columnCount(rootIndex()));
    // A sheet fits when it was drawn with the same look (background, style, ratio, grid),
    // generation, scroll offset, size and cell count; otherwise its contents are not what this
    // pass would show.
    auto fits = [&](const Sheet &s) {
        return s.Look == look && s.Generation == cells->Generation() && s.Offset == offset &&
               s.Picture.size() == size && s.Cells.size() == count;
    };
    auto reset = [&](Sheet &s) {
        s.Look = look;
        s.Generation = cells->Generation();
        s.Offset = offset;
        // The old image is kept when size and format match; its pixels are stale, but every cell
        // is marked invalid and redrawn before it is copied.
        if (s.Picture.size() != size || s.Picture.format() != look.Format)
            s.Picture = QImage(size, look.Format);
        s.Picture.setDevicePixelRatio(look.Ratio);
        s.Cells.assign(count, ShownCell{});
    };
    if (!keepsShownCells) {
        // Reset each pass, so every cell is drawn again and the kept sheets are left as they were.
        reset(scratch);
        return scratch;
    }
    auto at = std::find_if(sheets.begin(), sheets.end(), fits);
    if (at == sheets.end()) {
        // A second sheet is added only once; after that, the last (least recently used) one is
        // reset.
        if (sheets.size() < 2) sheets.emplace_back();
        at = sheets.end() - 1; // the least recently used
        reset(*at);
    }
    // Moves the chosen sheet to the front: with [A, B] and B fitting, the order becomes [B, A];
    // the next pass on A's background finds A second and swaps them back, which is how two
    // backgrounds alternate without redrawing.
    std::rotate(sheets.begin(), at, at + 1);
    return sheets.front();
}

void ByteTableView::PaintCells(QPainter &painter, const QRegion &region) {
    QStyleOptionViewItem option;
    initViewItemOption(&option);
    const QStyle::State viewState = option.state;
    const QModelIndex current = currentIndex();
    // The focus frame is drawn only while the view or its viewport has focus.
    const bool focus = (hasFocus() || viewport()->hasFocus()) && current.isValid();
    // One pixel is taken off each column's width and row's height: the pixel the delegate's grid
    // share fills.
    const int gridSize = showGrid() ? 1 : 0;
    QAbstractItemModel *m = model();
    const QRect area = region.boundingRect();
    const QHeaderView *across = horizontalHeader();
    const QHeaderView *down = verticalHeader();
    int top = down->visualIndexAt(area.top());
    int bottom = down->visualIndexAt(area.bottom());
    int left = across->visualIndexAt(area.left());
    int right = across->visualIndexAt(area.right());
    // A negative top or left means the damage starts past the last row or column, so there are no
    // cells to draw.
    if (top < 0 || left < 0) return;
    // A negative bottom or right means the damage runs past the end; the last section is used.
    if (bottom < 0) bottom = down->count() - 1;
    if (right < 0) right = across->count() - 1;
    const QModelIndex root = rootIndex();
    const int columns = m->columnCount(root);
    // Where each column lies, once a pass rather than once a cell.
    struct Column {
        int Logical, X, Width;
    };
    std::vector<Column> spans;
    spans.reserve(size_t(right - left + 1));
    for (int c = left; c <= right; ++c) {
        const int column = across->logicalIndex(c);
        spans.push_back({column, columnViewportPosition(column), columnWidth(column) - gridSize});
    }

    Sheet *sheet = nullptr;
    QPainter onSheet;
    // As the view draws a cell: its state, its colour group, then the cell.
    for (int v = top; v <= bottom; ++v) {
        const int row = down->logicalIndex(v);
        const int y = rowViewportPosition(row);
        const int h = rowHeight(row) - gridSize;
        for (const Column &span : spans) {
            const int column = span.Logical;
            const QModelIndex index = m->index(row, column, root);
            option.rect = QRect(span.X, y, span.Width, h);
            // Reset for every cell so one cell's hover, focus or disabled state does not carry to
            // the next.
            option.state = viewState;
            if (index == hover) option.state |= QStyle::State_MouseOver;
            // Only in an enabled view do items set their colour group; a disabled item also loses
            // State_Enabled.
            if (viewState & QStyle::State_Enabled) {
                if (m->flags(index) & Qt::ItemIsEnabled) {
                    option.palette.setCurrentColorGroup(QPalette::Normal);
                } else {
                    option.state &= ~QStyle::State_Enabled;
                    option.palette.setCurrentColorGroup(QPalette::Disabled);
                }
            }
            // The look, and with it the sheet, is taken at the first cell drawn and used for the
            // rest of the pass.
            if (!sheet) {
                sheet = &SheetFor(cells->PassLook(&painter, option));
                onSheet.begin(&sheet->Picture);
                onSheet.setRenderHints(painter.renderHints());
            }
            // Focus is added after the look is taken, so it changes only this cell's key.
            if (focus && index == current) option.state |= QStyle::State_HasFocus;
            ShownCell &shown = sheet->Cells[size_t(row) * size_t(columns) + size_t(column)];
            const ByteCellDelegate::Key key = cells->KeyOf(option, index, sheet->Look);
            // The sheet already holds this exact cell at this place, so nothing is drawn.
            if (shown.Valid && shown.Rect == option.rect && shown.Key == key) continue;
            // The sheet lies where the viewport does: the cell with the focus,
            // drawn where it is, lands at its own place.
            if (option.state.testFlag(QStyle::State_HasFocus))
                cells->paint(&onSheet, option, index);
            else
                cells->DrawPicture(&onSheet, option, index, key);
            shown = {key, option.rect, true};
        }
    }
    // No cell was visited, so there is no sheet to copy.
    if (!sheet) return;
    // Ended before the image is read by drawImage.
    onSheet.end();
    // The part of the viewport covered by cells: the sections' total length less the scroll
    // offset.
    const QRect cellArea(0, 0, across->length() - across->offset(),
                         down->length() - down->offset());
    // Only the damaged part that holds cells is copied; paintEvent fills the rest.
    const QRect copy = area & cellArea & viewport()->rect();
    const qreal ratio = sheet->Look.Ratio;
    const QPainter::CompositionMode mode = painter.compositionMode();
    painter.setCompositionMode(QPainter::CompositionMode_Source);
    // The source rectangle is in device pixels: at ratio 2, a copy at (10,5) sized 40x20 reads
    // (20,10) sized 80x40.
    painter.drawImage(
        QRectF(copy), sheet->Picture,
        QRectF(copy.x() * ratio, copy.y() * ratio, copy.width() * ratio, copy.height() * ratio));
    painter.setCompositionMode(mode);
}

void ByteTableView::paintEvent(QPaintEvent *event) {
    // Set by FollowDirection: true when the view draws left to right.
    const bool own = viewport()->testAttribute(Qt::WA_OpaquePaintEvent);
    QRgb grid = 0;
    // The grid colour is needed only when the delegate draws the grid.
    if (own && showGrid()) {
        QStyleOptionViewItem option;
        initViewItemOption(&option);
        grid = static_cast<QRgb>(style()->styleHint(QStyle::SH_Table_GridLineColor, &option, this));
    }
    // Begun on both paths, so the delegate calls from QTableView::paintEvent also share one look
    // per pass.
    cells->BeginPass(own && showGrid(), grid);
    if (own && DrawsCellsItself() && model()) {
        QPainter painter(viewport());
        PaintCells(painter, event->region());
    } else {
        QTableView::paintEvent(event);
    }
    cells->EndPass();
    // Right to left, Qt erased the viewport before the base paint.
    if (!own) return;
    // Beyond the cells, nothing covers the background.
    const QHeaderView *across = horizontalHeader();
    const QHeaderView *down = verticalHeader();
    const QRect cellArea(0, 0, across->length() - across->offset(),
                         down->length() - down->offset());
    // Whatever lies past the last row or column, which an opaque viewport would otherwise leave
    // unpainted.
    const QRegion rest = event->region() - cellArea;
    if (rest.isEmpty()) return;
    QPainter p(viewport());
    const QBrush background = viewport()->palette().brush(viewport()->backgroundRole());
    for (const QRect &r : rest)
        p.fillRect(r, background);
}
