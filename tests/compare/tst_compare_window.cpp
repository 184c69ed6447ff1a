// The Compare window through the main window's commands, against the
// gateway simulator: the differences of a file, the plan of the groups
// chosen, the write with its backup and read-back, roll back, a lost link,
// the offline file written after connecting, and two files side by side.
// Loopback 127.0.0.108.

#include "CommissionChecks.h"
#include "GatewayModel.h"
#include "GatewayProtocol.h"
#include "GatewaySimulator.h"
#include "Mutations.h"
#include "ScaledFont.h"
#include "TestSupport.h"
#include "budget/BusBudget.h"
#include "commission/Compare.h"
#include "link/GatewayLink.h"
#include "link/VersionLink.h"
#include "model/ProjectConfig.h"
#include "model/Settings.h"
#include "platform/Clock.h"
#include "platform/UserPrefs.h"
#include "ui/commission/frmCompare.h"
#include "ui/main/frmConnect.h"
#include "ui/main/frmNETGW_DNM.h"

#include <QAccessible>
#include <QAction>
#include <QCheckBox>
#include <QDesktopServices>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTimer>
#include <QTreeWidget>
#include <QTreeWidgetItemIterator>
#include <QtTest>
#include <memory>

namespace {

const QString Addr = "127.0.0.108";

QString Spoken(const QTreeWidgetItem *item, int column) {
    return item->data(column, Qt::AccessibleTextRole).toString();
}

// The rows the window marks as differing, as the engine words them.
QStringList DifferingRows(const frmCompare *c) {
    QStringList rows;
    for (int g = 0; g < c->Differences->topLevelItemCount(); ++g) {
        const QTreeWidgetItem *group = c->Differences->topLevelItem(g);
        for (int i = 0; i < group->childCount(); ++i) {
            const QTreeWidgetItem *r = group->child(i);
            if (Spoken(r, 1) == "differs")
                rows << QString("%1: %2 -> %3").arg(Spoken(r, 0), r->text(2), r->text(3));
        }
    }
    return rows;
}

int RowCount(const frmCompare *c) {
    int n = 0;
    for (int g = 0; g < c->Differences->topLevelItemCount(); ++g)
        n += c->Differences->topLevelItem(g)->childCount();
    return n;
}

QList<QByteArray> PlanWrites(const WritePlan &plan) {
    QList<QByteArray> frames;
    for (const PlanStep &s : plan.Steps)
        if (s.Writes) frames << s.Frame;
    return frames;
}

int DeviceCount(const ProjectConfig &c) {
    int n = 0;
    for (const DeviceEntry &d : c.Devices)
        n += DevicePresent(d);
    return n;
}

// Each column of a list as wide as its header and every text it shows, or,
// for the columns that may cut a long value off, that value whole in its
// tooltip. The columns fill the list, and what does not fit scrolls.
void CheckColumnsFit(const QTreeWidget *t, const QList<int> &mayCut) {
    const QHeaderView *h = t->header();
    const int headerMargins = 2 * h->style()->pixelMetric(QStyle::PM_HeaderMargin, nullptr, h);
    for (int c = 0; c < t->columnCount(); ++c)
        QVERIFY2(h->sectionSize(c) >=
                     h->fontMetrics().horizontalAdvance(t->headerItem()->text(c)) + headerMargins,
                 qPrintable(t->headerItem()->text(c)));
    const int cellMargins =
        2 * (t->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, t) + 1);
    for (QTreeWidgetItemIterator it(const_cast<QTreeWidget *>(t)); *it; ++it) {
        const QTreeWidgetItem *item = *it;
        int depth = t->rootIsDecorated() ? 1 : 0;
        for (const QTreeWidgetItem *p = item->parent(); p; p = p->parent())
            ++depth;
        for (int c = 0; c < t->columnCount(); ++c) {
            const QString text = item->text(c);
            if (text.isEmpty()) continue;
            const QVariant f = item->data(c, Qt::FontRole);
            const QFontMetrics fm(f.isValid() ? f.value<QFont>() : t->font());
            int needed = fm.horizontalAdvance(text) + cellMargins;
            if (c == 0) needed += depth * t->indentation();
            if (t->columnWidth(c) >= needed) continue;
            QVERIFY2(mayCut.contains(c) && item->toolTip(c).endsWith(text),
                     qPrintable(QString("%1 column %2: %3 px for %4 px of \"%5\"")
                                    .arg(t->objectName())
                                    .arg(c)
                                    .arg(t->columnWidth(c))
                                    .arg(needed)
                                    .arg(text)));
        }
    }
    QVERIFY(h->length() >= t->viewport()->width());
    QCOMPARE(t->horizontalScrollBar()->maximum(), h->length() - t->viewport()->width());
}

} // namespace

class TestCompareWindow : public QObject {
    Q_OBJECT

