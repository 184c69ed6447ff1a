#include "ui/settings/frmBusParameters.h"

#include "budget/BusBudget.h"
#include "link/Exchange.h"
#include "link/Frames.h"
#include "link/GatewayLink.h"
#include "model/GatewayTexts.h"
#include "model/ProjectConfig.h"
#include "platform/HandlerStack.h"
#include "platform/Prompt.h"
#include "platform/widgets/KeyFilter.h"
#include "ui/main/NetworkDiagram.h"
#include "ui/main/frmNETGW_DNM.h"

#include "platform/widgets/Placement.h"
#include <QCloseEvent>
#include <QComboBox>
#include <QFocusEvent>
#include <QGridLayout>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QScreen>

namespace {

constexpr int MaxMacId = 63;
const char *const BaudItems[] = {"125 KBps", "250 KBps", "500 KBps"};
constexpr int BaudItemCount = 3;

void Ask(const QString &text) {
    UserPrompt().MsgBox(text, "Comment", MsgIcon::Question);
}

// Focus that comes and goes with the window itself, or with a pop-up or a
// message box over it, has not left the box for another control.
bool MovesBetweenControls(const QEvent *event) {
    const auto reason = static_cast<const QFocusEvent *>(event)->reason();
    return reason != Qt::ActiveWindowFocusReason && reason != Qt::PopupFocusReason;
}

} // namespace

frmBusParameters::frmBusParameters(QWidget *mainWindow)
    : QWidget(mainWindow, Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint) {
    setObjectName("frmBusParameters");
    setWindowTitle("Bus Parameter");
    setAttribute(Qt::WA_DeleteOnClose);

    auto *grid = new QGridLayout(this);
    auto *macLabel = new QLabel("Master MAC ID", this);
    macLabel->setObjectName("Label1");
    Text_MMACID = new QLineEdit(this);
    Text_MMACID->setObjectName("Text_MMACID");
    Text_MMACID->setMaxLength(2);
    macLabel->setBuddy(Text_MMACID);
    auto *baudLabel = new QLabel("Baudrate", this);
    baudLabel->setObjectName("Label2");
    Combo_MBaudrate = new QComboBox(this);
    Combo_MBaudrate->setObjectName("Combo_MBaudrate");
    for (const char *item : BaudItems)
        Combo_MBaudrate->addItem(item);
    baudLabel->setBuddy(Combo_MBaudrate);
    grid->addWidget(macLabel, 0, 0);
    grid->addWidget(Text_MMACID, 0, 1);
    grid->addWidget(baudLabel, 1, 0);
    grid->addWidget(Combo_MBaudrate, 1, 1);
    LblBudget = new QLabel(this);
    LblBudget->setObjectName("LblBudget");
    LblBudget->setTextFormat(Qt::PlainText);
    grid->addWidget(LblBudget, 2, 0, 1, 2);

    Command_OK = new QPushButton("OK", this);
    Command_OK->setObjectName("Command_OK");
    Command_Cancel = new QPushButton("Cancel", this);
    Command_Cancel->setObjectName("Command_Cancel");
    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(Command_OK);
    buttons->addWidget(Command_Cancel);
    grid->addLayout(buttons, 3, 0, 1, 2);
    grid->setColumnMinimumWidth(1, 120);

    connect(Command_OK, &QPushButton::clicked, this, &frmBusParameters::Command_OK_Click);
    connect(Command_Cancel, &QPushButton::clicked, this, &frmBusParameters::Command_Cancel_Click);
    connect(Combo_MBaudrate, &QComboBox::currentIndexChanged, this, &frmBusParameters::ShowBudget);
    // Enter in the box is OK, as the dialog's default button.
    connect(Text_MMACID, &QLineEdit::returnPressed, this, &frmBusParameters::Command_OK_Click);
    KeyFilter::Digits(Text_MMACID);
    Text_MMACID->installEventFilter(this);
}

void frmBusParameters::showEvent(QShowEvent *event) {
    QWidget::showEvent(event);
    if (!loaded) {
        loaded = true;
        Form_Load();
    }
}

void frmBusParameters::Form_Load() {
    FixSizeAndCentre(this);
    // The poller rests while the gateway's settings are being changed.
    frmNETGW_DNM::PausePoller();

    const uint8_t mac = Diagram.NodeList[0].MacId;
    Text_MMACID->setText(QString::number(mac));
    FocusMasterMacId = mac;
    const int code = Diagram.MasterNodeBaudCode;
    if (code >= BaudItemCount) {
        // A code from a file that has no item is shown as what it is.
        Combo_MBaudrate->addItem(UnknownItem(code), code);
        Combo_MBaudrate->setCurrentIndex(BaudItemCount);
    } else {
        Combo_MBaudrate->setCurrentIndex(code);
    }
    Command_OK->setEnabled(!Diagram.OfflineMode);
    ShowBudget();
    Text_MMACID->setFocus();
    Text_MMACID->selectAll();
}

bool frmBusParameters::eventFilter(QObject *watched, QEvent *event) {
    if (watched == Text_MMACID) {
        if (event->type() == QEvent::FocusIn && MovesBetweenControls(event))
            Text_MMACID_GotFocus();
        else if (event->type() == QEvent::FocusOut && MovesBetweenControls(event))
            Text_MMACID_LostFocus();
    }
    return QWidget::eventFilter(watched, event);
}

