// The diagram inside the main window, drawn by loading the sample settings
// file: what assistive technology reads from it, VScroll1 after rows are
// removed and added again, and the mouse wheel over the rows.

#include "TestSupport.h"

#include "model/ProjectConfig.h"
#include "platform/widgets/Twips.h"
#include "ui/main/NetworkDiagram.h"
#include "ui/main/frmNETGW_DNM.h"

#include <QAccessible>
#include <QScrollBar>
#include <QWheelEvent>
#include <QtTest>
#include <memory>

namespace {

// At 96 dpi a row is 1095 twips = 73 px; frame 0 starts at 360 twips = 24 px.
constexpr int RowPx = 73;
constexpr int Row0Px = 24;

QAccessibleInterface *Accessible(QWidget *w) {
    QAccessibleInterface *iface = w ? QAccessible::queryAccessibleInterface(w) : nullptr;
    if (!iface) qFatal("no accessible interface");
    return iface;
}

// What a screen reader finds on the diagram: the names of its shown elements.
QStringList ShownNames(QWidget *diagram) {
    QAccessibleInterface *frame = Accessible(diagram);
    QStringList names;
    for (int i = 0; i < frame->childCount(); ++i) {
        QAccessibleInterface *c = frame->child(i);
        if (c && !c->state().invisible) names << c->text(QAccessible::Name);
    }
    return names;
}

} // namespace

class TestDiagramWindow : public QObject {
    Q_OBJECT

    std::unique_ptr<PromptScope> prompts;
    std::unique_ptr<frmNETGW_DNM> w;

    NetworkDiagram *diagram() const { return w->Diagram1(); }
    QWidget *El(const char *name, int index) const {
        QWidget *e = diagram()->Element(name, index);
        if (!e) qFatal("no element %s %d", name, index);
        return e;
    }
    QString Name(const char *name, int index) const {
        return Accessible(El(name, index))->text(QAccessible::Name);
    }

    // A wheel turn over `target` at `at`, delivered as Qt delivers the
    // mouse's: to the widget under the pointer, then to its parents while
    // they ignore it. (Sent from here it is not the window system's, and Qt
    // would not pass it on.)
    static void Wheel(QWidget *target, QPoint at, QPoint pixelDelta, QPoint angleDelta) {
        const QPoint global = target->mapToGlobal(at);
        for (QWidget *w = target; w; w = w->isWindow() ? nullptr : w->parentWidget()) {
            QWheelEvent e(w->mapFromGlobal(global), global, pixelDelta, angleDelta, Qt::NoButton,
                          Qt::NoModifier, Qt::NoScrollPhase, false);
            QApplication::sendEvent(w, &e);
            if (e.isAccepted()) return;
        }
    }

private slots:
    void initTestCase() { SetTwipsDpiOverride(96); }

    // The sample file: master MAC ID 0, devices at MAC IDs 2, 5, 9, 12, 20.
    void init() {
        prompts = std::make_unique<PromptScope>();
        w = std::make_unique<frmNETGW_DNM>();
        w->show();
        QVERIFY(QTest::qWaitForWindowExposed(w.get()));
        prompts->prompt.AnswerFile(GX_SAMPLE_SETTINGS);
        w->Menu_Load_Click();
        QVERIFY(Diagram.OfflineMode);
        QCOMPARE(int(Diagram.NodeCount), 5);
    }
    void cleanup() {
        w.reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        prompts.reset();
    }

    void loadedDiagramReadsBack_data() {
        QTest::addColumn<QString>("element");
        QTest::addColumn<int>("index");
        QTest::addColumn<QString>("name");
        QTest::addColumn<int>("role");
        const int text = QAccessible::StaticText, graphic = QAccessible::Graphic;
        QTest::newRow("master caption") << "DeviceLabel" << 0 << "MASTER MACID: 0" << text;
        QTest::newRow("master picture") << "MasterImage" << 0 << "MASTER MACID: 0" << graphic;
        QTest::newRow("master line") << "LineImage_M" << 0 << "stopped" << graphic;
        QTest::newRow("device 1 caption") << "DeviceLabel" << 1 << "DEVICE 1 MACID: 2" << text;
        QTest::newRow("device 1 picture") << "DeviceImage" << 1 << "DEVICE 1 MACID: 2" << graphic;
        QTest::newRow("device 3 caption") << "DeviceLabel" << 3 << "DEVICE 3 MACID: 9" << text;
        QTest::newRow("device 5 picture") << "DeviceImage" << 5 << "DEVICE 5 MACID: 20" << graphic;
        QTest::newRow("device 5 drop") << "LineImage_S2" << 5 << "stopped" << graphic;
        QTest::newRow("device 2 trunk") << "LineImage_S1" << 2 << "stopped" << graphic;
        QTest::newRow("device 4 row")
            << "BackGroundLabel" << 4 << "DEVICE 4 MACID: 12" << int(QAccessible::Client);
    }
    void loadedDiagramReadsBack() {
        QFETCH(QString, element);
        QFETCH(int, index);
        QFETCH(QString, name);
        QFETCH(int, role);
        QAccessibleInterface *iface = Accessible(El(qPrintable(element), index));
        QCOMPARE(iface->text(QAccessible::Name), name);
        QCOMPARE(int(iface->role()), role);
        QVERIFY(!iface->state().invisible);
    }

