/*
 * Runs the Insert Device dialog: it proposes a MAC ID and description, checks them against the
 * diagram's nodes, sends an AddDevice frame through SendAndWait, and appends the node to the main
 * window's diagram once the gateway replies. The constructor pauses frmNETGW_DNM's poller and an
 * accepted closeEvent resumes it. lastMacId is the last accepted MAC value: focus entering the box
 * records it, and a rejected entry is put back to it. While sending is set the dialog refuses to
 * close and OK does nothing; a QPointer guards the code that runs after the wait.
 */
#include "ui/main/frmInsertDevice.h"

#include "link/Exchange.h"
#include "link/Frames.h"
#include "link/GatewayLink.h"
#include "model/DeviceConfig.h"
#include "model/ProjectConfig.h"
#include "platform/Prompt.h"
#include "platform/widgets/KeyFilter.h"
#include "ui/main/NetworkDiagram.h"
#include "ui/main/frmNETGW_DNM.h"

#include "platform/widgets/Placement.h"
#include <QCloseEvent>
#include <QFocusEvent>
#include <QGridLayout>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QTimer>

frmInsertDevice::frmInsertDevice(QWidget *mainWindow)
    : QWidget(mainWindow, Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint) {
    setObjectName("frmInsertDevice");
    setWindowTitle("Insert Device");
    setAttribute(Qt::WA_DeleteOnClose);

    auto *grid = new QGridLayout(this);
    auto *descLabel = new QLabel("Description", this);
    descLabel->setObjectName("Label2");
    Text2 = new QLineEdit(this);
    Text2->setObjectName("Text2");
    // Room for about 16 wide characters of description.
    Text2->setMinimumWidth(fontMetrics().horizontalAdvance("M") * 16);
    descLabel->setBuddy(Text2);
    auto *macLabel = new QLabel("Device MAC ID", this);
    macLabel->setObjectName("Label1");
    Text1 = new QLineEdit(this);
    Text1->setObjectName("Text1");
    // At most two digits; values of MaxDevices or more are still rejected on leaving the box or on
    // OK.
    Text1->setMaxLength(2);
    Text1->setFixedWidth(fontMetrics().horizontalAdvance("0000") + 12);
    macLabel->setBuddy(Text1);
    KeyFilter::Digits(Text1);
    // Routes the box's focus events to Text1_GotFocus and Text1_LostFocus through eventFilter.
    Text1->installEventFilter(this);
    grid->addWidget(descLabel, 0, 0);
    grid->addWidget(Text2, 0, 1);
    grid->addWidget(macLabel, 1, 0);
    grid->addWidget(Text1, 1, 1, Qt::AlignLeft);

    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    Cmd_OK = new QPushButton("OK", this);
    Cmd_OK->setObjectName("Cmd_OK");
    Cmd_OK->setAutoDefault(false);
    Cmd_Cancel = new QPushButton("Cancel", this);
    Cmd_Cancel->setObjectName("Cmd_Cancel");
    Cmd_Cancel->setAutoDefault(false);
    buttons->addWidget(Cmd_OK);
    buttons->addWidget(Cmd_Cancel);
    grid->addLayout(buttons, 2, 0, 1, 2);
    connect(Cmd_OK, &QPushButton::clicked, this, &frmInsertDevice::Cmd_OK_Click);
    connect(Cmd_Cancel, &QPushButton::clicked, this, &frmInsertDevice::Cmd_Cancel_Click);

    // Paired with ResumePoller in closeEvent, which runs only when the close is accepted.
    frmNETGW_DNM::PausePoller();

    // The lowest free MAC ID that is not the master's.
    int proposal = 0;
    // Example: master at MAC 0, Devices[0] empty, Devices[1] in use, Devices[2] empty gives 2 and
    // "DEVICE 2". With no free slot the proposal stays 0.
    for (int i = 0; i < MaxDevices; ++i) {
        if (Project.Devices[i].MacId == EmptyMacId && i != Diagram.NodeList[0].MacId) {
            proposal = i;
            break;
        }
    }
    Text1->setText(QString::number(proposal));
    Text2->setText(QString("DEVICE %1").arg(proposal));
    // Seeds the value PutBack restores, so a rejected first entry falls back to the proposal.
    lastMacId = uint8_t(proposal);
}

void frmInsertDevice::showEvent(QShowEvent *event) {
    QWidget::showEvent(event);
    // Size fixing and centring happen on the first show only.
    if (centred) return;
    centred = true;
    FixSizeAndCentre(this);
}

void frmInsertDevice::closeEvent(QCloseEvent *event) {
    // The AddDevice being acknowledged decides what happens next; the
    // dialog closes itself then.
    if (sending) {
        // The poller is not resumed here; that waits for the close that follows the reply.
        event->ignore();
        return;
    }
    event->accept();
    frmNETGW_DNM::ResumePoller();
}