    gxsim::GatewaySimulator sim;
    QTemporaryDir dir;
    std::unique_ptr<PromptScope> ps;
    std::unique_ptr<frmNETGW_DNM> w;
    QList<QUrl> opened;

    QStringList Messages() const { return ps->prompt.Messages(); }
    frmCompare *Window() const { return qobject_cast<frmCompare *>(w->ChildWindow("frmCompare")); }

    QString Save(const ProjectConfig &c, const QString &name) {
        const QString path = dir.filePath(name);
        QFile::remove(path);
        if (!WriteSettingsFile(c, path)) qFatal("cannot write %s", qPrintable(path));
        return path;
    }

    // Online > Connect through the dialog, as the user does.
    void Connect() {
        w->Menu_Connect_Click();
        auto *dlg = qobject_cast<frmConnect *>(w->ChildWindow("frmConnect"));
        QVERIFY(dlg);
        dlg->Text1->setText(Addr);
        dlg->Command1_Click();
        QVERIFY(Diagram.OnlineMode);
        QVERIFY(WaitUntil([this] { return !w->Timer1()->isActive(); }, 2000));
        // Gone, as the user sees it: handlers the test calls itself next are
        // not taken for the closed dialog's.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    frmCompare *Opened() {
        frmCompare *c = Window();
        if (!c || !WaitUntil([c] { return c->Ready(); }, 15000)) return nullptr;
        return c;
    }

    frmCompare *CompareWith(const QString &path) {
        ps->prompt.AnswerFile(path);
        w->MenuItem("Menu_CompareFile")->trigger();
        return Opened();
    }

    void Write(frmCompare *c) {
        ps->prompt.AnswerMessage(MsgResult::Yes);
        c->CmdWrite->click();
    }

    QList<QByteArray> WritesSince(int frame) const {
        QList<QByteArray> writes;
        const QList<QByteArray> frames = sim.receivedFrames();
        for (int i = frame; i < frames.size(); ++i)
            if (gxsim::IsWriteRequest(frames[i], false)) writes << frames[i];
        return writes;
    }

public slots:
    void OpenUrl(const QUrl &url) { opened << url; }

private slots:
    void initTestCase() {
        QStandardPaths::setTestModeEnabled(true);
        QDesktopServices::setUrlHandler("file", this, "OpenUrl");
        sim.setResetDelay(300);
        QVERIFY(sim.start(QHostAddress(Addr)));
    }
    void cleanupTestCase() { QDesktopServices::unsetUrlHandler("file"); }
    void init() {
        sim.setState(gxsim::GatewayState::demo());
        sim.clearFaults();
        sim.clearLog();
        opened.clear();
        ps = std::make_unique<PromptScope>();
        w = std::make_unique<frmNETGW_DNM>();
        w->show();
    }
    void cleanup() {
        w.reset();
        TheLink().Close();
        TheVersionLink().Close();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        ps.reset();
    }

    // Each changed file against the demo gateway: exactly its differences,
    // its groups chosen, a plan whose writes are what the gateway receives,
    // and a match afterwards that the main window shows too.
    void aFileIsComparedAndWritten_data() {
        QTest::addColumn<int>("index");
        const QList<Mutation> all = Mutations();
        for (int i = 0; i < all.size(); ++i)
            QTest::newRow(all[i].Name) << i;
    }
    void aFileIsComparedAndWritten() {
        QFETCH(int, index);
        const Mutation m = Mutations()[index];
        auto file = DemoConfig();
        m.Change(*file);
        const QString path = Save(*file, "changed.ini");
        Connect();
        frmCompare *c = CompareWith(path);
        QVERIFY(c);
        QVERIFY(!w->isEnabled());
        QCOMPARE(c->windowTitle(), QString("Compare"));
        QCOMPARE(c->TxtRight->text(), Addr);
        QCOMPARE(DifferingRows(c), m.Lines);
        for (Group g : WritableGroups) {
            QCOMPARE(c->GroupCheck(g)->isChecked(), m.Groups.Has(g));
            QCOMPARE(c->GroupCheck(g)->isEnabled(), m.Groups.Has(g));
        }
        // New bus parameters run after a reset only.
        QCOMPARE(c->ChkReset->isEnabled(), m.Groups.Has(Group::Bus));
        if (m.Groups.Has(Group::Bus)) c->ChkReset->setChecked(true);
        const WritePlan plan = c->CurrentPlan();
        QCOMPARE(plan.Written, m.Groups);
        QCOMPARE(c->Plan->topLevelItemCount(), plan.RequestCount());
        QVERIFY(c->LblPlanSummary->text().contains("Expected duration"));
        // The bus load before and after: only devices and the bus change it.
        const double now = EstimateBusBudget(*DemoConfig()).WorstPercent;
        const double after = m.Groups.Has(Group::Devices) || m.Groups.Has(Group::Bus)
                                 ? EstimateBusBudget(*file).WorstPercent
                                 : now;
        QVERIFY2(c->LblPlanSummary->text().contains(
                     QStringLiteral("Bus load estimate (worst case): %1 % now, %2 % after the "
                                    "write.")
                         .arg(LoadPercentText(now), LoadPercentText(after))),
                 qPrintable(c->LblPlanSummary->text()));

        const int before = int(sim.receivedFrames().size());
        Write(c);
        QCOMPARE(WritesSince(before), PlanWrites(plan));
        QVERIFY(c->LastReport());
        QCOMPARE(c->LastReport()->Status, WriteStatus::Matches);
        QCOMPARE(c->LblResult->text().section('\n', 0, 0),
                 QString("The gateway now matches the file."));
        const QString done = c->LblResult->text().section('\n', 1);
        QVERIFY2(
            done.startsWith(
                QString("%1: %2 of %2 request").arg(m.Groups.Names()).arg(plan.RequestCount())),
            qPrintable(done));
        QVERIFY2(Compare(*Held(sim), *file).Identical(),
                 qPrintable(Lines(Compare(*Held(sim), *file))));
        QVERIFY(DifferingRows(c).isEmpty());
        QVERIFY(!c->CmdWrite->isEnabled());
        QVERIFY(QFileInfo::exists(c->BackupPath()));

        // The read-back is the main window's model and diagram now.
        QVERIFY2(Compare(Project, *file).Identical(), qPrintable(Lines(Compare(Project, *file))));
        QCOMPARE(int(Diagram.NodeCount), DeviceCount(*file));
        QCOMPARE(w->windowTitle(), QString("GX-4120 Utility (Online Mode (Ethernet))"));
        c->close();
        QVERIFY(w->isEnabled());
        QVERIFY(w->Timer2()->isActive()); // the poller resumes
    }