    void diagramAsAWhole() {
        QCOMPARE(Accessible(diagram())->text(QAccessible::Name), QString("Network diagram"));
        const QStringList names = ShownNames(diagram());
        for (const char *caption :
             {"MASTER MACID: 0", "DEVICE 1 MACID: 2", "DEVICE 2 MACID: 5", "DEVICE 3 MACID: 9",
              "DEVICE 4 MACID: 12", "DEVICE 5 MACID: 20"})
            QVERIFY2(names.contains(caption), caption);
        QCOMPARE(Accessible(El("LineImage_S2", 3))->text(QAccessible::Description),
                 QString("Drop line of DEVICE 3 MACID: 9"));
        // Elements the diagram never shows stay out of what is read.
        QVERIFY(Accessible(El("DeviceImage", 0))->state().invisible);
    }

    // The load leaves the bar at 100 (the last five rows at the top). Rows
    // removed until it hides, then added back until it shows: the bar's value
    // and the rows' position agree all along.
    void scrollBarAgreesWithTheRowsAfterRemoval() {
        QScrollBar *bar = w->VScroll1();
        auto agree = [&] {
            QCOMPARE(int(Diagram.LastScrollValue), bar->value());
            QCOMPARE(El("Shape1", 0)->y(), Row0Px - bar->value() / 100 * RowPx);
            QCOMPARE(El("MasterImage", 0)->y(), El("Shape1", 0)->y() + 8);
        };
        QVERIFY(bar->isVisible());
        QCOMPARE(bar->value(), 100);
        agree();

        for (int left = 4; left >= 3; --left) {
            Diagram.SelectedNode = Diagram.NodeCount;
            diagram()->RemoveSelectedNode();
            QCOMPARE(int(Diagram.NodeCount), left);
            QCOMPARE(bar->isVisible(), left == 4);
            agree();
        }
        QCOMPARE(bar->value(), 0);

        diagram()->AddDeviceNode(30);
        QVERIFY(bar->isHidden());
        diagram()->AddDeviceNode(31);
        QVERIFY(bar->isVisible());
        QCOMPARE(bar->maximum(), 500);
        agree();
        // Scrolling by the bar moves the rows by whole rows both ways.
        bar->setValue(100);
        agree();
        bar->setValue(0);
        agree();
        QCOMPARE(El("Shape1", 5)->y(), Row0Px + 5 * RowPx);
    }

    // The wheel over the rows moves VScroll1 a step per notch, and a
    // touchpad a step per row height travelled; both stop at the ends. The
    // load leaves the bar at 100 of 500.
    void wheelScrollsTheRows_data() {
        QTest::addColumn<QString>("over");      // the element under the pointer
        QTest::addColumn<bool>("pixels");       // a touchpad's travel, not notches
        QTest::addColumn<QList<int>>("deltas"); // one event each, + is up
        QTest::addColumn<int>("value");
        const QList<int> notch{-120}, back{120};
        QTest::newRow("a notch down") << "DeviceLabel" << false << notch << 200;
        QTest::newRow("a notch up") << "DeviceLabel" << false << back << 0;
        QTest::newRow("two notches at once") << "DeviceImage" << false << QList<int>{-240} << 300;
        QTest::newRow("half notches add up")
            << "BackGroundLabel" << false << QList<int>{-60, -60, -60} << 200;
        QTest::newRow("half a notch waits") << "DeviceLabel" << false << QList<int>{-60} << 100;
        QTest::newRow("back before a whole notch")
            << "DeviceLabel" << false << QList<int>{-60, 120} << 0;
        QTest::newRow("stops at the end") << "LineImage_S2" << false << QList<int>(8, -120) << 500;
        QTest::newRow("stops at the top") << "DeviceImage" << false << QList<int>(3, 120) << 0;
        QTest::newRow("over the background") << "" << false << notch << 200;
        QTest::newRow("a row's travel") << "DeviceLabel" << true << QList<int>{-RowPx} << 200;
        QTest::newRow("travel adds up")
            << "DeviceLabel" << true << QList<int>{-40, -40, -40, -40} << 300;
        QTest::newRow("travel short of a row") << "DeviceLabel" << true << QList<int>{-70} << 100;
        QTest::newRow("travel stops at the top") << "DeviceLabel" << true << QList<int>{300} << 0;
    }
    void wheelScrollsTheRows() {
        QFETCH(QString, over);
        QFETCH(bool, pixels);
        QFETCH(QList<int>, deltas);
        QFETCH(int, value);
        QScrollBar *bar = w->VScroll1();
        QCOMPARE(bar->value(), 100);
        QWidget *target = over.isEmpty() ? diagram() : El(qPrintable(over), 2);
        // The background shows left of the row's picture and caption.
        const QPoint at = over.isEmpty()              ? QPoint(10, diagram()->height() - 10)
                          : over == "BackGroundLabel" ? QPoint(5, target->height() / 2)
                                                      : target->rect().center();
        QCOMPARE(w->childAt(target->mapTo(w.get(), at)), target);
        for (int d : deltas)
            Wheel(target, at, pixels ? QPoint(0, d) : QPoint(), pixels ? QPoint() : QPoint(0, d));
        QCOMPARE(bar->value(), value);
        // The rows went with it, by whole rows.
        QCOMPARE(int(Diagram.LastScrollValue), value);
        QCOMPARE(El("Shape1", 0)->y(), Row0Px - value / 100 * RowPx);
    }

    // With the rows all in view there is nothing to scroll.
    void wheelLeavesRowsThatFit() {
        for (int i = 0; i < 2; ++i) {
            Diagram.SelectedNode = Diagram.NodeCount;
            diagram()->RemoveSelectedNode();
        }
        QVERIFY(w->VScroll1()->isHidden());
        const int top = El("Shape1", 0)->y();
        Wheel(El("DeviceLabel", 1), QPoint(5, 5), {}, QPoint(0, -120));
        QCOMPARE(w->VScroll1()->value(), 0);
        QCOMPARE(El("Shape1", 0)->y(), top);
    }
};

QTEST_MAIN(TestDiagramWindow)
#include "tst_diagram_window.moc"
