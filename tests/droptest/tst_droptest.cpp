// The gateway goes away while a window asks something. Real dialogs under the
// offscreen platform, found and answered by a timer as a user would answer
// them, while the simulator closes the session, stops, or resets the
// connection with the dialog open: the program keeps running, the dialog
// ends as cancelled and changes nothing, its window closes, the user reads
// one message about the link, and the main window is back in communication
// mode.

#include "ConsoleSimulator.h"
#include "GatewayProtocol.h"
#include "OnlineBench.h"
#include "eeprom/ConsoleSession.h"
#include "model/Settings.h"
#include "platform/HandlerStack.h"
#include "platform/widgets/QtPrompt.h"
#include "ui/commission/frmCompare.h"
#include "ui/device/frmDeviceConf.h"
#include "ui/eeprom/frmImpExpEEP.h"
#include "ui/main/frmInsertDevice.h"
#include "ui/memory/frmInternalMem.h"
#include "ui/monitor/frmSetAndGetMBVal.h"
#include "ui/settings/frmBusParameters.h"
#include "ui/settings/frmMasterSetting.h"

#include "../device/DeviceDialogs.h"

#include <QApplication>
#include <QColorDialog>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QInputDialog>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QTableWidget>
#include <QTemporaryDir>

namespace {

const QString LinkClosed = QStringLiteral("The connection to the gateway was closed.");
const QString SocketError = QStringLiteral("Socket operation timed out");
const QString CommunicationTitle = QStringLiteral("GX-4120 Utility (Communication Mode)");

// How the link ends: the gateway closes the session, goes away, resets the
// connection, or the socket reports an error.
enum class LinkEnd { Close, Stop, Reset, Error };

void EndLink(gxsim::GatewaySimulator &sim, LinkEnd how) {
    switch (how) {
    case LinkEnd::Close:
        sim.dropConnections();
        break;
    case LinkEnd::Stop:
        sim.stop();
        break;
    case LinkEnd::Reset:
        sim.dropConnections(true);
        break;
    case LinkEnd::Error:
        // As the socket reports it: from the event loop, in a state other
        // than connected.
        QTimer::singleShot(0, &TheLink(), [] {
            emit TheLink().errorOccurred(SocketError, QAbstractSocket::UnconnectedState);
        });
        break;
    }
}

// What the main window tells the user when the link ends that way.
QString LinkMessage(LinkEnd how) {
    return how == LinkEnd::Error ? SocketError : LinkClosed;
}

// What a dialog asks, as the user reads it.
QString Describe(QDialog *d) {
    if (auto *box = qobject_cast<QMessageBox *>(d)) return box->text();
    if (auto *in = qobject_cast<QInputDialog *>(d)) return "input: " + in->labelText();
    if (qobject_cast<QColorDialog *>(d)) return QStringLiteral("colour chooser");
    if (qobject_cast<QFileDialog *>(d)) return QStringLiteral("file dialog");
    return d->metaObject()->className();
}

// Watches the screen for dialogs as a user does, every few milliseconds.
// Each new one is noted and handed to onShown (by its index in seen), which
// may answer it at once or act on the program; one left open is either
// answered later or ends by itself. What onShown does must not run an event
// loop of its own (the watcher would stall in it): a click that opens
// another dialog is posted.
class Watcher : public QObject {
public:
    struct Seen {
        QString Text;
        QPointer<QDialog> Dialog;
        bool Answered = false;
        QElapsedTimer Since;
    };
    // A dialog nobody dealt with is closed after this long, so a failing
    // test ends instead of waiting on it.
    static constexpr int StuckMs = 8000;

    std::function<void(int)> onShown;
    QList<Seen> seen;

    Watcher() {
        timer.setInterval(5);
        connect(&timer, &QTimer::timeout, this, &Watcher::Look);
        timer.start();
    }

    // Presses the button a user would press to answer.
    static void Press(Seen &s, QDialogButtonBox::StandardButton which) {
        s.Answered = true;
        if (auto *box = qobject_cast<QMessageBox *>(s.Dialog.data())) {
            box->button(QMessageBox::StandardButton(int(which)))->click();
            return;
        }
        auto *buttons = s.Dialog->findChild<QDialogButtonBox *>();
        QVERIFY(buttons && buttons->button(which));
        buttons->button(which)->click();
    }

    // Picks path in a file dialog and opens it, as a user does.
    static void PickFile(Seen &s, const QString &path) {
        auto *fd = qobject_cast<QFileDialog *>(s.Dialog.data());
        QVERIFY(fd);
        fd->selectFile(path);
        Press(s, QDialogButtonBox::Open);
    }