    // Groups unchecked stay as they are: the plan shrinks as they are
    // unchecked, only the checked group's request goes out, and the result
    // names what was not chosen.
    void onlyTheCheckedGroupsAreWritten() {
        auto file = DemoConfig();
        file->ComPorts[0].BaudRate = Fixed4::FromWhole(19200);
        file->InputMemCmds[4].StartOffset = 40;
        file->StationPerComPort = 6;
        Connect();
        frmCompare *c = CompareWith(Save(*file, "three.ini"));
        QVERIFY(c);
        const int all = c->Plan->topLevelItemCount();
        c->GroupCheck(Group::InputMap)->click();
        c->GroupCheck(Group::System)->click();
        QCOMPARE(c->CheckedGroups(), GroupSet{Group::Com1});
        QCOMPARE(c->Plan->topLevelItemCount(), 1);
        QVERIFY(all > 2);
        QVERIFY(c->Plan->topLevelItem(0)->text(1).startsWith("WriteComPortSetting COM1"));

        const WritePlan plan = c->CurrentPlan();
        const int before = int(sim.receivedFrames().size());
        Write(c);
        QCOMPARE(WritesSince(before), PlanWrites(plan));
        QCOMPARE(sim.state().com[0].baudRate, 19200u);
        QCOMPARE(sim.state().stationsPerComPort, 4);
        QCOMPARE(c->LblResult->text().section('\n', 0, 0),
                 QString("The gateway now matches the file in the groups written (COM1). Not "
                         "chosen, and still different: System, Input map."));
        QCOMPARE(DifferingRows(c),
                 QStringList({"StationPerCOMPort: 6 -> 4",
                              "Input map MAC 5 Polling: 30041-30042 -> 30021-30022"}));
        // Still not chosen.
        QVERIFY(c->GroupCheck(Group::System)->isEnabled());
        QVERIFY(!c->GroupCheck(Group::System)->isChecked());
        QVERIFY(!c->GroupCheck(Group::Com1)->isEnabled());
    }

