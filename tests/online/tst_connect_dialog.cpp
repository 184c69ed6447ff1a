// The Connect dialog's own behaviour: its fields, labels and key filters,
// the address it offers, Cancel and Esc, and what a failed attempt says.
#include "TestSupport.h"
#include "link/GatewayLink.h"
#include "link/VersionLink.h"
#include "platform/UserPrefs.h"
#include "ui/main/frmConnect.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTcpServer>
#include <QTcpSocket>
#include <QtTest>

namespace {

// Takes connections on the version port and never answers: a device that is
// there, but no gateway.
struct SilentPeer {
    // The listening socket binds the version port on the given address. Accepted sockets are kept
    // in the list and never read or written, so a client sees a connection that opens and then
    // stays silent until its own time-out.
    QTcpServer server;
    QList<QTcpSocket *> taken;
    explicit SilentPeer(const char *address) {
        // A failed listen aborts the whole run, because the case that needs a peer would otherwise
        // fail as "refused" for the wrong reason.
        if (!server.listen(QHostAddress(QString::fromLatin1(address)), VersionServicePort))
            qFatal("listen: %s", qPrintable(server.errorString()));
        // One newConnection signal can stand for several queued connections, so the loop drains
        // every pending one each time.
        QObject::connect(&server, &QTcpServer::newConnection, [this] {
            while (QTcpSocket *s = server.nextPendingConnection())
                taken << s;
        });
    }
};

// A dialog of its own, gone when closed.
QPointer<frmConnect> ShownDialog(const QString &address, const QString &timeout) {
    // The dialog has no parent, so nothing else deletes it. The QPointer turns null once the
    // dialog is deleted, which is how the close tests see it go.
    QPointer<frmConnect> dlg = new frmConnect(nullptr);
    dlg->show();
    // The fields are set after show() and replace whatever the constructor put in them, such as
    // the default address.
    dlg->Text1->setText(address);
    dlg->Text3->setText(timeout);
    return dlg;
}

} // namespace