    // Presses once the user has read the dialog: whatever else the program
    // would show meanwhile gets its chance to.
    static constexpr int ReadingMs = 500;
    void PressAfterReading(int i, QDialogButtonBox::StandardButton which) {
        QTimer::singleShot(ReadingMs, this, [this, i, which] {
            if (seen[i].Dialog) Press(seen[i], which);
        });
    }

    QStringList Texts() const {
        QStringList t;
        for (const Seen &s : seen)
            t << s.Text;
        return t;
    }
    bool AnyOpen() const {
        for (const Seen &s : seen)
            if (s.Dialog && s.Dialog->isVisible()) return true;
        return false;
    }
    int Count(const QString &text) const { return int(Texts().count(text)); }

private:
    void Look() {
        for (Seen &s : seen) {
            if (!s.Dialog || !s.Dialog->isVisible() || s.Since.elapsed() < StuckMs) continue;
            qWarning("left open: %s", qPrintable(s.Text));
            s.Dialog->reject();
        }
        for (QWidget *w : QApplication::topLevelWidgets()) {
            auto *d = qobject_cast<QDialog *>(w);
            if (!d || !d->isVisible()) continue;
            bool known = false;
            for (const Seen &s : seen)
                known = known || s.Dialog == d;
            if (known) continue;
            seen.append({Describe(d), d, false, {}});
            seen.last().Since.start();
            if (onShown) onShown(int(seen.size()) - 1);
        }
    }
    QTimer timer;
};

// The model as text, to compare it with what a disconnect leaves.
QString ModelText() {
    QStringList out;
    const ProjectConfig &p = Project;
    out << QString("master %1 %2 net %3 ports %4 stations %5")
               .arg(p.MasterMacId)
               .arg(p.MasterBaudCode)
               .arg(p.NetId)
               .arg(p.TotalComPort)
               .arg(p.StationPerComPort);
    for (const ComPortSetting &c : p.ComPorts)
        out << QString("com %1 %2 %3 %4 %5 %6")
                   .arg(c.BaudRate.Raw)
                   .arg(c.DataBit)
                   .arg(c.ParityBit)
                   .arg(c.StopBit)
                   .arg(c.EnableMode)
                   .arg(c.Timeout);
    for (const DeviceEntry &d : p.Devices) {
        QString line = QString("dev %1 %2 %3 %4")
                           .arg(d.MacId)
                           .arg(d.Description)
                           .arg(d.AllocateChoiceByte)
                           .arg(d.MapInvalid);
        for (const IoConnection &c : d.Connections)
            line += QString(" %1/%2/%3/%4/%5/%6")
                        .arg(c.InputSize)
                        .arg(c.InputOffset)
                        .arg(c.OutputSize)
                        .arg(c.OutputOffset)
                        .arg(c.PacketRate)
                        .arg(c.EntryCount);
        out << line;
    }
    auto list = [&](const char *name, int count, const MemCmdEntry *e) {
        QString line = QString("%1 %2").arg(name).arg(count);
        for (int i = 0; i < MaxMemCmds; ++i)
            line += QString(" %1/%2/%3/%4/%5")
                        .arg(e[i].StartOffset)
                        .arg(e[i].Length)
                        .arg(e[i].MacId)
                        .arg(e[i].ConnType)
                        .arg(e[i].Direction);
        out << line;
    };
    list("in", p.InputMemCmdCount, p.InputMemCmds);
    list("out", p.OutputMemCmdCount, p.OutputMemCmds);
    out << QString("nodes %1").arg(Diagram.NodeCount);
    for (const DiagramNode &n : Diagram.NodeList)
        out << QString("node %1 %2").arg(n.MacId).arg(n.Description);
    return out.join('\n');
}

// A window of the bench, shown and active, so the user's clicks and the
// focus go to it.
template <class W> W *Open(OnlineBench &b, const char *name) {
    b.window->ShowChildWindow(name);
    auto *w = qobject_cast<W *>(b.window->ChildWindow(name));
    if (w && !QTest::qWaitFor([w] { return QApplication::activeWindow() == w; }, 5000))
        return nullptr;
    return w;
}

void Click(QWidget *w) {
    QTest::mouseClick(w, Qt::LeftButton, {}, w->rect().center());
}

void ClickTableCell(QTableWidget *t, int row, int column) {
    QTest::mouseClick(t->viewport(), Qt::LeftButton, {},
                      t->visualItemRect(t->item(row, column)).center());
}

// The next request to the gateway goes unanswered; the poller, stopped,
// has none outstanding.
void DropNextReply(OnlineBench &b) {
    b.window->StopPoller();
    QVERIFY(TheLink().WaitIdle(PollTimeoutMs + 200));
    b.sim.dropReply(b.sim.requestCount() + 1);
}

// One way into a prompt: the window it is asked in, what the user does to
// bring it up (which returns once it has been dealt with, or at once when
// the window shows it after the click), and its text.
struct PromptCase {
    const char *Window;
    QString Prompt;
    std::function<void(OnlineBench &)> Ask;
};

const QMap<QString, PromptCase> &PromptCases() {
    static const QMap<QString, PromptCase> cases = {
        {"device: MAC ID in use",
         {"frmDeviceConf", "The MACID you set already is in use!!!",
          [](OnlineBench &b) {
              Diagram.ActiveNode = 1;
              auto *d = Open<frmDeviceConf>(b, "frmDeviceConf");
              QVERIFY(d);
              Click(d->DstMACID);
              d->DstMACID->setText("2");
              Click(d->DstDescription);
          }}},
        {"device: delete row",
         {"frmDeviceConf", "Are You Sure To Delete Row 1 Data?",
          [](OnlineBench &b) {
              Diagram.ActiveNode = 1;
              auto *d = Open<frmDeviceConf>(b, "frmDeviceConf");
              QVERIFY(d);
              ClickCell(d, 1, 1);
              Click(d->btmDeleteCongIO);
          }}},
        {"device: download question",
         {"frmDeviceConf", DownloadQuestion,
          [](OnlineBench &b) {
              Diagram.ActiveNode = 1;
              auto *d = Open<frmDeviceConf>(b, "frmDeviceConf");
              QVERIFY(d);
              Click(d->CmdBtn_OK);
          }}},
        {"insert device: address in use",
         {"frmInsertDevice", "The device address you set already is in use",
          [](OnlineBench &b) {
              auto *w = Open<frmInsertDevice>(b, "frmInsertDevice");
              QVERIFY(w);
              w->Text1->setText("3");
              Click(w->Cmd_OK);
          }}},
        {"memory map: reset all",
         {"frmInternalMem", "Really want to clear all memory setting?",
          [](OnlineBench &b) {
              auto *w = Open<frmInternalMem>(b, "frmInternalMem");
              QVERIFY(w);
              Click(w->ResetAll[AreaInput]);
          }}},
        {"memory map: From input box",
         {"frmInternalMem", "input: Enter a value between 30001 and 30512",
          [](OnlineBench &b) {
              auto *w = Open<frmInternalMem>(b, "frmInternalMem");
              QVERIFY(w);
              ClickTableCell(w->AddressTableGrid[AreaInput], 0, frmInternalMem::ColFrom);
          }}},
        {"memory map: colour chooser",
         {"frmInternalMem", "colour chooser",
          [](OnlineBench &b) {
              auto *w = Open<frmInternalMem>(b, "frmInternalMem");
              QVERIFY(w);
              ClickTableCell(w->AddressTableGrid[AreaInput], 0, frmInternalMem::ColColor);
          }}},
        {"monitor: no answer",
         {"frmSetAndGetMBVal", "Get Master Response Commands Error!!!",
          [](OnlineBench &b) {
              auto *w = Open<frmSetAndGetMBVal>(b, "frmSetAndGetMBVal");
              QVERIFY(w);
              DropNextReply(b);
              Click(w->BtnGet);
          }}},
        {"monitor: reply rejected",
         {"frmSetAndGetMBVal", "Get Error data on Winsock1",
          [](OnlineBench &b) {
              auto *w = Open<frmSetAndGetMBVal>(b, "frmSetAndGetMBVal");
              QVERIFY(w);
              // A byte too many: the link's own message, from inside the
              // socket's data-arrival handler, during the window's wait.
              b.window->StopPoller();
              QVERIFY(TheLink().WaitIdle(PollTimeoutMs + 200));
              b.sim.changeReplyLength(b.sim.requestCount() + 1, 1);
              Click(w->BtnGet);
          }}},
        {"master settings: no answer",
         {"frmMasterSetting", "Get Master Response Commands Error!!!",
          [](OnlineBench &b) {
              auto *w = Open<frmMasterSetting>(b, "frmMasterSetting");
              QVERIFY(w);
              DropNextReply(b);
              Click(w->BtnSetSystem);
          }}},
        {"bus parameters: address in use",
         {"frmBusParameters", "The Master address you set already is in use",
          [](OnlineBench &b) {
              auto *w = Open<frmBusParameters>(b, "frmBusParameters");
              QVERIFY(w);
              // Typed into the box, which then loses the focus to OK.
              Click(w->Text_MMACID);
              w->Text_MMACID->setText("2");
              Click(w->Command_OK);
          }}},
    };
    return cases;
}

} // namespace

