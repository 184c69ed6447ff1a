#pragma once
// The least a table can draw: its viewport filled once, no cell drawn. The
// traffic view's floors put it where the view's table would be, with the
// view's rows: of one fixed height, no row header, the last column stretched.

#include <QHeaderView>
#include <QPaintEvent>
#include <QPainter>
#include <QTableView>

class FloorTable : public QTableView {
public:
    FloorTable(QAbstractItemModel *model, int rowHeight, QSize size, QWidget *parent = nullptr)
        : QTableView(parent) {
        viewport()->setAttribute(Qt::WA_OpaquePaintEvent);
        setModel(model);
        verticalHeader()->hide();
        verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
        verticalHeader()->setDefaultSectionSize(rowHeight);
        horizontalHeader()->setStretchLastSection(true);
        resize(size);
        scrollToBottom();
    }

    // What a view that follows the log does at a refresh: takes in the new
    // records and, as every row shown is a new one, repaints.
    void Follow(int added) {
        if (added == 0) return;
        scrollToBottom();
        viewport()->update();
    }

protected:
    void paintEvent(QPaintEvent *e) override {
        QPainter(viewport()).fillRect(e->rect(), palette().color(QPalette::Base));
    }
};