class TestConnectDialog : public QObject {
    Q_OBJECT
private slots:
    // Each test starts with no stored last address, so the constructor offers
    // frmConnect::DefaultAddress rather than an address a previous test connected to.
    void init() { QFile::remove(UserPrefsPath()); }
    void cleanup() {
        // Both links are closed so no connection carries over into the next test. Sending
        // DeferredDelete events runs any pending deleteLater, so dialogs closed in this test are
        // destroyed before the next one starts.
        TheLink().Close();
        TheVersionLink().Close();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    void fieldsAndLabels() {
        frmConnect dlg(nullptr);
        dlg.show();
        QCOMPARE(dlg.windowTitle(), QString("Connect..."));
        // The whole default address is selected, so the first key typed replaces it instead of
        // appending to it.
        QCOMPARE(dlg.Text1->text(), QString(frmConnect::DefaultAddress));
        QCOMPARE(dlg.Text1->selectedText(), dlg.Text1->text());
        QCOMPARE(dlg.Text2->text(), QString("502"));
        QVERIFY(dlg.Text2->isReadOnly());
        QCOMPARE(dlg.Text3->text(), QString("5000"));
        // Every edit must be the buddy of some QLabel; the loop passes only if at least one label
        // points at it, and the failure message names the edit.
        for (QLineEdit *edit : {dlg.Text1, dlg.Text2, dlg.Text3}) {
            bool labelled = false;
            for (QLabel *l : dlg.findChildren<QLabel *>())
                labelled = labelled || l->buddy() == edit;
            QVERIFY2(labelled, qPrintable(edit->objectName()));
        }
    }

    // Columns: the edit's objectName, the keys typed, the text that must remain and the beeps
    // expected. Text1 keeps only digits and dots, so in "1a-2 " the 'a', '-' and space are each
    // refused with a beep, leaving "12" and 3 beeps. Text3 keeps digits only, so "2.5" leaves "25"
    // with 1 beep.
    void keyFilters_data() {
        QTest::addColumn<QString>("box");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("kept");
        QTest::addColumn<int>("beeps");
        QTest::newRow("address digits and dots") << "Text1"
                                                 << "10.0.0.7"
                                                 << "10.0.0.7" << 0;
        QTest::newRow("address letters") << "Text1"
                                         << "1a-2 "
                                         << "12" << 3;
        QTest::newRow("timeout digits") << "Text3"
                                        << "2500"
                                        << "2500" << 0;
        QTest::newRow("timeout dot") << "Text3"
                                     << "2.5"
                                     << "25" << 1;
    }

    void keyFilters() {
        QFETCH(QString, box);
        QFETCH(QString, typed);
        // ps.prompt records the beeps made while the keys are filtered.
        PromptScope ps;
        frmConnect dlg(nullptr);
        dlg.show();
        auto *edit = dlg.findChild<QLineEdit *>(box);
        // Both edits start filled (the address, or 5000), so they are cleared before typing.
        edit->clear();
        QTest::keyClicks(edit, typed);
        QFETCH(QString, kept);
        QCOMPARE(edit->text(), kept);
        // QTEST compares the beep count with this row's "beeps" column.
        QTEST(ps.prompt.Beeps(), "beeps");
        // Backspace is always let through, without a beep.
        const int before = ps.prompt.Beeps();
        // Backspace removes the last kept character, for example "12" becomes "1", and the beep
        // count does not change.
        QTest::keyClick(edit, Qt::Key_Backspace);
        QCOMPARE(ps.prompt.Beeps(), before);
        QCOMPARE(edit->text(), kept.left(kept.size() - 1));
    }

    void offersTheLastAddressThatConnected() {
        // The stored preference is read when the dialog is constructed, so it is set before the
        // dialog exists.
        SetUserPref(frmConnect::LastAddressKey, "10.0.0.9");
        frmConnect dlg(nullptr);
        QCOMPARE(dlg.Text1->text(), QString("10.0.0.9"));
        // SetAddress trims surrounding spaces before filling Text1.
        dlg.SetAddress("  172.16.0.4 ");
        QCOMPARE(dlg.Text1->text(), QString("172.16.0.4"));
        // An empty address leaves the field as it was.
        dlg.SetAddress(""); // a file without an address changes nothing
        QCOMPARE(dlg.Text1->text(), QString("172.16.0.4"));
    }

    void cancelAndEscapeClose_data() {
        QTest::addColumn<bool>("escape");
        QTest::newRow("Cancel") << false;
        QTest::newRow("Esc") << true;
    }
    void cancelAndEscapeClose() {
        QFETCH(bool, escape);
        QPointer<frmConnect> dlg = ShownDialog("127.0.6.1", "5000");
        QCOMPARE(dlg->Command2->text(), QString("Cancel"));
        // The dialog must be the active window for the Esc key to reach it; qWaitForWindowActive
        // fails the test if activation does not happen.
        QApplication::setActiveWindow(dlg);
        QVERIFY(QTest::qWaitForWindowActive(dlg));
        dlg->Text1->setFocus();
        if (escape)
            QTest::keyClick(dlg->Text1, Qt::Key_Escape);
        else
            QTest::mouseClick(dlg->Command2, Qt::LeftButton);
        // The dialog is deleted asynchronously, so QTRY_VERIFY polls until the QPointer is null or
        // its default time-out passes.
        QTRY_VERIFY(!dlg);
    }

    // Every failure keeps "Fail to connect with GX-4120!!!" first and says
    // beneath it, naming the address, what happened; it comes as soon as it
    // is known, not at the time-out.
    void failureSaysWhy_data() {
        // Columns: the address typed, the time-out typed, whether a SilentPeer listens there, and
        // the text expected under the fixed first line.
        QTest::addColumn<QString>("address");
        QTest::addColumn<QString>("timeout");
        QTest::addColumn<bool>("peer");
        QTest::addColumn<QString>("why");
        // The last number, 777, is above 255, so the address is rejected before any socket is
        // opened.
        QTest::newRow("not an address")
            << "127.0.0.777"
            << "5000" << false
            << "127.0.0.777 is not an IP address: four numbers from 0 to 255, such as "
               "192.168.255.1.";
        QTest::newRow("refused") << "127.0.6.2"
                                 << "20000" << false
                                 << "127.0.6.2 refused the connection on port 10000: no GX-4120 "
                                    "answers at that address, or it is still starting.";
        // The peer accepts the connection but never sends the version texts, so this attempt ends
        // at the 400 ms time-out, and the message repeats that figure.
        QTest::newRow("not a gateway") << "127.0.6.3"
                                       << "400" << true
                                       << "127.0.6.3 answered, but not as a GX-4120: its "
                                          "version texts did not come within 400 ms.";
    }
    void failureSaysWhy() {
        QFETCH(QString, address);
        QFETCH(QString, timeout);
        QFETCH(bool, peer);
        QFETCH(QString, why);
        std::unique_ptr<SilentPeer> silent;
        // The peer is created only for rows that need a device that answers the connection.
        if (peer) silent = std::make_unique<SilentPeer>(qPrintable(address));
        PromptScope ps;
        QPointer<frmConnect> dlg = ShownDialog(address, timeout);
        QElapsedTimer clock;
        clock.start();
        // Command1_Click returns only when the attempt has ended, which is why the prompt can be
        // checked right after it.
        dlg->Command1_Click();
        QCOMPARE(ps.prompt.Messages(), QStringList("Fail to connect with GX-4120!!!\n\n" + why));
        // 10000 ms is half the 20000 ms time-out of the refused row, so a report made only at the
        // time-out fails this check.
        QVERIFY2(clock.elapsed() < 10000, "reported only at the time-out");
        // Open for another attempt.
        QVERIFY(dlg && dlg->isVisible());
        QVERIFY(dlg->Command1->isEnabled());
        QVERIFY(dlg->LblBusy->isHidden());
        // A failed attempt must leave the version link closed as well as the dialog ready.
        QVERIFY(!TheVersionLink().IsConnected());
        // The dialog has no parent and stays open after a failure, so the test deletes it.
        delete dlg;
    }

    // Cancel while connecting ends the attempt at once and says nothing; the
    // dialog is ready for another.
    void cancelWhileConnecting() {
        // The silent peer makes the attempt hang, accepted but unanswered, so there is time to
        // cancel it.
        SilentPeer silent("127.0.6.4");
        PromptScope ps;
        QPointer<frmConnect> dlg = ShownDialog("127.0.6.4", "20000");
        bool busyShown = false;
        // The timer fires 300 ms into the blocking Command1_Click, so it runs only if the attempt
        // processes events while it waits. It checks the busy state, then clicks Cancel. dlg is
        // the context object, so the timer is dropped if the dialog is already gone.
        QTimer::singleShot(300, dlg, [&] {
            busyShown = dlg->LblBusy->isVisible() && dlg->BusyBar->isVisible() &&
                        dlg->LblBusy->text() == "Connecting to 127.0.6.4 ..." &&
                        !dlg->Text1->isEnabled() && !dlg->Command1->isEnabled();
            QTest::mouseClick(dlg->Command2, Qt::LeftButton);
        });
        QElapsedTimer clock;
        clock.start();
        // Command1_Click returns once the cancel has ended the attempt, well before the 20000 ms
        // time-out.
        dlg->Command1_Click();
        QVERIFY(clock.elapsed() < 10000);
        QVERIFY(busyShown);
        // A cancelled attempt raises no prompt at all.
        QCOMPARE(ps.prompt.Messages(), QStringList());
        QVERIFY(dlg && dlg->isVisible());
        QVERIFY(dlg->Command1->isEnabled() && dlg->Text1->isEnabled());
        QVERIFY(dlg->LblBusy->isHidden());
        QVERIFY(!TheVersionLink().IsConnected());
        // A second Cancel, now idle, closes it.
        dlg->Command2_Click();
        QTRY_VERIFY(!dlg);
    }
};

QTEST_MAIN(TestConnectDialog)
#include "tst_connect_dialog.moc"