    // Refused at its second request: the message names it, the backup holds
    // the gateway as it was, and Roll Back brings that back with the
    // devices the cut-short download stopped running again.
    void aFailedWriteIsRolledBack() {
        auto file = DemoConfig();
        file->ComPorts[0].BaudRate = Fixed4::FromWhole(19200);
        file->Devices[1].Connections[ConnPolling].InputSize = 16;
        Connect();
        frmCompare *c = CompareWith(Save(*file, "failing.ini"));
        QVERIFY(c);
        QVERIFY(!c->CmdRollBack->isEnabled());
        const WritePlan plan = c->CurrentPlan();
        sim.rejectWrite(sim.writeCount() + 2);
        Write(c);
        QVERIFY(c->LastReport());
        QCOMPARE(c->LastReport()->Status, WriteStatus::NotAcknowledged);
        const QString text = c->LblResult->text().section('\n', 0, 0);
        QCOMPARE(text, QString("request 2 of %1, BeginDeviceDownload was not acknowledged: "
                               "rejected by the gateway: exception 4 (server device failure). "
                               "Written before it: StopAllDevices.")
                           .arg(plan.RequestCount()));
        QVERIFY(Messages().contains(text + "\n\nThe backup of the gateway is " +
                                    QDir::toNativeSeparators(c->BackupPath()) + "."));
        QVERIFY(c->BackupRow->isVisible());
        auto backup = std::make_unique<ProjectConfig>();
        QVERIFY(ReadSettingsFile(c->BackupPath(), *backup));
        QVERIFY(Compare(*backup, *DemoConfig()).Identical());

        c->CmdOpenBackup->click();
        c->CmdOpenFolder->click();
        QCOMPARE(opened, QList<QUrl>({QUrl::fromLocalFile(c->BackupPath()),
                                      QUrl::fromLocalFile(QFileInfo(c->BackupPath()).path())}));

        // Half written: closing asks first, and No keeps the window.
        c->close();
        QCOMPARE(Window(), c);
        QVERIFY(Messages().last().startsWith("The last write did not complete"));

        QVERIFY(c->CmdRollBack->isEnabled());
        ps->prompt.AnswerMessage(MsgResult::Yes);
        c->CmdRollBack->click();
        QCOMPARE(c->LblResult->text(), QString("Rolled back: the gateway holds the backup again."));
        QVERIFY(Compare(*Held(sim), *DemoConfig()).Identical());
        for (int mac : {1, 2, 3, 4})
            QVERIFY(sim.state().devices[size_t(mac)].started);
        QVERIFY(!c->CmdRollBack->isEnabled());
        QCOMPARE(DifferingRows(c).size(), 2);
    }

    // The gateway drops the session in the middle of the device download:
    // the message names what was written, the window stays with the backup
    // while the main window has gone back to communication mode, and Roll
    // Back connects again by itself.
    void aLostLinkEndsTheWriteAndRollBackReconnects() {
        auto file = DemoConfig();
        file->Devices[5] = DeviceEntry{};
        Connect();
        frmCompare *c = CompareWith(Save(*file, "lost.ini"));
        QVERIFY(c);
        bool dropped = false;
        const auto watch = connect(&sim, &gxsim::GatewaySimulator::requestReceived, this,
                                   [&](int, const QByteArray &frame) {
                                       if (dropped || gxsim::AddDeviceMac(frame) != 3) return;
                                       dropped = true;
                                       sim.dropConnections();
                                   });
        Write(c);
        disconnect(watch);
        QVERIFY(dropped);
        QCOMPARE(c->LastReport()->Status, WriteStatus::LinkLost);
        // Whether AddDevice MAC 3's reply got out before the session closed
        // is the socket's business; what was written is named either way.
        QVERIFY2(c->LblResult->text().contains(" was not acknowledged: ") &&
                     c->LblResult->text().contains("Written before it: StopAllDevices; "
                                                   "BeginDeviceDownload; AddDevice MAC 1; "
                                                   "AddDevice MAC 2"),
                 qPrintable(c->LblResult->text()));
        QCOMPARE(Window(), c);
        QVERIFY(c->isVisible());
        QVERIFY(!w->isEnabled());
        QCOMPARE(w->windowTitle(), QString("GX-4120 Utility (Communication Mode)"));
        QVERIFY(!TheLink().IsConnected());
        QVERIFY(QFileInfo::exists(c->BackupPath()));
        QVERIFY(c->LblSummary->text().contains("The connection was lost"));

        ps->prompt.AnswerMessage(MsgResult::Yes);
        c->CmdRollBack->click();
        QCOMPARE(c->LastReport()->Status, WriteStatus::Matches);
        QVERIFY(Compare(*Held(sim), *DemoConfig()).Identical());
        QVERIFY(TheLink().IsConnected());
        QCOMPARE(w->windowTitle(), QString("GX-4120 Utility (Online Mode (Ethernet))"));
        QCOMPARE(int(Diagram.NodeCount), 5);
    }

    // While the write runs: the poller is quiet and a second Write does
    // nothing. A close is a stop: the write ends after the request under
    // way, and as it did not complete the close asks first.
    void clicksDuringTheWrite() {
        auto file = DemoConfig();
        file->ComPorts[1].Timeout = 500;
        file->OutputMemCmds[0].StartOffset = 64;
        Connect();
        frmCompare *c = CompareWith(Save(*file, "busy.ini"));
        QVERIFY(c);
        bool pollerRan = false, inside = false;
        const auto watch = connect(&sim, &gxsim::GatewaySimulator::requestReceived, this,
                                   [&](int, const QByteArray &frame) {
                                       if (!gxsim::IsWriteRequest(frame, false)) return;
                                       pollerRan = pollerRan || w->Timer2()->isActive();
                                       if (inside) return;
                                       inside = true;
                                       c->CmdWrite_Click();
                                       c->close();
                                   });
        const int before = sim.writeCount();
        Write(c);
        ps->prompt.AnswerMessage(MsgResult::Yes); // close after all
        disconnect(watch);
        QVERIFY(inside);
        QVERIFY(!pollerRan);
        QCOMPARE(sim.writeCount() - before, 1);
        QCOMPARE(c->LastReport()->Status, WriteStatus::Stopped);
        QVERIFY(WaitUntil([this] { return !Window(); }, 2000));
        QVERIFY(Messages().last().startsWith("The last write did not complete"));
        QCOMPARE(int(sim.state().com[1].timeout), DemoConfig()->ComPorts[1].Timeout);
        QVERIFY(w->isEnabled());
    }