Q_DECLARE_METATYPE(LinkEnd)

class TestDrop : public QObject {
    Q_OBJECT

    QString resetModel; // the model after a disconnect
    std::unique_ptr<QtPrompt> dialogs;

    // The bench online, its prompts from here on real dialogs.
    std::unique_ptr<OnlineBench> Online(const QString &address) {
        auto b = std::make_unique<OnlineBench>(address);
        b->Connect();
        if (!Diagram.OnlineMode) return nullptr;
        SetUserPrompt(dialogs.get());
        return b;
    }

    // After the link has ended: every dialog closed, the window gone, one
    // message about the link, communication mode, the model as a disconnect
    // leaves it, and nothing sent to the gateway since the drop.
    void ExpectDroppedCleanly(OnlineBench &b, Watcher &watch, const char *window,
                              int requestsAtDrop, LinkEnd how = LinkEnd::Close) {
        QTRY_VERIFY_WITH_TIMEOUT(!watch.AnyOpen() && !b.window->ChildWindow(window), 10000);
        // Anything stale would come now.
        QTest::qWait(300);
        QCOMPARE(watch.Count(LinkMessage(how)), 1);
        QVERIFY(!watch.AnyOpen());
        QCOMPARE(b.window->windowTitle(), CommunicationTitle);
        QVERIFY(b.window->isEnabled());
        QVERIFY(!Diagram.OnlineMode);
        QCOMPARE(ModelText(), resetModel);
        QCOMPARE(b.sim.requestCount(), requestsAtDrop);
        QCOMPARE(HandlerStack::Depth(), 0);
    }

private slots:
    void initTestCase() {
        dialogs = std::make_unique<QtPrompt>();
        // What a plain disconnect leaves of the model.
        OnlineBench b("127.0.0.219");
        b.Connect();
        QVERIFY(Diagram.OnlineMode);
        b.window->Menu_DisConnect_Click();
        resetModel = ModelText();
    }
    void cleanup() { SetUserPrompt(nullptr); }

