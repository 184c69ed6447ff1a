// The Connect dialog's own behaviour: its fields, labels and key filters.
#include "TestSupport.h"
#include "ui/main/frmConnect.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QtTest>

class TestConnectDialog : public QObject {
    Q_OBJECT
private slots:
    void fieldsAndLabels() {
        frmConnect dlg(nullptr);
        dlg.show();
        QCOMPARE(dlg.windowTitle(), QString("Connect..."));
        QCOMPARE(dlg.Text1->text(), QString(frmConnect::DefaultAddress));
        QCOMPARE(dlg.Text1->selectedText(), dlg.Text1->text());
        QCOMPARE(dlg.Text2->text(), QString("502"));
        QVERIFY(dlg.Text2->isReadOnly());
        QCOMPARE(dlg.Text3->text(), QString("5000"));
        for (QLineEdit *edit : {dlg.Text1, dlg.Text2, dlg.Text3}) {
            bool labelled = false;
            for (QLabel *l : dlg.findChildren<QLabel *>())
                labelled = labelled || l->buddy() == edit;
            QVERIFY2(labelled, qPrintable(edit->objectName()));
        }
    }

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
        PromptScope ps;
        frmConnect dlg(nullptr);
        dlg.show();
        auto *edit = dlg.findChild<QLineEdit *>(box);
        edit->clear();
        QTest::keyClicks(edit, typed);
        QFETCH(QString, kept);
        QCOMPARE(edit->text(), kept);
        QTEST(ps.prompt.Beeps(), "beeps");
        // Backspace is always let through, without a beep.
        const int before = ps.prompt.Beeps();
        QTest::keyClick(edit, Qt::Key_Backspace);
        QCOMPARE(ps.prompt.Beeps(), before);
        QCOMPARE(edit->text(), kept.left(kept.size() - 1));
    }
};

QTEST_MAIN(TestConnectDialog)
#include "tst_connect_dialog.moc"
