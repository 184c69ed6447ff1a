// The least the utility's first window can cost: what it shows, made of
// stock Qt parts with nothing of the utility's own, linked with the
// libraries the utility needs (Qt Network and Qt SerialPort). Seven menus
// holding as many entries and separators as the utility's, two context menus
// of the same sizes, a toolbar of four buttons with 24-pixel pictures and
// their captions under them (one disabled), a status bar of six sunken
// panels (the clock and the date in two), a white work area. Same size and
// place as the utility's window.

#include "WindowPlace.h"

#include <QApplication>
#include <QDateTime>
#include <QLabel>
#include <QMainWindow>
#include <QMenuBar>
#include <QPainter>
#include <QSerialPort>
#include <QStatusBar>
#include <QTcpSocket>
#include <QToolBar>

namespace {

// Entries, then separators, per menu; captions of about the utility's length.
struct MenuSize {
    const char *caption;
    int entries, separators;
};
constexpr MenuSize BarMenus[] = {{"&File", 5, 2},   {"&Online", 5, 2},   {"&View", 4, 1},
                                 {"&Insert", 1, 0}, {"&Setting", 10, 2}, {"&EEPCopy", 0, 0}};
constexpr MenuSize ContextMenus[] = {{"Master", 6, 1}, {"Device", 4, 1}};

void Fill(QMenu *menu, const MenuSize &size) {
    for (int i = 0; i < size.entries; ++i) {
        if (i > 0 && i <= size.separators) menu->addSeparator();
        menu->addAction(QStringLiteral("Menu &entry number %1...").arg(i + 1))->setEnabled(i % 2);
    }
}

QIcon Picture(const QColor &colour) {
    QPixmap p(24, 24);
    p.fill(Qt::transparent);
    QPainter painter(&p);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setBrush(colour);
    painter.drawEllipse(QRectF(3, 3, 18, 18));
    return QIcon(p);
}

} // namespace

int main(int argc, char **argv) {
    // Linked as the utility links them, used or not.
    [[maybe_unused]] static const QMetaObject *volatile linked[] = {&QTcpSocket::staticMetaObject,
                                                                    &QSerialPort::staticMetaObject};
    QApplication app(argc, argv);
    QMainWindow w;
    w.setWindowTitle("Stock Qt main window");
    for (const MenuSize &m : BarMenus)
        Fill(w.menuBar()->addMenu(m.caption), m);
    w.menuBar()->addAction("&About");
    for (const MenuSize &m : ContextMenus)
        Fill(new QMenu(m.caption, &w), m);

    QToolBar *tools = w.addToolBar("Tools");
    tools->setMovable(false);
    tools->setIconSize(QSize(24, 24));
    tools->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
    const char *captions[] = {"Connect", "Save", "Load", "About"};
    const QColor colours[] = {Qt::darkGreen, Qt::gray, QColor(230, 160, 40), Qt::blue};
    for (int i = 0; i < 4; ++i)
        tools->addAction(Picture(colours[i]), captions[i])->setEnabled(i != 1);

    for (int i = 0; i < 6; ++i) {
        auto *panel = new QLabel(&w);
        panel->setFrameStyle(QFrame::Panel | QFrame::Sunken);
        panel->setMinimumWidth(i == 1 ? 500 : 120);
        if (i == 4) panel->setText(QTime::currentTime().toString("HH:mm:ss"));
        if (i == 5) panel->setText(QDate::currentDate().toString("d MMM yyyy"));
        w.statusBar()->addWidget(panel, i == 1);
    }

    auto *area = new QWidget(&w);
    area->setAutoFillBackground(true);
    area->setPalette(QPalette(Qt::white));
    w.setCentralWidget(area);

    PlaceAsTheUtility(w);
    w.show();
    return QApplication::exec();
}