    void promptOpenWhenTheLinkEnds_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<LinkEnd>("how");
        const QList<std::pair<QString, LinkEnd>> rows = {
            {"device: MAC ID in use", LinkEnd::Stop},
            {"device: delete row", LinkEnd::Close},
            {"insert device: address in use", LinkEnd::Reset},
            {"memory map: reset all", LinkEnd::Stop},
            {"memory map: reset all", LinkEnd::Error},
            {"memory map: From input box", LinkEnd::Close},
            {"memory map: colour chooser", LinkEnd::Reset},
            {"monitor: no answer", LinkEnd::Close},
            {"monitor: reply rejected", LinkEnd::Stop},
            {"master settings: no answer", LinkEnd::Stop},
            {"bus parameters: address in use", LinkEnd::Reset},
            {"device: delete row", LinkEnd::Error},
        };
        for (const auto &[name, how] : rows) {
            const char *end = how == LinkEnd::Close   ? "closed"
                              : how == LinkEnd::Stop  ? "stopped"
                              : how == LinkEnd::Reset ? "reset"
                                                      : "socket error";
            QTest::addRow("%s, %s", qPrintable(name), end) << name << how;
        }
    }

    void promptOpenWhenTheLinkEnds() {
        QFETCH(QString, name);
        QFETCH(LinkEnd, how);
        const PromptCase c = PromptCases().value(name);
        auto b = Online("127.0.0.210");
        QVERIFY(b);

        Watcher watch;
        int requestsAtDrop = -1;
        bool promptCancelled = false;
        watch.onShown = [&](int i) {
            Watcher::Seen &s = watch.seen[i];
            if (s.Text == c.Prompt && requestsAtDrop < 0) {
                requestsAtDrop = b->sim.requestCount();
                EndLink(b->sim, how);
            } else if (s.Text == LinkMessage(how)) {
                // By the time the link's message is up, the prompt has gone.
                promptCancelled = !watch.seen[0].Dialog || !watch.seen[0].Dialog->isVisible();
                watch.PressAfterReading(i, QDialogButtonBox::Ok);
            }
        };
        c.Ask(*b);
        QTRY_VERIFY2_WITH_TIMEOUT(requestsAtDrop >= 0, qPrintable(watch.Texts().join(" | ")),
                                  10000);
        ExpectDroppedCleanly(*b, watch, c.Window, requestsAtDrop, how);
        QCOMPARE(watch.Texts(), (QStringList{c.Prompt, LinkMessage(how)}));
        QVERIFY(promptCancelled);
        QVERIFY(!watch.seen.first().Answered);
    }

    // A second click while a prompt is open: Reset All clicked again opens a
    // second question over the first; a table press queued behind the From
    // box is dropped, as the box keeps it from the window. The link ends
    // with them up.
    void secondClickDuringAPrompt_data() {
        QTest::addColumn<QString>("first");
        QTest::addColumn<QStringList>("shown");
        const QString question = "Really want to clear all memory setting?";
        const QString input = "input: Enter a value between 30001 and 30512";
        QTest::newRow("Reset All again") << question << QStringList{question, question, LinkClosed};
        QTest::newRow("table press behind the From box") << input << QStringList{input, LinkClosed};
    }
    void secondClickDuringAPrompt() {
        QFETCH(QString, first);
        QFETCH(QStringList, shown);
        auto b = Online("127.0.0.216");
        QVERIFY(b);
        auto *w = Open<frmInternalMem>(*b, "frmInternalMem");
        QVERIFY(w);
        QTableWidget *table = w->AddressTableGrid[AreaInput];

        Watcher watch;
        int requestsAtDrop = -1;
        auto drop = [&] {
            requestsAtDrop = b->sim.requestCount();
            EndLink(b->sim, LinkEnd::Close);
        };
        watch.onShown = [&](int i) {
            Watcher::Seen &s = watch.seen[i];
            if (s.Text == LinkClosed) {
                watch.PressAfterReading(i, QDialogButtonBox::Ok);
            } else if (i == 0 && s.Text == first && first.startsWith("input")) {
                ClickTableCell(table, 1, frmInternalMem::ColColor);
                QTimer::singleShot(200, this, drop);
            } else if (i == 0) {
                QTimer::singleShot(0, this, [&] { Click(w->ResetAll[AreaInput]); });
            } else if (requestsAtDrop < 0) {
                drop();
            }
        };
        if (first.startsWith("input"))
            ClickTableCell(table, 0, frmInternalMem::ColFrom);
        else
            Click(w->ResetAll[AreaInput]);
        QTRY_VERIFY_WITH_TIMEOUT(requestsAtDrop >= 0, 10000);
        ExpectDroppedCleanly(*b, watch, "frmInternalMem", requestsAtDrop);
        QCOMPARE(watch.Texts(), shown);
    }

    // The link ends while a window works with the gateway: a handler's wait
    // returns into its closed window, which reports nothing more, and the
    // monitor's refresh, stopped with its window, reports nothing either.
    void linkLostWhileAWindowWorks_data() {
        QTest::addColumn<QString>("window");
        QTest::addColumn<LinkEnd>("how");
        QTest::newRow("monitor Get Data") << "frmSetAndGetMBVal" << LinkEnd::Close;
        QTest::newRow("monitor Auto") << "Auto" << LinkEnd::Reset;
        QTest::newRow("device configuration OK") << "frmDeviceConf" << LinkEnd::Reset;
        QTest::newRow("insert device OK") << "frmInsertDevice" << LinkEnd::Stop;
    }
    void linkLostWhileAWindowWorks() {
        QFETCH(QString, window);
        QFETCH(LinkEnd, how);
        auto b = Online("127.0.0.217");
        QVERIFY(b);
        Watcher watch;
        watch.onShown = [&](int i) { watch.PressAfterReading(i, QDialogButtonBox::Ok); };
        int requestsAtDrop = -1;
        auto dropSoon = [&] {
            QTimer::singleShot(150, this, [&] {
                requestsAtDrop = b->sim.requestCount();
                EndLink(b->sim, how);
            });
        };
        if (window == "frmSetAndGetMBVal" || window == "Auto") {
            auto *w = Open<frmSetAndGetMBVal>(*b, "frmSetAndGetMBVal");
            QVERIFY(w);
            if (window == "Auto") {
                window = "frmSetAndGetMBVal";
                Click(w->BtnAuto);
                QTest::qWait(300); // a few reads
                dropSoon();
            } else {
                DropNextReply(*b);
                dropSoon();
                Click(w->BtnGet);
            }
        } else if (window == "frmDeviceConf") {
            Diagram.ActiveNode = 1;
            auto *d = Open<frmDeviceConf>(*b, "frmDeviceConf");
            QVERIFY(d);
            // Yes to the question before the download; the link goes during it.
            watch.onShown = [&](int i) {
                if (watch.seen[i].Text != DownloadQuestion) {
                    watch.PressAfterReading(i, QDialogButtonBox::Ok);
                    return;
                }
                Watcher::Press(watch.seen[i], QDialogButtonBox::Yes);
                dropSoon();
            };
            Click(d->CmdBtn_OK);
        } else {
            auto *w = Open<frmInsertDevice>(*b, "frmInsertDevice");
            QVERIFY(w);
            w->Text1->setText("9");
            w->Text2->setText("Nine");
            DropNextReply(*b);
            dropSoon();
            Click(w->Cmd_OK);
        }
        QTRY_VERIFY_WITH_TIMEOUT(requestsAtDrop >= 0, 10000);
        ExpectDroppedCleanly(*b, watch, qPrintable(window), requestsAtDrop);
        if (window == "frmDeviceConf")
            QCOMPARE(watch.Texts().join(" / "),
                     (QStringList{DownloadQuestion, LinkClosed}).join(" / "));
        else
            QCOMPARE(watch.Texts(), QStringList{LinkClosed});
    }

    // The question before a device download, as a real dialog: a second OK
    // meanwhile asks nothing more, No sends nothing; closing the program
    // while it is open closes the dialog and the program, and sends nothing.
    void deviceDownloadQuestion_data() {
        QTest::addColumn<bool>("closeProgram");
        QTest::newRow("second OK, then No") << false;
        QTest::newRow("program closed") << true;
    }
    void deviceDownloadQuestion() {
        QFETCH(bool, closeProgram);
        auto b = Online(closeProgram ? "127.0.6.21" : "127.0.6.20");
        QVERIFY(b);
        Diagram.ActiveNode = 1;
        QPointer<frmDeviceConf> d = Open<frmDeviceConf>(*b, "frmDeviceConf");
        QVERIFY(d);
        const int requests = b->sim.requestCount();
        Watcher watch;
        bool closed = false;
        watch.onShown = [&](int i) {
            QCOMPARE(watch.seen[i].Text, DownloadQuestion);
            if (closeProgram) {
                QTimer::singleShot(Watcher::ReadingMs, this, [&] { closed = b->window->close(); });
                return;
            }
            QTimer::singleShot(Watcher::ReadingMs, this, [&, i] {
                d->CmdBtn_OK->click();
                d->CmdBtn_OK_Click();
                QTimer::singleShot(Watcher::ReadingMs, this,
                                   [&, i] { Watcher::Press(watch.seen[i], QDialogButtonBox::No); });
            });
        };
        Click(d->CmdBtn_OK);
        QTRY_VERIFY_WITH_TIMEOUT(!watch.AnyOpen() && watch.seen.size() == 1, 10000);
        QTest::qWait(300);
        QCOMPARE(watch.Texts(), QStringList{DownloadQuestion});
        QCOMPARE(b->sim.requestCount(), requests);
        QCOMPARE(HandlerStack::Depth(), 0);
        if (closeProgram) {
            QVERIFY(closed);
            QVERIFY(!b->window->isVisible());
            QVERIFY(!b->window->ChildWindow("frmDeviceConf"));
        } else {
            QVERIFY(d && d->isVisible() && !d->Applying());
            d->close();
        }
    }

    // Closing the program during the download itself is refused with a
    // notice that does not hold the download up; it then ends as it would.
    void closeDuringTheDeviceDownload() {
        auto b = Online("127.0.6.22");
        QVERIFY(b);
        Diagram.ActiveNode = 1;
        QPointer<frmDeviceConf> d = Open<frmDeviceConf>(*b, "frmDeviceConf");
        QVERIFY(d);
        Watcher watch;
        bool refused = false;
        watch.onShown = [&](int i) {
            if (watch.seen[i].Text == DownloadQuestion) {
                Watcher::Press(watch.seen[i], QDialogButtonBox::Yes);
                QTimer::singleShot(300, this, [&] {
                    QVERIFY(d && d->Applying());
                    refused = !b->window->close();
                });
                return;
            }
            // The notice stays up until the download has ended.
            QTimer::singleShot(Watcher::StuckMs / 2, this, [&, i] {
                if (watch.seen[i].Dialog) Watcher::Press(watch.seen[i], QDialogButtonBox::Ok);
            });
        };
        Click(d->CmdBtn_OK);
        QTRY_VERIFY_WITH_TIMEOUT(!d, 10000);
        QVERIFY(refused);
        QCOMPARE(watch.Texts().size(), 2);
        QVERIFY(watch.Texts()[1].startsWith("The device configuration is being downloaded"));
        QCOMPARE(b->sim.receivedFrames().size() > 0, true);
        QVERIFY(b->window->isVisible());
        QTRY_VERIFY_WITH_TIMEOUT(!watch.AnyOpen(), 10000);
        QVERIFY(b->window->close());
    }

    // The Compare window keeps its backup and its commands through a lost
    // link, so its write question stays open: a second Write meanwhile asks
    // nothing more, and Yes afterwards connects again and writes.
    void compareWriteQuestionOutlivesTheLink() {
        auto b = Online("127.0.0.211");
        QVERIFY(b);
        QTemporaryDir dir;
        const QString path = dir.filePath("line.ini");
        auto file = std::make_unique<ProjectConfig>(Project);
        file->StationPerComPort = 6;
        QVERIFY(WriteSettingsFile(*file, path));

        Watcher watch;
        int requestsAtDrop = -1;
        watch.onShown = [&](int i) {
            Watcher::Seen &s = watch.seen[i];
            if (s.Text == "file dialog") {
                Watcher::PickFile(s, path);
            } else if (s.Text.startsWith("Write System from line.ini")) {
                requestsAtDrop = b->sim.requestCount();
                EndLink(b->sim, LinkEnd::Close);
            } else if (s.Text == LinkClosed) {
                watch.PressAfterReading(i, QDialogButtonBox::Ok);
                QTimer::singleShot(Watcher::ReadingMs + 100, this, [&] {
                    auto *c = qobject_cast<frmCompare *>(b->window->ChildWindow("frmCompare"));
                    QVERIFY(c && c->isVisible());
                    // Still up: it belongs to a window that stays.
                    QVERIFY(watch.seen[1].Dialog && watch.seen[1].Dialog->isVisible());
                    // Posted: a second question would run its own loop here.
                    QTimer::singleShot(0, c->CmdWrite, &QPushButton::click);
                    QTimer::singleShot(
                        50, this, [&] { Watcher::Press(watch.seen[1], QDialogButtonBox::Yes); });
                });
            }
        };
        b->window->MenuItem("Menu_CompareFile")->trigger();
        QTRY_VERIFY_WITH_TIMEOUT(b->window->ChildWindow("frmCompare"), 10000);
        auto *c = qobject_cast<frmCompare *>(b->window->ChildWindow("frmCompare"));
        QTRY_VERIFY_WITH_TIMEOUT(c->Ready(), 15000);
        Click(c->CmdWrite);
        QTRY_VERIFY_WITH_TIMEOUT(
            watch.seen.size() >= 3 && !watch.AnyOpen() && !c->Busy() && c->LastReport(), 20000);
        QVERIFY(requestsAtDrop >= 0);
        QCOMPARE(watch.Texts().mid(2), QStringList{LinkClosed});
        QCOMPARE(c->LastReport()->Status, WriteStatus::Matches);
        QCOMPARE(c->LblResult->text().section('\n', 0, 0),
                 QString("The gateway now matches the file."));
        QCOMPARE(int(b->sim.state().stationsPerComPort), 6);
        QVERIFY(TheLink().IsConnected());
        QCOMPARE(b->window->windowTitle(), QString("GX-4120 Utility (Online Mode (Ethernet))"));
        c->close();
        QTRY_VERIFY(!b->window->ChildWindow("frmCompare"));
        QVERIFY(b->window->isEnabled());
        QCOMPARE(HandlerStack::Depth(), 0);
    }

    // Closing the Compare window while it writes is a stop: the device
    // download ends first, then the question about the unfinished write
    // comes; a second close meanwhile asks nothing more, and Yes closes the
    // window with the devices running and the next group unwritten. The
    // gateway may go away while the question is open: its message comes
    // over it, and the question still closes the window.
    void compareClosedDuringItsDeviceDownload_data() {
        QTest::addColumn<bool>("drop");
        QTest::newRow("link kept") << false;
        QTest::newRow("link lost during the question") << true;
    }
    void compareClosedDuringItsDeviceDownload() {
        QFETCH(bool, drop);
        auto b = Online("127.0.0.212");
        QVERIFY(b);
        QTemporaryDir dir;
        const QString path = dir.filePath("stop.ini");
        auto file = std::make_unique<ProjectConfig>(Project);
        file->Devices[1].Connections[ConnPolling].InputSize = 16;
        file->InputMemCmds[4].StartOffset = 40;
        QVERIFY(WriteSettingsFile(*file, path));
        QPointer<frmCompare> c;
        int question = -1;

        Watcher watch;
        watch.onShown = [&](int i) {
            Watcher::Seen &s = watch.seen[i];
            if (s.Text == "file dialog") {
                Watcher::PickFile(s, path);
            } else if (s.Text.startsWith("Write Devices, Input map from stop.ini")) {
                Watcher::Press(s, QDialogButtonBox::Yes);
            } else if (s.Text.startsWith("The last write did not complete")) {
                question = i;
                QTimer::singleShot(0, c, &QWidget::close);
                if (drop)
                    EndLink(b->sim, LinkEnd::Close);
                else
                    watch.PressAfterReading(i, QDialogButtonBox::Yes);
            } else if (s.Text == LinkClosed) {
                watch.PressAfterReading(i, QDialogButtonBox::Ok);
                QTimer::singleShot(Watcher::ReadingMs + 100, this, [&] {
                    QVERIFY(watch.seen[question].Dialog &&
                            watch.seen[question].Dialog->isVisible());
                    Watcher::Press(watch.seen[question], QDialogButtonBox::Yes);
                });
            }
        };
        const auto hook = connect(&b->sim, &gxsim::GatewaySimulator::requestReceived, this,
                                  [&](int, const QByteArray &frame) {
                                      // The window's close, as the window
                                      // manager delivers it.
                                      if (c && gxsim::AddDeviceMac(frame) == 2)
                                          QTimer::singleShot(0, c, &QWidget::close);
                                  });
        b->window->MenuItem("Menu_CompareFile")->trigger();
        QTRY_VERIFY_WITH_TIMEOUT(b->window->ChildWindow("frmCompare"), 10000);
        c = qobject_cast<frmCompare *>(b->window->ChildWindow("frmCompare"));
        QTRY_VERIFY_WITH_TIMEOUT(c->Ready(), 15000);
        Click(c->CmdWrite);
        QTRY_VERIFY_WITH_TIMEOUT(!b->window->ChildWindow("frmCompare") && !watch.AnyOpen(), 20000);
        disconnect(hook);
        QStringList texts = watch.Texts();
        QVERIFY2(texts.size() == (drop ? 4 : 3), qPrintable(texts.join(" | ").replace('\n', ' ')));
        QVERIFY(texts[2].startsWith("The last write did not complete"));
        if (drop) {
            QCOMPARE(texts[3], LinkClosed);
            QCOMPARE(b->window->windowTitle(), CommunicationTitle);
        }
        QCOMPARE(int(b->sim.state().devices[1].conn[gxsim::Polling].inputSize), 16);
        QCOMPARE(b->sim.state().inputMap[4].startOffset, uint16_t(20));
        for (int mac : {1, 2, 3, 4})
            QVERIFY(b->sim.state().devices[size_t(mac)].started);
        QVERIFY(b->window->isEnabled());
        QCOMPARE(HandlerStack::Depth(), 0);
    }

    // The EEPROM copy does not need the gateway: its window stays through
    // the lost link, and its file dialog, open meanwhile, is answered as
    // usual once the link's message has been read.
    void eepromFileDialogOutlivesTheLink() {
        auto b = Online("127.0.0.218");
        QVERIFY(b);
        gxsim::ConsoleSimulator console;
        console.setBaudRate(0);
        QVERIFY(console.start());
        QTemporaryDir dir;
        const QString foreign = dir.filePath("foreign.ini");
        {
            QFile f(foreign);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write("[Config_EEPROM]\r\nFileType=something_else\r\n");
        }
        b->window->Menu_EEPROM_Click();
        auto *e = qobject_cast<frmImpExpEEP *>(b->window->ChildWindow("frmImpExpEEP"));
        QVERIFY(e);
        QVERIFY(QTest::qWaitForWindowActive(e));
        e->ComPort->setEditText(console.devicePath());
        e->Connect->click();
        QVERIFY(e->Session().IsOpen());

        Watcher watch;
        int requestsAtDrop = -1;
        bool typeErrorAnswered = false;
        watch.onShown = [&](int i) {
            Watcher::Seen &s = watch.seen[i];
            if (s.Text == "file dialog") {
                requestsAtDrop = b->sim.requestCount();
                EndLink(b->sim, LinkEnd::Reset);
            } else if (s.Text == LinkClosed) {
                watch.PressAfterReading(i, QDialogButtonBox::Ok);
                // Then the user picks the file in the dialog still open.
                QTimer::singleShot(Watcher::ReadingMs + 100, this, [&] {
                    QVERIFY(watch.seen[0].Dialog && watch.seen[0].Dialog->isVisible());
                    Watcher::PickFile(watch.seen[0], foreign);
                });
            } else {
                typeErrorAnswered = true;
                Watcher::Press(s, QDialogButtonBox::Ok);
            }
        };
        Click(e->cmdExportToEEP);
        QTRY_VERIFY_WITH_TIMEOUT(typeErrorAnswered && !watch.AnyOpen(), 10000);
        QCOMPARE(watch.Texts(), (QStringList{"file dialog", LinkClosed, "File Data Type Error"}));
        QVERIFY(watch.seen[0].Answered);
        QCOMPARE(b->window->ChildWindow("frmImpExpEEP"), e);
        QVERIFY(e->isVisible());
        QVERIFY(!e->Session().IsOpen()); // the refused file closes the port, as always
        QCOMPARE(b->window->windowTitle(), CommunicationTitle);
        QCOMPARE(ModelText(), resetModel);
        QCOMPARE(b->sim.requestCount(), requestsAtDrop);
        e->close();
    }
};

QTEST_MAIN(TestDrop)
#include "tst_droptest.moc"
