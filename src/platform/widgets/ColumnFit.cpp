/*
 * Sizes an item view's columns to the widths their contents need, each within an optional maximum,
 * and widens the last visible column to fill whatever room the viewport leaves. SetNeeded and
 * SetMaximum record a column's width in growable vectors and call Apply, which resizes that column
 * and then calls StretchLast. Changes in the section count, resizes of other columns and viewport
 * resize events also rerun StretchLast. The placing flag is raised around every resize made here,
 * so the sectionResized handler can tell those resizes from the user's.
 */
#include "platform/widgets/ColumnFit.h"

#include <QAbstractItemView>
#include <QEvent>
#include <QHeaderView>
#include <algorithm>
#include <climits>

ColumnFit::ColumnFit(QAbstractItemView *v, QHeaderView *h)
    : QObject(v), view(v), header(h), viewport(v->viewport()) {
    // Stretching, the header would squeeze the last column below its text.
    header->setStretchLastSection(false);
    view->setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
    viewport->installEventFilter(this);
    connect(header, &QHeaderView::sectionResized, this, [this](int logical) {
        // A resize of another column changes the leftover room, so the last column is stretched
        // again; resizes made here, or of the last column itself, are ignored.
        if (!placing && logical != LastColumn()) StretchLast();
    });
    connect(header, &QHeaderView::sectionCountChanged, this, [this] { StretchLast(); });
}

int ColumnFit::LastColumn() const {
    // Walks visual positions from the right, so moved and hidden sections are respected; returns a
    // logical index, or -1 when every section is hidden.
    for (int visual = header->count() - 1; visual >= 0; --visual) {
        const int logical = header->logicalIndex(visual);
        if (!header->isSectionHidden(logical)) return logical;
    }
    return -1;
}

void ColumnFit::SetMaximum(int column, int pixels) {
    if (column < 0) return;
    // Columns never given a maximum are filled with INT_MAX, which means no cap.
    if (size_t(column) >= maximum.size()) maximum.resize(size_t(column) + 1, INT_MAX);
    maximum[size_t(column)] = pixels;
    Apply(column);
}

void ColumnFit::SetNeeded(int column, int pixels, bool grow) {
    if (column < 0) return;
    if (size_t(column) >= needed.size()) needed.resize(size_t(column) + 1, 0);
    // The header's size hint is a floor, so no column ends narrower than its header text.
    const int wanted = std::max(pixels, header->sectionSizeHint(column));
    needed[size_t(column)] = grow ? std::max(needed[size_t(column)], wanted) : wanted;
    Apply(column);
}

int ColumnFit::Needed(int column) const {
    return column >= 0 && size_t(column) < needed.size() ? needed[size_t(column)] : 0;
}

int ColumnFit::Capped(int column) const {
    const int cap = size_t(column) < maximum.size() ? maximum[size_t(column)] : INT_MAX;
    return std::min(Needed(column), cap);
}

int ColumnFit::Wanted() const {
    int w = 0;
    for (int c = 0; c < header->count(); ++c)
        if (!header->isSectionHidden(c)) w += Capped(c);
    return w;
}

void ColumnFit::FitToContents() {
    const int count = header->count();
    for (int c = 0; c < count; ++c)
        SetNeeded(c, view->sizeHintForColumn(c));
}

void ColumnFit::Apply(int column) {
    if (column >= header->count()) return;
    if (column == LastColumn()) {
        StretchLast();
        return;
    }
    placing = true;
    header->resizeSection(column, Capped(column));
    placing = false;
    StretchLast();
}

void ColumnFit::StretchLast() {
    const int last = LastColumn();
    if (last < 0) return;
    int others = 0;
    for (int c = 0; c < header->count(); ++c)
        if (c != last && !header->isSectionHidden(c)) others += header->sectionSize(c);
    // For example, a viewport 500 wide with other columns taking 420 and a last column needing 120
    // gives 120, and the view scrolls sideways by 40.
    const int width = std::max(Capped(last), viewport->width() - others);
    if (header->sectionSize(last) == width) return;
    placing = true;
    header->resizeSection(last, width);
    placing = false;
}

bool ColumnFit::eventFilter(QObject *watched, QEvent *event) {
    if (watched == viewport && event->type() == QEvent::Resize) StretchLast();
    return QObject::eventFilter(watched, event);
}
