// The byte tables draw from pictures of cells drawn before and fill their
// grid lines: whatever they show must be what a plain table view shows, pixel
// for pixel, whichever background, highlight, focus or texts, and again once
// the pictures are reused.

#include "ui/monitor/ByteTable.h"
#include "ui/monitor/ByteTableView.h"

#include <QGroupBox>
#include <QHeaderView>
#include <QImage>
#include <QScreen>
#include <QScrollBar>
#include <QSet>
#include <QStyleFactory>
#include <QTableView>
#include <QVBoxLayout>
#include <QtTest>
#include <functional>
#include <memory>
#include <vector>

namespace {

struct Pair {
    Pair() {
        for (QTableView *t : {&plain, static_cast<QTableView *>(&fast)}) {
            t->setModel(&model);
            t->setSelectionMode(QAbstractItemView::NoSelection);
            t->setWordWrap(false);
            t->horizontalHeader()->setSectionResizeMode(QHeaderView::Fixed);
            t->horizontalHeader()->setDefaultSectionSize(27);
            t->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
            t->verticalHeader()->setDefaultSectionSize(18);
            t->resize(700, 260); // cut off at the right and bottom: partial cells
            t->show();
        }
    }
    void SetBase(const QColor &c) {
        for (QTableView *t : {&plain, static_cast<QTableView *>(&fast)}) {
            QPalette p = t->palette();
            p.setColor(QPalette::Base, c);
            t->setPalette(p);
        }
    }
    void SetCurrent(int k) {
        focused = true;
        for (QTableView *t : {&plain, static_cast<QTableView *>(&fast)})
            t->setCurrentIndex(model.index(k / ByteTableColumns, k % ByteTableColumns));
    }
    // Drawn now, whole; with the focus when a cell has it (one window at a time).
    QImage Grab(QTableView &t) {
        if (focused) {
            t.activateWindow();
            t.setFocus();
            if (!QTest::qWaitForWindowActive(&t) || !QTest::qWaitFor([&] { return t.hasFocus(); }))
                return {};
        }
        return t.grab().toImage();
    }
    bool Same() {
        const QImage x = Grab(plain);
        const QImage y = Grab(fast);
        return !x.isNull() && x == y;
    }
    bool focused = false;
    ByteTable model;
    QTableView plain;
    ByteTableView fast;
};

void Fill(ByteTable &t, int seed, ByteDisplay mode) {
    uint8_t bytes[ByteTableCells];
    for (int k = 0; k < ByteTableCells; ++k)
        bytes[k] = uint8_t(k * seed + seed);
    t.ShowBytes(bytes, mode);
}

} // namespace

class TestByteTableView : public QObject {
    Q_OBJECT
private slots:
    void drawsAsAPlainTableView_data() {
        QTest::addColumn<int>("seed");
        QTest::addColumn<bool>("decimal");
        QTest::addColumn<bool>("buttonFace"); // the background while bytes are shown
        QTest::addColumn<int>("highlight");   // the edited cell, -1 for none
        QTest::addColumn<int>("current");     // the cell with the focus, -1 for none
        QTest::addColumn<QString>("style");   // empty for the application's
        QTest::newRow("empty cells") << 0 << false << false << -1 << -1 << QString();
        QTest::newRow("hexadecimal") << 7 << false << false << -1 << -1 << QString();
        QTest::newRow("decimal, button face") << 13 << true << true << -1 << -1 << QString();
        QTest::newRow("edited cell with the focus") << 5 << false << false << 67 << 67 << QString();
        QTest::newRow("focus off the highlight") << 3 << true << true << 40 << 100 << QString();
        // Styles draw the focus frame their own ways: a gradient, a dotted line.
        for (const char *style : {"fusion", "windows"})
            QTest::newRow(QByteArray("focus, style ") + style)
                << 9 << false << false << 67 << 67 << QString(style);
    }
    void drawsAsAPlainTableView() {
        QFETCH(int, seed);
        QFETCH(bool, decimal);
        QFETCH(bool, buttonFace);
        QFETCH(int, highlight);
        QFETCH(int, current);
        QFETCH(QString, style);
        // Made before the views, gone after them.
        std::unique_ptr<QStyle> own(style.isEmpty() ? nullptr : QStyleFactory::create(style));
        Pair p;
        if (!style.isEmpty()) {
            QVERIFY(own);
            p.plain.setStyle(own.get());
            p.fast.setStyle(own.get());
        }
        QVERIFY(QTest::qWaitForWindowExposed(&p.fast));
        if (seed) Fill(p.model, seed, decimal ? ByteDisplay::Dec : ByteDisplay::Hex);
        if (highlight >= 0) p.model.SetHighlight(highlight, QColor(255, 255, 128));
        if (current >= 0) p.SetCurrent(current);
        const QColor window = p.plain.palette().color(QPalette::Base);
        const QColor face = p.plain.palette().color(QPalette::Button);
        p.SetBase(buttonFace ? face : window);
        QVERIFY2(p.Same(), "the first drawing differs");
        // A refresh: the background while the read is out, then the new bytes
        // on the old background; the pictures drawn before are used again.
        p.SetBase(buttonFace ? window : face);
        QVERIFY2(p.Same(), "the other background differs");
        p.SetBase(buttonFace ? face : window);
        if (seed) Fill(p.model, seed + 1, decimal ? ByteDisplay::Dec : ByteDisplay::Hex);
        QVERIFY2(p.Same(), "the next bytes differ");
        if (seed) Fill(p.model, seed, decimal ? ByteDisplay::Dec : ByteDisplay::Hex);
        QVERIFY2(p.Same(), "drawn again from its pictures, it differs");
    }

