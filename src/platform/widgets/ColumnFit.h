#pragma once
// Columns of a list as wide as what they show, header included. The last
// column takes the room left over but never gets narrower than its own
// text: a window too narrow for them all scrolls sideways instead of
// cutting words off.

#include <QObject>
#include <vector>

class QAbstractItemView;
class QHeaderView;
class QWidget;

class ColumnFit : public QObject {
public:
    // Owned by the view. The header is the view's horizontal one.
    ColumnFit(QAbstractItemView *view, QHeaderView *header);

    // A column no wider than this: a longer text shows whole in its tooltip.
    void SetMaximum(int column, int pixels);
    // Gives the column what its text needs (never less than its header);
    // grow keeps a wider width it already has.
    void SetNeeded(int column, int pixels, bool grow = false);
    // What the column's text needs, as last given or measured.
    int Needed(int column) const;
    // The width of all shown columns at what they need, within their maximum.
    int Wanted() const;
    // Measures every column's cells and header.
    void FitToContents();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void Apply(int column);
    int Capped(int column) const;
    void StretchLast();
    int LastColumn() const;

    QAbstractItemView *view;
    QHeaderView *header;
    // Kept apart: its events still come while the view is being destroyed.
    QWidget *viewport;
    std::vector<int> needed;
    std::vector<int> maximum;
    bool placing = false;
};