    // Stop inside the device download: the download ends first and says so,
    // the next group is not written, and the devices run.
    void aStopWaitsForTheDeviceDownload() {
        auto file = DemoConfig();
        file->Devices[1].Connections[ConnPolling].InputSize = 16;
        file->InputMemCmds[4].StartOffset = 40;
        Connect();
        frmCompare *c = CompareWith(Save(*file, "stop.ini"));
        QVERIFY(c);
        bool stopped = false;
        QStringList shown;
        const auto watch = connect(&sim, &gxsim::GatewaySimulator::requestReceived, this,
                                   [&](int, const QByteArray &frame) {
                                       if (stopped) shown << c->LblProgress->text();
                                       if (stopped || gxsim::AddDeviceMac(frame) != 2) return;
                                       stopped = true;
                                       c->CmdStop->click();
                                   });
        Write(c);
        disconnect(watch);
        QVERIFY(stopped);
        QVERIFY2(!shown.isEmpty() &&
                     shown.first().startsWith("Stopping after the device download, request 5 of "),
                 qPrintable(shown.join('|')));
        QCOMPARE(c->LastReport()->Status, WriteStatus::Stopped);
        QCOMPARE(int(sim.state().devices[1].conn[gxsim::Polling].inputSize), 16);
        QCOMPARE(sim.state().inputMap[4].startOffset, uint16_t(20));
        for (int mac : {1, 2, 3, 4})
            QVERIFY(sim.state().devices[size_t(mac)].started);
        QVERIFY(c->CmdRollBack->isEnabled());
    }

    // StopAllDevices carried out but never answered: the devices stand
    // still, so the window does not close without a word, and Roll Back
    // downloads them again.
    void anUnansweredStopAllDevicesIsRolledBack() {
        auto file = DemoConfig();
        file->Devices[1].Connections[ConnPolling].InputSize = 16;
        Connect();
        frmCompare *c = CompareWith(Save(*file, "unanswered.ini"));
        QVERIFY(c);
        sim.dropWrite(sim.writeCount() + 1);
        Write(c);
        QCOMPARE(c->LastReport()->Status, WriteStatus::NotAcknowledged);
        QVERIFY(!sim.state().devices[1].started);
        c->close();
        QCOMPARE(Window(), c);
        QVERIFY(Messages().last().startsWith("The last write did not complete"));
        ps->prompt.AnswerMessage(MsgResult::Yes);
        c->CmdRollBack->click();
        QCOMPARE(c->LblResult->text(), QString("Rolled back: the gateway holds the backup again."));
        QVERIFY(Compare(*Held(sim), *DemoConfig()).Identical());
        for (int mac : {1, 2, 3, 4})
            QVERIFY(sim.state().devices[size_t(mac)].started);
    }

    // A second write after a failed one: Roll Back still writes back the
    // state before the first, and says so.
    void rollBackKeepsTheStateBeforeTheFirstWrite() {
        auto file = DemoConfig();
        file->Devices[1].Connections[ConnPolling].InputSize = 16;
        file->StationPerComPort = 6;
        Connect();
        frmCompare *c = CompareWith(Save(*file, "twice.ini"));
        QVERIFY(c);
        sim.rejectWrite(sim.writeCount() + 3);
        Write(c);
        QCOMPARE(c->LastReport()->Status, WriteStatus::NotAcknowledged);
        const QString first = c->BackupPath();
        QVERIFY(c->CmdWrite->isEnabled());
        sim.rejectWrite(sim.writeCount() + 4);
        Write(c);
        QCOMPARE(c->LastReport()->Status, WriteStatus::NotAcknowledged);
        bool told = false;
        for (const QString &m : Messages())
            told |= m.contains("Roll Back still writes back " + QDir::toNativeSeparators(first) +
                               ", the backup taken before this window's first write.");
        QVERIFY(told);
        QCOMPARE(c->BackupPath(), first);
        ps->prompt.AnswerMessage(MsgResult::Yes);
        c->CmdRollBack->click();
        bool asked = false;
        for (const QString &m : Messages())
            asked |= m.startsWith("Write the backup " + QDir::toNativeSeparators(first) +
                                  ", taken before this window's first write");
        QVERIFY(asked);
        QCOMPARE(c->LblResult->text(), QString("Rolled back: the gateway holds the backup again."));
        QVERIFY(Compare(*Held(sim), *DemoConfig()).Identical());
        QCOMPARE(sim.state().stationsPerComPort, 4);
    }