    // The cost it exists for: a refresh draws no cell it has drawn before,
    // and the background change leaves the headers alone.
    void refreshReusesItsPictures() {
        Pair p;
        QVERIFY(QTest::qWaitForWindowExposed(&p.fast));
        const QColor window = p.fast.palette().color(QPalette::Base);
        const QColor face = p.fast.palette().color(QPalette::Button);
        Fill(p.model, 7, ByteDisplay::Hex);
        p.SetBase(window);
        p.fast.grab();
        p.SetBase(face);
        p.fast.grab();
        p.fast.CellDelegate()->ResetDrawn();
        int headerPaints = 0;
        struct Counter : QObject {
            int &n;
            explicit Counter(int &n) : n(n) {}
            bool eventFilter(QObject *, QEvent *e) override {
                if (e->type() == QEvent::Paint) ++n;
                return false;
            }
        } counter(headerPaints);
        p.fast.horizontalHeader()->viewport()->installEventFilter(&counter);
        p.fast.verticalHeader()->viewport()->installEventFilter(&counter);
        for (int refresh = 0; refresh < 3; ++refresh) {
            p.SetBase(window);
            QCoreApplication::processEvents();
            p.SetBase(face);
            QCoreApplication::processEvents();
        }
        QCOMPARE(p.fast.CellDelegate()->Drawn(), 0);
        QCOMPARE(headerPaints, 0);
        QVERIFY(p.Same());
    }

    // In a group, as the monitor shows it: a background change, a changed
    // cell or a scroll repaints no more than the cells, and what the window
    // then shows is what it shows repainted whole.
    void showsWhatAFullRepaintShows() {
        QWidget window;
        auto *box = new QGroupBox("Input Memory", &window);
        auto *outer = new QVBoxLayout(&window);
        outer->addWidget(box);
        auto *inner = new QVBoxLayout(box);
        ByteTable model;
        auto *view = new ByteTableView(box);
        inner->addWidget(view);
        view->setModel(&model);
        view->setSelectionMode(QAbstractItemView::NoSelection);
        view->horizontalHeader()->setDefaultSectionSize(27);
        view->verticalHeader()->setDefaultSectionSize(18);
        window.resize(500, 260); // with both scroll bars
        Fill(model, 7, ByteDisplay::Hex);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));

        struct Painted : QObject {
            QSet<QObject *> widgets;
            bool eventFilter(QObject *o, QEvent *e) override {
                if (e->type() == QEvent::Paint) widgets.insert(o);
                return false;
            }
        } painted;
        auto shown = [&] {
            return window.screen()
                ->grabWindow(window.winId())
                .toImage()
                .convertToFormat(QImage::Format_RGB32);
        };
        auto whole = [&] {
            view->SetKeepsShownCells(false);
            const QImage drawn = window.grab().toImage().convertToFormat(QImage::Format_RGB32);
            view->SetKeepsShownCells(true);
            return drawn;
        };
        auto settle = [&] {
            QTest::qWait(50);
            QCoreApplication::processEvents();
        };
        settle();
        qApp->installEventFilter(&painted);

        const QColor face = window.palette().color(QPalette::Button);
        const QColor white = window.palette().color(QPalette::Base);
        bool focused = false;
        struct Change {
            const char *what;
            bool cellsOnly; // repaints the cells and nothing else
            std::function<void()> make;
        };
        const Change changes[] = {
            {"button face", true, [&] { view->SetBackground(face); }},
            {"a changed cell", true, [&] { model.SetText(40, "77"); }},
            {"white", true, [&] { view->SetBackground(white); }},
            {"new bytes on button face", true,
             [&] {
                 Fill(model, 9, ByteDisplay::Hex);
                 view->SetBackground(face);
             }},
            {"scrolled", false, [&] { view->horizontalScrollBar()->setValue(3); }},
            {"the focus on a cell", false,
             [&] {
                 window.activateWindow();
                 view->setFocus();
                 focused = QTest::qWaitForWindowActive(&window) &&
                           QTest::qWaitFor([&] { return view->hasFocus(); });
                 // As after Tab: the style draws the focus frame only then.
                 window.setAttribute(Qt::WA_KeyboardFocusChange);
                 view->setCurrentIndex(model.index(1, 5));
             }},
            {"the focus moved", false, [&] { view->setCurrentIndex(model.index(2, 6)); }},
            {"white again", true, [&] { view->SetBackground(white); }},
        };
        for (const Change &c : changes) {
            painted.widgets.clear();
            c.make();
            settle();
            for (QObject *o : std::as_const(painted.widgets))
                QVERIFY2(o == view->viewport() || !c.cellsOnly,
                         qPrintable(
                             QString("%1 repainted %2").arg(c.what, o->metaObject()->className())));
            QVERIFY2(painted.widgets.contains(view->viewport()), c.what);
            QVERIFY2(shown() == whole(), c.what);
        }
        QVERIFY(focused);
        QCOMPARE(view->palette().color(QPalette::Base), white);
    }
};

QTEST_MAIN(TestByteTableView)
#include "tst_bytetable_view.moc"
