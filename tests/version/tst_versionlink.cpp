/*
 * Tests VersionLink's parsing of the library version text and its exchange with a version service.
 * A fake service listens on a loopback address given by each test and records every request,
 * answering only those found in its table. One test checks that the three requests go out in order
 * and that their replies land in Project. The other leaves a request unanswered and checks the
 * time-out signal, the closed link and the error prompt.
 */
#include "TestSupport.h"
#include "link/VersionLink.h"
#include "model/ProjectConfig.h"
#include "platform/Clock.h"

#include <QTcpServer>
#include <QTcpSocket>
#include <QtTest>

namespace {

// A version service that answers each two-character request from a table.
class FakeVersionService : public QObject {
public:
    explicit FakeVersionService(const QString &address) {
        // Failing to listen aborts the whole test run rather than letting a test wait for replies
        // that cannot come.
        if (!server.listen(QHostAddress(address), VersionServicePort))
            qFatal("cannot listen on %s:10000", qPrintable(address));
        connect(&server, &QTcpServer::newConnection, this, [this] {
            QTcpSocket *s = server.nextPendingConnection();
            // Each readyRead is taken as one whole request. A request missing from the table is
            // still recorded but gets no reply, which is how a test makes the link wait.
            connect(s, &QTcpSocket::readyRead, s, [this, s] {
                const QByteArray req = s->readAll();
                requests << req;
                if (answers.contains(req)) s->write(answers.value(req));
            });
        });
    }
    QTcpServer server;
    QHash<QByteArray, QByteArray> answers;
    QList<QByteArray> requests;
};

} // namespace

class TestVersionLink : public QObject {
    Q_OBJECT
private slots:
    void parseLibraryVersions_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("ok");
        QTest::addColumn<QString>("cpu");
        QTest::addColumn<QString>("tcpip");
        QTest::newRow("usual") << "CPU Lib Ver. 1.23,TCPIP Lib Ver. 2.04" << true << "v1.23"
                               << "v2.04";
        QTest::newRow("any case") << "cpu lib VER. 3.1,tcpip lib ver. 4" << true << "v3.1"
                                  << "v4";
        // Each failing row is missing one of the parts the parser needs: a "Ver." in both halves,
        // or a comma between them.
        QTest::newRow("no Ver.") << "CPU Lib 1.23,TCPIP 2.04" << false << "old"
                                 << "old";
        QTest::newRow("comma first") << "CPU,Lib Ver. 1.23 TCPIP Lib Ver. 2.04" << false << "old"
                                     << "old";
        QTest::newRow("no comma") << "CPU Lib Ver. 1.23 TCPIP Lib Ver. 2.04" << false << "old"
                                  << "old";
        QTest::newRow("one Ver. only") << "CPU Lib Ver. 1.23,TCPIP 2.04" << false << "old"
                                       << "old";
        QTest::newRow("empty") << "" << false << "old"
                               << "old";
    }

    void parseLibraryVersions() {
        QFETCH(QString, text);
        QFETCH(bool, ok);
        // The outputs start as "old" so that the failing rows can show the parser leaves them
        // untouched.
        QString cpu = "old", tcpip = "old";
        QCOMPARE(ParseLibraryVersions(text, cpu, tcpip), ok);
        QTEST(cpu, "cpu");
        QTEST(tcpip, "tcpip");
    }

    void exchangeReadsAllThreeTexts() {
        PromptScope ps;
        FakeVersionService svc("127.0.0.50");
        svc.answers = {{"22", "TinyOS 2.1"},
                       {"01", "TunCom 1.7"},
                       {"34", "CPU Lib Ver. 1.23,TCPIP Lib Ver. 2.04"}};
        VersionLink link;
        link.ConnectTo("127.0.0.50");
        QVERIFY(WaitUntil([&] { return link.VersionsRead; }, 5000));
        QCOMPARE(svc.requests, (QList<QByteArray>{"22", "01", "34"}));
        QCOMPARE(Project.OsVersion, QString("TinyOS 2.1"));
        QCOMPARE(Project.TunComLibVersion, QString("TunCom 1.7"));
        QCOMPARE(Project.Cpu52elLibVersion, QString("v1.23"));
        QCOMPARE(Project.TcpipLibVersion, QString("v2.04"));
        // A successful exchange shows no message to the user.
        QVERIFY(ps.prompt.Records.isEmpty());
    }

    void missingReplyTimesOut() {
        PromptScope ps;
        FakeVersionService svc("127.0.0.51");
        // The second request, "01", gets no reply, so the exchange stalls after the first.
        svc.answers = {{"22", "os"}}; // "01" never answered
        VersionLink link;
        QSignalSpy timedOut(&link, &VersionLink::exchangeTimedOut);
        link.ConnectTo("127.0.0.51");
        QVERIFY(WaitUntil([&] { return !timedOut.isEmpty(); }, 8000));
        QVERIFY(!link.VersionsRead);
        QVERIFY(!link.IsConnected());
        // The time-out reaches the user as one message with the title "Error".
        QCOMPARE(ps.prompt.Messages(), QStringList{"Connect Timeout!!!"});
        QCOMPARE(ps.prompt.Records[0].Title, QString("Error"));
    }
};

QTEST_GUILESS_MAIN(TestVersionLink)
#include "tst_versionlink.moc"