    // A file loaded offline goes through the Connect dialog onto the
    // gateway; a dialog closed without connecting brings the file back.
    void theOfflineFileIsWritten() {
        auto file = DemoConfig();
        file->Devices[9].MacId = 9;
        file->Devices[9].AllocateChoiceByte = 0x03;
        file->Devices[9].Connections[ConnPolling] = {2, 0, 2, 0, 200, 2, 1, 1};
        file->ComPorts[0].ParityBit = 1;
        file->GatewayAddress = Addr;
        const QString path = Save(*file, "offline.ini");
        SetUserPref(frmConnect::LastAddressKey, "10.9.9.9");
        QVERIFY(w->OpenSettingsFile(path));
        QVERIFY(w->MenuItem("Menu_WriteToGateway")->isEnabled());
        QVERIFY(!w->MenuItem("Menu_CompareFile")->isEnabled());

        w->MenuItem("Menu_WriteToGateway")->trigger();
        auto *dlg = qobject_cast<frmConnect *>(w->ChildWindow("frmConnect"));
        QVERIFY(dlg);
        dlg->close();
        QVERIFY(WaitUntil([this] { return Diagram.OfflineMode; }, 2000));
        QCOMPARE(w->windowTitle(), QString("GX-4120 Utility (Offline Mode)"));
        QCOMPARE(w->OfflineFile(), path);
        QVERIFY(Compare(Project, *file).Identical());
        QVERIFY(!Window());

        w->MenuItem("Menu_WriteToGateway")->trigger();
        dlg = qobject_cast<frmConnect *>(w->ChildWindow("frmConnect"));
        QVERIFY(dlg);
        // The gateway the file names is offered, not the last one connected.
        QCOMPARE(dlg->Text1->text(), Addr);
        dlg->Command1_Click();
        QVERIFY(WaitUntil([this] { return Window() != nullptr; }, 5000));
        frmCompare *c = Opened();
        QVERIFY(c);
        QCOMPARE(c->TxtLeft->text(), QDir::toNativeSeparators(path));
        QCOMPARE(DifferingRows(c),
                 QStringList({"COM1 ParityBit: EVEN -> NONE",
                              "MAC 9: Polling in 2, out 2, 200 ms -> (no device)"}));
        Write(c);
        QCOMPARE(c->LblResult->text().section('\n', 0, 0),
                 QString("The gateway now matches the file."));
        QVERIFY2(Compare(*Held(sim), *file).Identical(),
                 qPrintable(Lines(Compare(*Held(sim), *file))));
        QCOMPARE(int(Diagram.NodeCount), 6);
    }

    // What no window offers is written, with a warning beside the notes.
    void unusualValuesAreWarnedOf() {
        auto file = DemoConfig();
        file->ComPorts[0].StopBit = 2;
        Connect();
        frmCompare *c = CompareWith(Save(*file, "two-stop-bits.ini"));
        QVERIFY(c);
        QVERIFY(c->CmdWrite->isEnabled());
        QVERIFY2(c->LblPlanSummary->text().endsWith(
                     "\nWarning: [COM1] StopBit: 2 stop bits; the settings window offers only 1"),
                 qPrintable(c->LblPlanSummary->text()));
    }