int frmBusParameters::BoxValue() const {
    return Text_MMACID->text().toInt();
}

void frmBusParameters::Text_MMACID_GotFocus() {
    FocusMasterMacId = uint8_t(BoxValue());
}

void frmBusParameters::Text_MMACID_LostFocus() {
    if (sending) return;
    if (Text_MMACID->text().isEmpty()) Text_MMACID->setText("0");
    const int value = BoxValue();
    const QString previous = QString::number(FocusMasterMacId);
    if (value != FocusMasterMacId) {
        for (int i = 0; i <= Diagram.NodeCount; ++i) {
            if (Diagram.NodeList[i].MacId != value) continue;
            Ask("The Master address you set already is in use");
            Text_MMACID->setText(previous);
            return;
        }
    }
    if (value > MaxMacId) {
        Ask("MACID is invalid. Value range: 0 ~ 63.");
        Text_MMACID->setText(previous);
    }
}

void frmBusParameters::ShowBudget() {
    const int index = Combo_MBaudrate->currentIndex();
    const int code = index < BaudItemCount ? index : Combo_MBaudrate->currentData().toInt();
    const BusBudget b = EstimateBusBudget(Project, code);
    if (!b.Known) {
        LblBudget->setText("No bus load estimate at this baud rate.");
        return;
    }
    LblBudget->setText(QStringLiteral("Bus load estimate: %1 % worst case (%2 % typical)\n"
                                      "Poll cycle about %3 ms\n"
                                      "Longest trunk: %4 m thick cable, %5 m thin cable")
                           .arg(LoadPercentText(b.WorstPercent), LoadPercentText(b.Percent),
                                CycleMsText(b.WorstCycleMs))
                           .arg(MaxThickTrunkM(code))
                           .arg(MaxThinTrunkM));
}

void frmBusParameters::SetSending(bool on) {
    sending = on;
    Command_OK->setEnabled(!on && !Diagram.OfflineMode);
    Command_Cancel->setEnabled(!on);
    Text_MMACID->setReadOnly(on);
    Combo_MBaudrate->setEnabled(!on);
}

void frmBusParameters::Command_OK_Click() {
    if (sending || Diagram.OfflineMode) return;
    if (Text_MMACID->text().isEmpty())
        Text_MMACID->setText(QString::number(Diagram.NodeList[0].MacId));
    const int mac = BoxValue();
    for (int i = 1; i < MaxDevices; ++i) {
        if (Diagram.NodeList[i].MacId != mac) continue;
        Ask("The Master MACID you set already is in use!!!");
        return;
    }
    // Enter sends without the box losing the focus: its range check must
    // hold here too, or the gateway is given a MAC ID no bus can have.
    if (mac > MaxMacId) {
        Ask("MACID is invalid. Value range: 0 ~ 63.");
        return;
    }
    if (!TheLink().IsConnected()) {
        ReportLinkDown();
        close();
        return;
    }

    const int index = Combo_MBaudrate->currentIndex();
    const uint8_t baudCode =
        uint8_t(index < BaudItemCount ? index : Combo_MBaudrate->currentData().toInt());
    // From here on it acts on what it sent, whatever the window shows, and
    // the window may be closed under it by a disconnect.
    QPointer<frmBusParameters> self(this);
    SetSending(true);
    RequestResult r = SendAndWait(Frames::SetMasterMacId(Project.NetId, uint8_t(mac)));
    if (r == RequestResult::Replied)
        r = SendAndWait(Frames::SetMasterBaudRate(Project.NetId, baudCode));
    if (self) SetSending(false);
    const bool open = self && self->isVisible();
    if (r != RequestResult::Replied) {
        // A disconnect has told the user already.
        if (open || r != RequestResult::Closed) {
            if (r == RequestResult::NotConnected)
                ReportLinkDown();
            else
                ReportNoAcknowledgement();
        }
        if (self) self->close();
        return;
    }
    // A disconnect after the acknowledgement has cleared the diagram: the
    // pair has no place there any more.
    if (HandlerStack::IsGone(self)) return;
    // The diagram shows the new pair; MasterMacId and MasterBaudCode wait
    // until the gateway reports them after its reset.
    frmNETGW_DNM *main = frmNETGW_DNM::Instance();
    if (main && main->Diagram1()) {
        main->Diagram1()->ShowMasterNode(uint8_t(mac), baudCode);
    } else {
        Diagram.NodeList[0].MacId = uint8_t(mac);
        Diagram.NodeList[0].Description = "MASTER";
        Diagram.MasterNodeBaudCode = baudCode;
    }
    Ask("Setting will be effective after resetting the system.");
    if (self) self->close();
}

void frmBusParameters::Command_Cancel_Click() {
    if (sending) return;
    close();
}

void frmBusParameters::keyPressEvent(QKeyEvent *event) {
    if (event->key() == Qt::Key_Escape) {
        Command_Cancel_Click();
        return;
    }
    QWidget::keyPressEvent(event);
}

void frmBusParameters::closeEvent(QCloseEvent *event) {
    // The user waits for the gateway's answer; the program's own close (a
    // disconnect) ends the dialog at once.
    if (sending && event->spontaneous()) {
        event->ignore();
        return;
    }
    QWidget::closeEvent(event);
    frmNETGW_DNM::ResumePoller();
}
