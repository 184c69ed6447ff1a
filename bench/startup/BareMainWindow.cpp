// What start-up is measured against: a Qt main window with a menu bar and a
// status bar and nothing else, linking Qt Widgets alone. Same size as the
// utility's window, centred the same way, so both paint the same area.

#include "WindowPlace.h"

#include <QApplication>
#include <QMainWindow>
#include <QMenuBar>
#include <QStatusBar>

int main(int argc, char **argv) {
    QApplication app(argc, argv);
    QMainWindow w;
    w.setWindowTitle("Bare main window");
    const char *menus[][5] = {{"&File", "&New", "&Open...", "&Save", "E&xit"},
                              {"&Edit", "Cu&t", "&Copy", "&Paste", "&Delete"},
                              {"&View", "&Zoom In", "Zoom &Out", "&Refresh", "&Full Screen"},
                              {"&Help", "&Contents", "&Index", "&Search", "&About"}};
    for (const auto &m : menus) {
        QMenu *menu = w.menuBar()->addMenu(m[0]);
        for (int i = 1; i < 5; ++i)
            menu->addAction(m[i]);
    }
    w.statusBar()->showMessage("Ready");
    PlaceAsTheUtility(w);
    w.show();
    return QApplication::exec();
}