bool frmInsertDevice::eventFilter(QObject *watched, QEvent *event) {
    if (watched == Text1 &&
        (event->type() == QEvent::FocusIn || event->type() == QEvent::FocusOut)) {
        const Qt::FocusReason reason = static_cast<QFocusEvent *>(event)->reason();
        // Focus moving because another window became active or a popup opened, such as PutBack's
        // message box, does not count as entering or leaving the box, so it neither records nor
        // re-checks the value.
        if (reason != Qt::ActiveWindowFocusReason && reason != Qt::PopupFocusReason)
            event->type() == QEvent::FocusIn ? Text1_GotFocus() : Text1_LostFocus();
    }
    return QWidget::eventFilter(watched, event);
}

bool frmInsertDevice::MacInUse(int mac) {
    // Covers indices 0 to NodeCount inclusive, capped at MaxDevices.
    for (int i = 0; i <= Diagram.NodeCount && i < MaxDevices; ++i)
        if (Diagram.NodeList[i].MacId == mac) return true;
    return false;
}

void frmInsertDevice::PutBack(const QString &message) {
    // The old value goes back before the message appears, so the box never keeps the rejected
    // entry.
    Text1->setText(QString::number(lastMacId));
    UserPrompt().MsgBox(message, "Comment", MsgIcon::Question);
}

void frmInsertDevice::Text1_GotFocus() {
    const int64_t v = LeadingNumber(Text1->text());
    // Values of MaxDevices or more are not recorded; lastMacId keeps the previous good value.
    if (v < MaxDevices) lastMacId = uint8_t(v);
}

void frmInsertDevice::Text1_LostFocus() {
    // An empty box counts as 0.
    if (Text1->text().isEmpty()) Text1->setText("0");
    const int64_t v = LeadingNumber(Text1->text());
    if (v >= MaxDevices) {
        PutBack("MACID is invalid. Value range: 0 ~ 63.");
        return;
    }
    // An unchanged value skips the in-use check, since lastMacId already passed it; OK checks
    // again anyway.
    if (v != lastMacId && MacInUse(int(v))) PutBack("The device address you set already is in use");
}

void frmInsertDevice::Cmd_Cancel_Click() {
    close();
}

void frmInsertDevice::Cmd_OK_Click() {
    if (sending) return;
    if (Text1->text().isEmpty()) Text1->setText("0");
    const int64_t m = LeadingNumber(Text1->text());
    // A value typed and confirmed without leaving the box is checked here.
    if (m >= MaxDevices) {
        PutBack("MACID is invalid. Value range: 0 ~ 63.");
        return;
    }
    // Unlike Text1_LostFocus, this check runs even when the value is unchanged.
    if (MacInUse(int(m))) {
        PutBack("The device address you set already is in use");
        return;
    }
    // Compared after trimming and by exact text, so descriptions differing only in letter case
    // both pass.
    const QString d = Text2->text().trimmed();
    for (int i = 0; i <= Diagram.NodeCount && i < MaxDevices; ++i) {
        if (Diagram.NodeList[i].Description == d) {
            UserPrompt().MsgBox("Symbolic description already exists!!!", "Comment",
                                MsgIcon::Question);
            return;
        }
    }
    // No link: the dialog closes at once, and the close is accepted because sending is still
    // false.
    if (!TheLink().IsConnected()) {
        ReportLinkDown();
        close();
        return;
    }

    // From here a close is refused and OK is ignored until the reply or the time-out.
    sending = true;
    Cmd_OK->setEnabled(false);
    Cmd_Cancel->setEnabled(false);
    // SendAndWait may process events during which the dialog is deleted; after it returns, nothing
    // may touch members unless self is still set.
    QPointer<frmInsertDevice> self(this);
    const uint8_t mac = uint8_t(m);
    // Kept to detect a change to the diagram during the wait.
    const uint8_t rowsBefore = Diagram.NodeCount;
    const RequestResult r = SendAndWait(Frames::AddDevice(Project.NetId, mac));
    if (!self) return;
    sending = false;
    // A disconnect during the wait has cleared the diagram; the row has no
    // place to go any more.
    const bool stillThere = TheLink().IsConnected() && Diagram.OnlineMode &&
                            Diagram.NodeCount == rowsBefore && rowsBefore < MaxDeviceNodes;
    if (r != RequestResult::Replied || !stillThere) {
        ReportNoAcknowledgement();
        // Checked again, since the dialog may be gone by the time the report returns.
        if (self) close();
        return;
    }

    // Without a main window the device is acknowledged but no row is drawn.
    if (frmNETGW_DNM *main = frmNETGW_DNM::Instance()) {
        // The commands stay as the free slot left them: Insert Device goes
        // on appending rows, and a click on the new row offers its commands.
        main->Diagram1()->InsertDeviceNode(mac, d);
        main->ShowLastRows();
    }
    // Accepted now that sending is false, so the poller resumes.
    close();
}