    // A file without its address line loads offline with the keys after it
    // passed over (NetID 0 and no stations): no command that compares or
    // writes takes it, each says what is wrong, and nothing is sent.
    void aFileTheLoadReadsInPartIsRefused() {
        const QString path = Save(*DemoConfig(), "no-address.ini");
        QFile f(path);
        QVERIFY(f.open(QIODevice::ReadOnly));
        QByteArray text = f.readAll();
        f.close();
        const qsizetype at = text.indexOf("IP Address=");
        text.remove(at, text.indexOf('\n', at) + 1 - at);
        QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(text);
        f.close();
        // One message each time, the problems beneath it; no window.
        auto refused = [&] {
            QList<ScriptedPrompt::Record> shown;
            for (const auto &r : ps->prompt.Records)
                if (r.kind == ScriptedPrompt::Kind::Message) shown << r;
            ps->prompt.Clear();
            if (shown.size() != 1) return QString("%1 messages").arg(shown.size());
            const QStringList lines = shown[0].Text.split('\n');
            if (shown[0].Title != "Comment" || shown[0].Icon != MsgIcon::Error ||
                lines.size() != 14 ||
                lines.mid(0, 3) !=
                    QStringList({"Read INI File Error", "",
                                 path + " line 1: [Config] IP Address is missing"}) ||
                !lines.contains(path + " line 5: [Config] NetID is out of place: the load reads it "
                                       "only as key 5 of the section, after \"DNM_Baudrate\""))
                return shown[0].Title + ": " + shown[0].Text;
            return Window() ? QString("a window opened") : QString();
        };

        // Load Setting keeps its leniency; Write to Gateway does not.
        QVERIFY(w->OpenSettingsFile(path));
        QCOMPARE(Project.NetId, 0);
        w->MenuItem("Menu_WriteToGateway")->trigger();
        QCOMPARE(refused(), QString());
        QVERIFY(!w->ChildWindow("frmConnect"));
        QVERIFY(Diagram.OfflineMode);

        ps->prompt.AnswerFile(path);
        ps->prompt.AnswerFile(path);
        w->MenuItem("Menu_CompareFiles")->trigger();
        QCOMPARE(refused(), QString());

        Connect();
        sim.clearLog();
        ps->prompt.AnswerFile(path);
        w->MenuItem("Menu_CompareFile")->trigger();
        QCOMPARE(refused(), QString());
        QVERIFY(sim.receivedFrames().isEmpty());
        QVERIFY(Diagram.OnlineMode);

        // More than a box can show: the first twelve, then how many more.
        const qsizetype com1 = text.indexOf('\n', text.indexOf("[COM1]")) + 1;
        text.insert(com1, "Extra1=1\nExtra2=1\nExtra3=1\n");
        QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(text);
        f.close();
        ps->prompt.AnswerFile(path);
        w->MenuItem("Menu_CompareFile")->trigger();
        const QStringList lines = Messages().value(0).split('\n');
        QCOMPARE(lines.size(), 15);
        QCOMPARE(lines.last(), QString("... and 3 more"));
        QVERIFY(!Window());
    }

    // Two files in any mode, only looked at; rows and groups are named for
    // assistive technology, and the window fits 900 pixels.
    void twoFilesSideBySide() {
        auto b = DemoConfig();
        b->ComPorts[1].BaudRate = Fixed4::FromWhole(38400);
        b->Devices[2].Connections[ConnBitStrobe].InputSize = 4;
        b->OutputMemCmds[1].StartOffset = 100;
        const QString first = Save(*DemoConfig(), "a.ini");
        const QString second = Save(*b, "b.ini");

        // An unreadable file opens nothing.
        ps->prompt.AnswerFile(first);
        ps->prompt.AnswerFile(dir.filePath("missing.ini"));
        w->MenuItem("Menu_CompareFiles")->trigger();
        QVERIFY(!Window());
        QCOMPARE(Messages(), QStringList({"Read INI File Error\n\n" + dir.filePath("missing.ini") +
                                          ": no such file"}));

        ps->prompt.AnswerFile(first);
        ps->prompt.AnswerFile(second);
        w->MenuItem("Menu_CompareFiles")->trigger();
        frmCompare *c = Opened();
        QVERIFY(c);
        QVERIFY(!c->WithGateway());
        QCOMPARE(DifferingRows(c),
                 QStringList({"COM2 BaudRate: 19200 -> 38400", "MAC 2 Bit-Strobe input: 2 -> 4",
                              "Output map MAC 3 COS: 40005-40006 -> 40101-40102"}));
        QCOMPARE(c->LblSummary->text(),
                 QString("3 differences: COM2 (1), Devices (1), Output map (1)."));
        QVERIFY(!c->CmdWrite->isVisible());
        QVERIFY(!c->PlanBox->isVisible());
        QVERIFY(!c->GroupsBox->isVisible());
        QVERIFY(!w->isEnabled());

        const int differing = RowCount(c);
        c->ChkShowIdentical->click();
        QVERIFY(RowCount(c) > differing);
        QCOMPARE(DifferingRows(c).size(), 3);

        // Each cell says which side it is; the state is a word, not a colour.
        c->Differences->doItemsLayout(); // as the view does once events run
        QAccessibleInterface *tree = QAccessible::queryAccessibleInterface(c->Differences);
        QVERIFY(tree);
        QStringList cells;
        for (int i = 0; i < tree->childCount(); ++i)
            if (QAccessibleInterface *cell = tree->child(i)) cells << cell->text(QAccessible::Name);
        QVERIFY2(cells.contains("First file: 19200") && cells.contains("Second file: 38400") &&
                     cells.contains("differs") && cells.contains("same"),
                 qPrintable(cells.join(" | ")));
        QVERIFY(c->minimumSizeHint().width() <= 900);
        QVERIFY(c->width() <= 900);
        c->close();
        QVERIFY(w->isEnabled());
    }

