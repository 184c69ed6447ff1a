// The digit boxes' key filter: which keys get in, which are refused with a
// beep, and that every digit box of every window refuses the same keys.
// Keys are sent as the X11 platform delivers them: a control character as
// the text of Ctrl+V, Escape with its own character.

#include "TestSupport.h"

#include "model/ProjectConfig.h"
#include "modules/ParaDef.h"
#include "platform/widgets/KeyFilter.h"
#include "ui/device/frmDeviceConf.h"
#include "ui/main/frmConnect.h"
#include "ui/main/frmInsertDevice.h"
#include "ui/settings/frmBusParameters.h"
#include "ui/settings/frmMasterSetting.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QLineEdit>
#include <QtTest>
#include <functional>
#include <memory>

namespace {

struct Key {
    Qt::Key code;
    QString text;
    Qt::KeyboardModifiers modifiers;
};

void Type(QWidget *box, const Key &k) {
    QTest::sendKeyEvent(QTest::Click, box, k.code, k.text, k.modifiers);
}

// Keys a digit box refuses with a beep, leaving its text as it was.
const QList<std::pair<const char *, Key>> &RefusedKeys() {
    static const QList<std::pair<const char *, Key>> keys = {
        {"escape", {Qt::Key_Escape, QStringLiteral("\x1b"), {}}},
        {"ctrl+v", {Qt::Key_V, QStringLiteral("\x16"), Qt::ControlModifier}},
        {"ctrl+x", {Qt::Key_X, QStringLiteral("\x18"), Qt::ControlModifier}},
        {"ctrl+z", {Qt::Key_Z, QStringLiteral("\x1a"), Qt::ControlModifier}},
        {"ctrl+a", {Qt::Key_A, QStringLiteral("\x01"), Qt::ControlModifier}},
        {"ctrl+digit", {Qt::Key_7, QStringLiteral("7"), Qt::ControlModifier}},
        {"altgr character", {Qt::Key_twosuperior, QStringLiteral("\u00b2"), {}}},
        {"letter", {Qt::Key_A, QStringLiteral("a"), {}}},
        {"space", {Qt::Key_Space, QStringLiteral(" "), {}}},
    };
    return keys;
}

} // namespace

class TestKeyFilter : public QObject {
    Q_OBJECT

    std::unique_ptr<PromptScope> ps;

private slots:
    void init() {
        ps = std::make_unique<PromptScope>();
        // What a refused paste would have put in.
        QGuiApplication::clipboard()->setText("7");
    }
    void cleanup() { ps.reset(); }

    // A box holding "12" with the caret at its end.
    void keys_data() {
        QTest::addColumn<int>("code");
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("modifiers");
        QTest::addColumn<QString>("after");
        QTest::addColumn<int>("beeps");
        for (const auto &[name, k] : RefusedKeys())
            QTest::newRow(name) << int(k.code) << k.text << int(k.modifiers) << "12" << 1;
        QTest::newRow("digit") << int(Qt::Key_3) << "3" << 0 << "123" << 0;
        QTest::newRow("keypad digit")
            << int(Qt::Key_3) << "3" << int(Qt::KeypadModifier) << "123" << 0;
        QTest::newRow("backspace") << int(Qt::Key_Backspace) << "\b" << 0 << "1" << 0;
        QTest::newRow("enter") << int(Qt::Key_Return) << "\r" << 0 << "12" << 0;
        QTest::newRow("delete") << int(Qt::Key_Delete) << "\x7f" << 0 << "12" << 0;
        QTest::newRow("left") << int(Qt::Key_Left) << "" << 0 << "12" << 0;
        QTest::newRow("home") << int(Qt::Key_Home) << "" << 0 << "12" << 0;
        QTest::newRow("tab") << int(Qt::Key_Tab) << "\t" << 0 << "12" << 0;
    }
    void keys() {
        QFETCH(int, code);
        QFETCH(QString, text);
        QFETCH(int, modifiers);
        QWidget window;
        auto *box = new QLineEdit("12", &window);
        new QLineEdit(&window); // somewhere for Tab to go
        KeyFilter::Digits(box);
        window.show();
        box->setFocus();
        box->end(false);
        Type(box, {Qt::Key(code), text, Qt::KeyboardModifiers(modifiers)});
        QTEST(box->text(), "after");
        QTEST(ps->prompt.Beeps(), "beeps");
    }

    // Every box for a number in every window, in a state where it is enabled.
    void everyDigitBox_data() {
        QTest::addColumn<QString>("window");
        QTest::addColumn<QString>("box");
        const char *const boxes[][2] = {
            {"frmConnect", "Text1"},
            {"frmConnect", "Text3"},
            {"frmInsertDevice", "Text1"},
            {"frmDeviceConf", "DstMACID"},
            {"frmDeviceConf", "DstEPR0"},
            {"frmBusParameters", "Text_MMACID"},
            {"frmMasterSetting", "TxtNetID"},
            {"frmMasterSetting", "TxtStations"},
            {"frmMasterSetting", "TxtTimeout"},
        };
        for (const auto &b : boxes)
            QTest::addRow("%s %s", b[0], b[1]) << b[0] << b[1];
    }
    void everyDigitBox() {
        QFETCH(QString, window);
        QFETCH(QString, box);
        ResetAll();
        // Modbus RTU: the time-out box of the port shown first is in use.
        Project.ComPorts[0].EnableMode = Project.ComPorts[1].EnableMode = 1;
        Diagram.NodeList[0] = {0, "MASTER"};
        const std::map<QString, std::function<QWidget *()>> make = {
            {"frmConnect", [] { return new frmConnect(nullptr); }},
            {"frmInsertDevice", [] { return new frmInsertDevice(nullptr); }},
            {"frmDeviceConf", [] { return new frmDeviceConf(nullptr); }},
            {"frmBusParameters", [] { return new frmBusParameters(nullptr); }},
            {"frmMasterSetting", [] { return new frmMasterSetting(nullptr); }},
        };
        const std::unique_ptr<QWidget> w(make.at(window)());
        w->show();
        auto *edit = w->findChild<QLineEdit *>(box);
        QVERIFY(edit);
        QVERIFY(edit->isEnabled());
        // The window's own corrections of a value are not at issue here.
        edit->setText("1");
        edit->end(false);
        const QString shown = edit->text();
        int refused = 0;
        for (const auto &[name, k] : RefusedKeys()) {
            // The Connect dialog's Esc is its Cancel, wherever the focus is.
            if (window == "frmConnect" && k.code == Qt::Key_Escape) continue;
            ++refused;
            const int before = ps->prompt.Beeps();
            Type(edit, k);
            QVERIFY2(edit->text() == shown, name);
            QVERIFY2(ps->prompt.Beeps() == before + 1, name);
        }
        Type(edit, {Qt::Key_2, "2", {}});
        QCOMPARE(ps->prompt.Beeps(), refused);
    }
};

QTEST_MAIN(TestKeyFilter)
#include "tst_keyfilter.moc"
