// The Check Configuration window on the demo network with one problem for
// each window that mends: every finding listed with its severity, what it
// concerns and its mend; a double-click opens the window that mends it, on
// the finding's device; the list follows the model when a window closes.

#include "Mutations.h"
#include "TestSupport.h"

#include "check/ConfigCheck.h"
#include "platform/widgets/Twips.h"
#include "ui/check/frmCheckConfig.h"
#include "ui/device/frmDeviceConf.h"
#include "ui/main/frmNETGW_DNM.h"

#include <QAction>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTreeWidget>
#include <QtTest>
#include <memory>

namespace {

// One problem for each window that mends: a packet rate shorter than the
// round (Device Configuration), an entry past the input area's end (Memory
// Mapping), the master on device 3's MAC ID (Bus Parameters) and a COM2
// setting no gateway takes (Master Settings).
void Spoil(ProjectConfig &c) {
    c.Devices[1].Connections[ConnPolling].PacketRate = 1;
    c.InputMemCmds[4].StartOffset = 511;
    c.MasterMacId = 3;
    c.ComPorts[1].DataBit = 9;
}

void DoubleClick(QTreeWidget *list, int row) {
    QTreeWidgetItem *item = list->topLevelItem(row);
    list->scrollToItem(item);
    const QRect r = list->visualItemRect(item);
    // As a user's: the first click's press and release, then the second's.
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, r.center());
    QTest::mouseDClick(list->viewport(), Qt::LeftButton, {}, r.center());
}

} // namespace

class TestCheckWindow : public QObject {
    Q_OBJECT

    std::unique_ptr<PromptScope> prompts;
    std::unique_ptr<frmNETGW_DNM> w;

    frmCheckConfig *Open() {
        w->MenuItem("Menu_CheckConfig")->trigger();
        return qobject_cast<frmCheckConfig *>(w->ChildWindow("frmCheckConfig"));
    }

    void ShowOffline(const ProjectConfig &c) {
        w->Menu_DisConnect_Click();
        Project = c;
        w->ShowOffline("spoilt.ini");
    }

private slots:
    void initTestCase() { SetTwipsDpiOverride(96); }
    void init() {
        prompts = std::make_unique<PromptScope>();
        w = std::make_unique<frmNETGW_DNM>();
        w->show();
    }
    void cleanup() {
        w.reset();
        prompts.reset();
    }

    void offeredWithAModelOnly() {
        QVERIFY(!w->MenuItem("Menu_CheckConfig")->isEnabled());
        ShowOffline(*DemoConfig());
        QVERIFY(w->MenuItem("Menu_CheckConfig")->isEnabled());
        w->Menu_DisConnect_Click();
        QVERIFY(!w->MenuItem("Menu_CheckConfig")->isEnabled());
    }

    void demoNetworkIsClean() {
        ShowOffline(*DemoConfig());
        frmCheckConfig *check = Open();
        QVERIFY(check);
        QCOMPARE(check->ListFindings->topLevelItemCount(), 0);
        QVERIFY(check->LblSummary->text().startsWith("No findings"));
        QVERIFY(check->LblBudget->text().contains("estimate"));
        QVERIFY(!w->isEnabled());
    }

    void listsEveryFinding() {
        auto c = DemoConfig();
        Spoil(*c);
        ShowOffline(*c);
        frmCheckConfig *check = Open();
        QVERIFY(check);
        const CheckResult expected = CheckConfiguration(*c);
        QCOMPARE(expected.Errors(), 2);
        QCOMPARE(expected.Warnings(), 2);
        QTreeWidget *list = check->ListFindings;
        QCOMPARE(list->topLevelItemCount(), 4);
        QVERIFY(!list->accessibleName().isEmpty());
        for (int i = 0; i < 4; ++i) {
            const Finding &f = expected.Findings[i];
            QTreeWidgetItem *item = list->topLevelItem(i);
            QCOMPARE(item->text(0), f.Level == Severity::Error ? "Error" : "Warning");
            QVERIFY(!item->icon(0).isNull());
            QCOMPARE(item->text(1), f.Where);
            QCOMPARE(item->text(2), f.Message);
            QCOMPARE(item->text(3), f.Mend);
            QVERIFY(item->toolTip(2).contains(MendWindowName(f.Window)));
        }
        QVERIFY(check->LblSummary->text().startsWith("2 error(s), 2 warning(s)"));
    }