    // The differences, the write plan and the selected request whole, as
    // the window opens on a 1280 px screen, at 900 px and with a font twice
    // the size: every group changed, a device with long request names, all
    // fields shown.
    void textsFitTheirColumns_data() {
        QTest::addColumn<int>("width");
        QTest::addColumn<qreal>("fontScale");
        QTest::newRow("1280") << 1280 << 1.0;
        QTest::newRow("900") << 900 << 1.0;
        QTest::newRow("900, 2x font") << 900 << 2.0;
    }
    void textsFitTheirColumns() {
        QFETCH(int, width);
        QFETCH(qreal, fontScale);
        const ScaledFont font(fontScale);
        w = std::make_unique<frmNETGW_DNM>();
        w->show();
        auto file = DemoConfig();
        for (const Mutation &m : Mutations())
            if (QByteArray(m.Name) != "a device removed") m.Change(*file);
        DeviceEntry &d = file->Devices[63];
        d.MacId = 63;
        d.AllocateChoiceByte = 0x03;
        d.Connections[ConnPolling] = {255, 0, 255, 0, 65535, 2, 1, 1};
        Connect();
        frmCompare *c = CompareWith(Save(*file, "everything.ini"));
        QVERIFY(c);
        QVERIFY(!c->CurrentPlan().Refused());
        c->ChkShowIdentical->click();
        c->resize(width, c->height());
        QCoreApplication::processEvents();
        QCOMPARE(c->width(), width);

        // Long values may be cut off in their columns, never the item.
        CheckColumnsFit(c->Differences, {2, 3});
        // A request's bytes are cut after the first ones; all are in the
        // tooltip and the detail below.
        CheckColumnsFit(c->Plan, {});
        const WritePlan &plan = c->CurrentPlan();
        QCOMPARE(c->Plan->topLevelItemCount(), plan.RequestCount());
        for (int i = 0; i < plan.RequestCount(); ++i)
            QCOMPARE(c->Plan->topLevelItem(i)->toolTip(3).split('\n').join(' '),
                     HexBytes(plan.Steps[i].Frame));

        // The selected request wraps rather than running off the side.
        int longest = 0;
        for (int i = 1; i < plan.RequestCount(); ++i)
            if (plan.Steps[i].Frame.size() > plan.Steps[longest].Frame.size()) longest = i;
        c->Plan->setCurrentItem(c->Plan->topLevelItem(longest));
        QCoreApplication::processEvents();
        QVERIFY(c->PlanDetail->toPlainText().contains(HexBytes(plan.Steps[longest].Frame)));
        QCOMPARE(c->PlanDetail->lineWrapMode(), QPlainTextEdit::WidgetWidth);
        QCOMPARE(c->PlanDetail->horizontalScrollBar()->maximum(), 0);
        QVERIFY(c->LblProgress->wordWrap());
        QVERIFY(c->LblPlanSummary->wordWrap());
    }

    void groupChecksAreNamedAfterTheirGroups() {
        Connect();
        frmCompare *c = CompareWith(Save(*DemoConfig(), "same.ini"));
        QVERIFY(c);
        for (Group g : WritableGroups) {
            QAccessibleInterface *a = QAccessible::queryAccessibleInterface(c->GroupCheck(g));
            QCOMPARE(a->role(), QAccessible::CheckBox);
            QCOMPARE(a->text(QAccessible::Name), GroupName(g));
            QVERIFY(!c->GroupCheck(g)->isEnabled());
        }
        QCOMPARE(c->LblSummary->text(), QString("The gateway holds the file: nothing differs."));
        QVERIFY(!c->CmdWrite->isEnabled());
        QCOMPARE(c->LblPlanSummary->text(), QString("Nothing to write."));
        // Version texts and the address are information, never a difference.
        const QList<QTreeWidgetItem *> info =
            c->Differences->findItems("Information", Qt::MatchExactly);
        QCOMPARE(info.size(), 1);
        QVERIFY(info[0]->childCount() > 0);
        for (int i = 0; i < info[0]->childCount(); ++i)
            QCOMPARE(Spoken(info[0]->child(i), 1), QString("information"));
    }

    // Someone changed the gateway after the window read it: nothing is
    // written from the old reading, and the window shows the new one.
    void aGatewayChangedMeanwhileIsNotWritten() {
        auto file = DemoConfig();
        file->ComPorts[0].BaudRate = Fixed4::FromWhole(19200);
        Connect();
        frmCompare *c = CompareWith(Save(*file, "stale.ini"));
        QVERIFY(c);
        sim.state().stationsPerComPort = 7;
        const int before = sim.writeCount();
        Write(c);
        QCOMPARE(sim.writeCount(), before);
        QVERIFY(c->LblResult->text().startsWith("The gateway has changed since it was read"));
        QCOMPARE(DifferingRows(c),
                 QStringList({"StationPerCOMPort: 4 -> 7", "COM1 BaudRate: 19200 -> 9600"}));
        QCOMPARE(c->CheckedGroups(), (GroupSet{Group::System, Group::Com1}));
    }
};

QTEST_MAIN(TestCompareWindow)
#include "tst_compare_window.moc"
