#pragma once
// The least a table can draw: its viewport filled once, no cell drawn. The
// traffic view's floors put it where the view's table would be.

#include <QPaintEvent>
#include <QPainter>
#include <QTableView>

class FloorTable : public QTableView {
public:
    explicit FloorTable(QWidget *parent = nullptr) : QTableView(parent) {
        viewport()->setAttribute(Qt::WA_OpaquePaintEvent);
    }

protected:
    void paintEvent(QPaintEvent *e) override {
        QPainter(viewport()).fillRect(e->rect(), palette().color(QPalette::Base));
    }
};