    void doubleClickOpensTheMendingWindow_data() {
        QTest::addColumn<QString>("code");
        QTest::addColumn<QString>("window");
        QTest::newRow("packet rate") << "packet-rate"
                                     << "frmDeviceConf";
        QTest::newRow("entry past the end") << "refused:[ConfigMBInputMemCmd]"
                                            << "frmInternalMem";
        QTest::newRow("master's MAC ID") << "master-mac"
                                         << "frmBusParameters";
        QTest::newRow("COM2 setting") << "refused:[COM2]"
                                      << "frmMasterSetting";
    }
    void doubleClickOpensTheMendingWindow() {
        QFETCH(QString, code);
        QFETCH(QString, window);
        auto c = DemoConfig();
        Spoil(*c);
        ShowOffline(*c);
        // The last row is selected: the dialog must open on the finding's
        // device all the same.
        Diagram.ActiveNode = Diagram.NodeCount;
        frmCheckConfig *check = Open();
        QVERIFY(check);
        int row = -1;
        const QString wanted = code.section(':', 0, 0);
        const QString where = code.section(':', 1);
        for (int i = 0; i < check->Result().Findings.size(); ++i) {
            const Finding &f = check->Result().Findings[i];
            if (f.Code == wanted && f.Where.startsWith(where)) row = i;
        }
        QVERIFY(row >= 0);
        QCOMPARE(frmCheckConfig::MendWindowChild(check->Result().Findings[row].Window), window);

        DoubleClick(check->ListFindings, row);
        QWidget *mend = w->ChildWindow(window);
        QVERIFY2(mend, qPrintable(window));
        QVERIFY(mend->isVisible());
        if (auto *conf = qobject_cast<frmDeviceConf *>(mend)) QCOMPARE(conf->DstMACID->text(), "1");
        QVERIFY(prompts->prompt.Messages().isEmpty());
        // Both stay open, and the main window waits for both.
        QVERIFY(w->ChildWindow("frmCheckConfig"));
        mend->close();
        QVERIFY(!w->isEnabled());
        check->close();
        QTRY_VERIFY(w->isEnabled());
    }

    void enterOpensTheMendingWindow() {
        auto c = DemoConfig();
        c->MasterMacId = 3;
        ShowOffline(*c);
        frmCheckConfig *check = Open();
        check->ListFindings->setCurrentItem(check->ListFindings->topLevelItem(0));
        QTest::keyClick(check->ListFindings, Qt::Key_Return);
        QVERIFY(w->ChildWindow("frmBusParameters"));
    }

    // Mended elsewhere: the list follows once the mending window closes,
    // and on Refresh.
    void followsTheModel() {
        auto c = DemoConfig();
        c->MasterMacId = 3;
        ShowOffline(*c);
        frmCheckConfig *check = Open();
        QCOMPARE(check->ListFindings->topLevelItemCount(), 1);

        w->ShowChildWindow("frmMasterSetting");
        Project.MasterMacId = 0;
        w->ChildWindow("frmMasterSetting")->close();
        QCOMPARE(check->ListFindings->topLevelItemCount(), 0);

        Project.Devices[1].Connections[ConnPolling].PacketRate = 1;
        QCOMPARE(check->ListFindings->topLevelItemCount(), 0);
        QTest::mouseClick(check->CmdRefresh, Qt::LeftButton);
        QCOMPARE(check->ListFindings->topLevelItemCount(), 1);
        QCOMPARE(check->ListFindings->topLevelItem(0)->text(0), "Warning");
    }
};

QTEST_MAIN(TestCheckWindow)
#include "tst_check_window.moc"
