/*
 * Builds the dialog that edits the gateway's system settings and its two COM ports, and sends each
 * group to the gateway. The constructor lays out the gateway picture with one label per port on
 * the left, and on the right the two groups, each with a "Set" button. Each number box is paired
 * with a scroll bar, and the two keep each other in step through their change signals. On its
 * first show the dialog pauses the poller and fills itself from Project. Each "Set" sends a frame
 * and waits; it writes the model only after Acknowledged returns true, and closing resumes the
 * poller.
 */
#include "ui/settings/frmMasterSetting.h"

#include "link/Exchange.h"
#include "link/Frames.h"
#include "link/GatewayLink.h"
#include "model/GatewayTexts.h"
#include "model/ProjectConfig.h"
#include "platform/HandlerStack.h"
#include "platform/widgets/KeyFilter.h"
#include "ui/main/frmNETGW_DNM.h"
#include "ui/settings/GatewayPicture.h"

#include "platform/widgets/Placement.h"
#include <algorithm>

#include <QCloseEvent>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>
#include <QVBoxLayout>

namespace {

constexpr int MaxByteValue = 255;
constexpr int MaxTimeoutMs = 5000;
// The bar's value is half the box's value, e.g. a 5000 ms time-out sits at 2500; a bar value above
// 2500 gives a text over 5000, which TxtTimeout_Change turns back into 5000.
constexpr int TimeoutScrollMax = 32767; // holds half the time-out

// Selects the item of a code list (item index = code). A code without an
// item of its own gets one, so the list never shows another value than the
// stored one; "Set" then sends the code as it is.
void SelectCode(QComboBox *list, int code, int itemCount) {
    // Drops the extra item an earlier call may have added for another port, so at most one item
    // past itemCount exists.
    while (list->count() > itemCount)
        list->removeItem(list->count() - 1);
    if (code < itemCount) {
        list->setCurrentIndex(code);
        return;
    }
    // The added item carries the code as its data, e.g. itemCount 3 and code 7 give an item at
    // index 3 with data 7, which CodeOf then reads back as 7.
    list->addItem(UnknownItem(code), code);
    list->setCurrentIndex(itemCount);
}

// A stored time-out as the box holds it: its rules first (at most 5000),
// then the text, so a value too long for the box is never cut to another.
QString TimeoutText(int32_t timeout) {
    // For example 70000 becomes "5000" instead of a four-character box cutting "70000" to "7000";
    // a negative value becomes "0".
    return QString::number(std::clamp(timeout, 0, MaxTimeoutMs));
}

int CodeOf(const QComboBox *list) {
    // Reads the item's data, not its index or text, so it only works on lists whose items were
    // added with their code as data.
    return list->currentData().toInt();
}

// A number box with its vertical scroll bar beside it; the up arrow counts up.
QScrollBar *AddScroll(QGridLayout *grid, int row, QLineEdit *box, int maximum, const QString &name,
                      QLabel *unit = nullptr) {
    // The bar is a sibling of the box in the same parent, and the box's grid column is taken by
    // the pair layout built below.
    auto *bar = new QScrollBar(Qt::Vertical, box->parentWidget());
    bar->setObjectName(name);
    bar->setAccessibleName(name);
    bar->setRange(0, maximum);
    bar->setSingleStep(1);
    bar->setPageStep(1);
    // With the inverted appearance the minimum sits at the bottom of a vertical bar, so dragging
    // the slider up raises the value.
    bar->setInvertedAppearance(true);
    // The arrows, keys and wheel step the other way round: up counts up, as
    // in a spin box. The step is already in the slider position, not yet
    // in the value.
    QObject::connect(bar, &QAbstractSlider::actionTriggered, bar, [bar](int action) {
        switch (action) {
        case QAbstractSlider::SliderSingleStepAdd:
        case QAbstractSlider::SliderSingleStepSub:
        case QAbstractSlider::SliderPageStepAdd:
        case QAbstractSlider::SliderPageStepSub:
            // Mirrors the pending step around the current value: value 10 with a step that moved
            // the position to 9 ends at 2*10-9 = 11.
            bar->setSliderPosition(2 * bar->value() - bar->sliderPosition());
            break;
        default:
            break;
        }
    });
    // Matches the bar to the box's height so the pair lines up in the grid row.
    bar->setFixedHeight(box->sizeHint().height());
    auto *pair = new QHBoxLayout;
    pair->setSpacing(0);
    pair->addWidget(box);
    pair->addWidget(bar);
    if (unit) {
        pair->addSpacing(6);
        pair->addWidget(unit);
    }
    pair->addStretch();
    grid->addLayout(pair, row, 1);
    return bar;
}

} // namespace

frmMasterSetting::frmMasterSetting(QWidget *mainWindow)
    : QWidget(mainWindow, Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint) {
    setObjectName("frmMasterSetting");
    setWindowTitle("NETGW Configuration");
    setAttribute(Qt::WA_DeleteOnClose);

    // The gateway and what its ports do.
    Label1 = new QLabel("GX-4120 ()", this);
    Label1->setObjectName("Label1");
    QFont titleFont = Label1->font();
    titleFont.setBold(true);
    titleFont.setPointSizeF(titleFont.pointSizeF() * 1.2);
    Label1->setFont(titleFont);
    auto *netIdCaption = new QLabel("NetID: ", this);
    netIdCaption->setObjectName("Label2");
    LblNetID = new QLabel(this);
    LblNetID->setObjectName("LblNetID");
    Picture1 = new GatewayPicture(this);
    for (int i = 0; i < 2; ++i) {
        // The port labels are children of the picture, placed by the rectangles it reports rather
        // than by a layout, so they sit at the ends of its drawn cables.
        LblMBID[i] = new QLabel(QString("ModBus ID(xx ~ xx) ==> COM%1").arg(i + 1), Picture1);
        LblMBID[i]->setObjectName(QString("LblMBID_%1").arg(i));
        LblMBID[i]->setGeometry(Picture1->PortLabelRect(i));
        LblMBID[i]->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    }
    auto *netIdRow = new QHBoxLayout;
    netIdRow->addWidget(netIdCaption);
    netIdRow->addWidget(LblNetID);
    netIdRow->addStretch();
    auto *left = new QVBoxLayout;
    left->addWidget(Label1);
    left->addLayout(netIdRow);
    left->addStretch();
    left->addWidget(Picture1);
    left->addStretch();

    // System Setting.
    auto *system = new QGroupBox("System Setting", this);
    system->setObjectName("Frame1");
    auto *sg = new QGridLayout(system);
    // Adds only the caption to column 0; the box reaches column 1 through AddScroll, which must be
    // called with the same grid and row.
    auto addBox = [](QGridLayout *grid, int row, const QString &caption, const char *name,
                     int maxLength) {
        QWidget *parent = grid->parentWidget();
        auto *label = new QLabel(caption, parent);
        auto *box = new QLineEdit(parent);
        box->setObjectName(name);
        box->setMaxLength(maxLength);
        // Fixed width for five digits plus margin, wide enough for the longest box value, "5000".
        box->setFixedWidth(box->fontMetrics().horizontalAdvance("00000") + 12);
        label->setBuddy(box);
        grid->addWidget(label, row, 0);
        KeyFilter::Digits(box);
        return box;
    };
    TxtNetID = addBox(sg, 0, "Net ID", "TxtNetID", 3);
    VScrollNetID = AddScroll(sg, 0, TxtNetID, MaxByteValue, "VScrollNetID");
    TxtStations = addBox(sg, 1, "Stations per Com Port", "TxtStations", 3);
    VScrollStations = AddScroll(sg, 1, TxtStations, MaxByteValue, "VScrollStations");
    BtnSetSystem = new QPushButton("Set", system);
    BtnSetSystem->setObjectName("BtnSetSystem");
    BtnSetSystem->setAccessibleName("Set system settings");
    sg->addWidget(BtnSetSystem, 2, 1, Qt::AlignRight);

    // Com Port Setting.
    auto *com = new QGroupBox("Com Port Setting", this);
    com->setObjectName("Frame2");
    auto *cg = new QGridLayout(com);
    Combo2 = new QComboBox(com);
    Combo2->setObjectName("Combo2");
    Combo2->setAccessibleName("COM port");
    Combo2->addItems({"COM1", "COM2"});
    cg->addWidget(Combo2, 0, 0, 1, 2);
    // The captions follow the enum order, so Combo1[i] and its caption share one index.
    static const char *const captions[ListCount] = {"Enable Mode", "Baudrate", "Data Bit",
                                                    "Parity Bit", "Stop Bit"};
    for (int i = 0; i < ListCount; ++i) {
        auto *label = new QLabel(captions[i], com);
        Combo1[i] = new QComboBox(com);
        Combo1[i]->setObjectName(QString("Combo1_%1").arg(i));
        label->setBuddy(Combo1[i]);
        cg->addWidget(label, i + 1, 0);
        cg->addWidget(Combo1[i], i + 1, 1);
    }
    // Enable modes and parities store their code as item data for CodeOf and SelectCode, while
    // baud rates, data bits and stop bits are read back as numbers from their text.
    const QStringList modes = EnableModeItems();
    for (int code = 0; code < modes.size(); ++code)
        Combo1[EnableModeList]->addItem(modes[code], code);
    for (uint32_t rate : BaudRateItems())
        Combo1[BaudRateList]->addItem(QString::number(rate));
    Combo1[DataBitList]->addItems({"7", "8"});
    const QStringList parities = ParityItems();
    for (int code = 0; code < parities.size(); ++code)
        Combo1[ParityList]->addItem(parities[code], code);
    Combo1[StopBitList]->addItem("1");
    TxtTimeout = addBox(cg, ListCount + 1, "Modbus Timeout", "TxtTimeout", 4);
    // Only a placeholder until a port is loaded: selecting COM2 in Form_Load replaces it with the
    // stored time-out.
    TxtTimeout->setText("200");
    auto *unit = new QLabel("ms", com);
    unit->setObjectName("Label3");
    VScrollTimeout =
        AddScroll(cg, ListCount + 1, TxtTimeout, TimeoutScrollMax, "VScrollTimeout", unit);
    BtnSetCom = new QPushButton("Set", com);
    BtnSetCom->setObjectName("BtnSetCom");
    BtnSetCom->setAccessibleName("Set COM port settings");
    cg->addWidget(BtnSetCom, ListCount + 2, 1, Qt::AlignRight);

    auto *right = new QVBoxLayout;
    right->addWidget(system);
    right->addWidget(com);
    right->addStretch();
    auto *layout = new QHBoxLayout(this);
    layout->addLayout(left);
    layout->addLayout(right);

    connect(BtnSetSystem, &QPushButton::clicked, this, &frmMasterSetting::BtnSetSystem_Click);
    connect(BtnSetCom, &QPushButton::clicked, this, &frmMasterSetting::BtnSetCom_Click);
    connect(Combo2, &QComboBox::currentIndexChanged, this, &frmMasterSetting::Combo2_Click);
    connect(Combo1[EnableModeList], &QComboBox::currentIndexChanged, this,
            &frmMasterSetting::Combo1_Click);
    connect(TxtNetID, &QLineEdit::textChanged, this, &frmMasterSetting::TxtNetID_Change);
    connect(TxtStations, &QLineEdit::textChanged, this, &frmMasterSetting::TxtStations_Change);
    connect(TxtTimeout, &QLineEdit::textChanged, this, &frmMasterSetting::TxtTimeout_Change);
    connect(VScrollNetID, &QScrollBar::valueChanged, this, &frmMasterSetting::VScrollNetID_Change);
    connect(VScrollStations, &QScrollBar::valueChanged, this,
            &frmMasterSetting::VScrollStations_Change);
    connect(VScrollTimeout, &QScrollBar::valueChanged, this,
            &frmMasterSetting::VScrollTimeout_Change);
}

void frmMasterSetting::showEvent(QShowEvent *event) {
    QWidget::showEvent(event);
    if (!loaded) {
        loaded = true;
        Form_Load();
    }
}

void frmMasterSetting::Form_Load() {
    // The poller rests while the gateway's settings are being changed: a new
    // NetId must not meet a poll read addressed with the old one.
    frmNETGW_DNM::PausePoller();

    // The list starts on COM1, so this change fires Combo2_Click, which loads COM2's setting into
    // the lists and the time-out box.
    Combo2->setCurrentIndex(1); // shows COM2
    Label1->setText("GX-4120 (" + Project.GatewayAddress.trimmed() + ")");
    LblNetID->setText(QString::number(Project.NetId));
    TxtNetID->setText(QString::number(Project.NetId));
    TxtStations->setText(QString::number(Project.StationPerComPort));
    VScrollNetID->setValue(TxtNetID->text().toInt());
    VScrollStations->setValue(TxtStations->text().toInt());
    // Puts the bar at half the box's value, the scale the time-out bar uses.
    VScrollTimeout->setValue(TxtTimeout->text().toInt() / 2);
    WritePortLabels(false);
    // Offline the settings can be viewed but not sent.
    BtnSetSystem->setEnabled(!Diagram.OfflineMode);
    BtnSetCom->setEnabled(!Diagram.OfflineMode);

    FixSizeAndCentre(this);
}

void frmMasterSetting::WritePortLabels(bool afterSet) {
    // Both port labels are rebuilt from the model; the moment and the label's current text are
    // passed on to PortLabel.
    const auto moment = afterSet ? PortLabelMoment::AfterSet : PortLabelMoment::Shown;
    for (int port = 1; port <= 2; ++port) {
        QLabel *label = LblMBID[port - 1];
        label->setText(
            PortLabel(port, Project.ComPorts, Project.StationPerComPort, moment, label->text()));
    }
}

void frmMasterSetting::GetComSetting(int port) {
    // Any other port number leaves the frame unchanged.
    if (port != 1 && port != 2) return;
    const ComPortSetting &c = Project.ComPorts[port - 1];
    SelectCode(Combo1[EnableModeList], c.EnableMode, int(EnableModeItems().size()));
    // The same item as before sends no change of selection.
    Combo1_Click(Combo1[EnableModeList]->currentIndex());
    QLabel *label = LblMBID[port - 1];
    label->setText(PortLabel(port, Project.ComPorts, Project.StationPerComPort,
                             PortLabelMoment::Shown, label->text()));
    // A stored rate that is not in the list gives -1 here and shows the list's first item.
    const int baud = int(BaudRateItems().indexOf(uint32_t(c.BaudRate.Whole())));
    Combo1[BaudRateList]->setCurrentIndex(baud < 0 ? 0 : baud);
    TxtTimeout->setText(TimeoutText(c.Timeout));
    // Any data bit count other than 7 shows as "8".
    Combo1[DataBitList]->setCurrentIndex(c.DataBit == 7 ? 0 : 1);
    SelectCode(Combo1[ParityList], c.ParityBit, int(ParityItems().size()));
    // The list has a single stop bit item.
    Combo1[StopBitList]->setCurrentIndex(0);
}

void frmMasterSetting::Combo2_Click() {
    // Combo2's index 0 or 1 becomes port 1 or 2.
    GetComSetting(Combo2->currentIndex() + 1);
}

void frmMasterSetting::Combo1_Click(int) {
    // Only a port that passes Modbus requests on waits for its stations.
    const bool gateway = CodeOf(Combo1[EnableModeList]) == ModeModbusRtu;
    // The box and its bar are switched together, so the bar cannot change a time-out whose box is
    // disabled.
    TxtTimeout->setEnabled(gateway);
    VScrollTimeout->setEnabled(gateway);
}

void frmMasterSetting::TxtNetID_Change() {
    // An emptied box takes the stored value back; that setText calls this method again, which then
    // moves the bar.
    if (TxtNetID->text().isEmpty()) {
        TxtNetID->setText(QString::number(Project.NetId));
        return;
    }
    // An over-range entry is replaced by 255; the nested call that follows updates the bar. A bar
    // already at the same value emits nothing, which ends the round trip between box and bar.
    if (TxtNetID->text().toInt() > MaxByteValue) {
        TxtNetID->setText(QString::number(MaxByteValue));
        return;
    }
    VScrollNetID->setValue(TxtNetID->text().toInt());
}

void frmMasterSetting::TxtStations_Change() {
    if (TxtStations->text().isEmpty()) {
        TxtStations->setText(QString::number(Project.StationPerComPort));
        return;
    }
    if (TxtStations->text().toInt() > MaxByteValue) {
        TxtStations->setText(QString::number(MaxByteValue));
        return;
    }
    VScrollStations->setValue(TxtStations->text().toInt());
}

void frmMasterSetting::TxtTimeout_Change() {
    if (TxtTimeout->text().isEmpty()) {
        // Combo2's index picks the port whose stored time-out refills the box: index 1 is COM2,
        // anything else COM1.
        const int port = Combo2->currentIndex() == 1 ? 1 : 0;
        TxtTimeout->setText(TimeoutText(Project.ComPorts[port].Timeout));
        return;
    }
    if (TxtTimeout->text().toInt() > MaxTimeoutMs) {
        TxtTimeout->setText(QString::number(MaxTimeoutMs));
        return;
    }
    // Integer halving: 201 ms puts the bar at 100, the same place as 200 ms.
    VScrollTimeout->setValue(TxtTimeout->text().toInt() / 2);
}

void frmMasterSetting::VScrollNetID_Change(int value) {
    TxtNetID->setText(QString::number(value));
}

void frmMasterSetting::VScrollStations_Change(int value) {
    TxtStations->setText(QString::number(value));
}

void frmMasterSetting::VScrollTimeout_Change(int value) {
    // Doubling gives only even time-outs from the bar, e.g. value 150 gives "300".
    TxtTimeout->setText(QString::number(2 * value));
}

void frmMasterSetting::SetSending(bool on) {
    sending = on;
    // Both groups' buttons are locked during either request, so only one request waits at a time;
    // offline they stay off.
    BtnSetSystem->setEnabled(!on && !Diagram.OfflineMode);
    BtnSetCom->setEnabled(!on && !Diagram.OfflineMode);
}

bool frmMasterSetting::Acknowledged(const QPointer<frmMasterSetting> &self, RequestResult r) {
    // The buttons come back before anything else, but only while the window still exists.
    if (self) self->SetSending(false);
    // A disconnect after the acknowledgement has reset the model: nothing
    // to store there.
    if (r == RequestResult::Replied) return !HandlerStack::IsGone(self);
    // Without an answer the gateway may or may not have taken the setting:
    // the user must know. A disconnect during the wait has told them already.
    if ((self && self->isVisible()) || r != RequestResult::Closed) {
        if (r == RequestResult::NotConnected)
            ReportLinkDown();
        else
            ReportNoAcknowledgement();
    }
    return false;
}

void frmMasterSetting::BtnSetSystem_Click() {
    if (sending || Diagram.OfflineMode) return;
    if (!TheLink().IsConnected()) {
        ReportLinkDown();
        return;
    }
    // Clamped to a byte, so the frame and the model get the same value the boxes show, within 0 to
    // 255.
    const auto netId = uint8_t(std::clamp(TxtNetID->text().toInt(), 0, MaxByteValue));
    const auto stations = uint8_t(std::clamp(TxtStations->text().toInt(), 0, MaxByteValue));
    QPointer<frmMasterSetting> self(this);
    SetSending(true);
    const RequestResult r =
        SendAndWait(Frames::WriteSystemSettings(netId, stations), WaitSystemSettingsAck);
    if (!Acknowledged(self, r)) return;
    // The model is updated even if the window closed during the wait, as long as Acknowledged saw
    // a reply.
    Project.NetId = netId;
    Project.StationPerComPort = stations;
    // From here on only widgets change, so they are touched only while the window still exists.
    if (!self) return;
    LblNetID->setText(QString::number(netId));
    // Only ports in Modbus RTU mode show a station range, so only those labels follow the new
    // station count.
    for (int port = 1; port <= 2; ++port) {
        if (Project.ComPorts[port - 1].EnableMode != ModeModbusRtu) continue;
        QLabel *label = LblMBID[port - 1];
        label->setText(
            PortLabel(port, Project.ComPorts, stations, PortLabelMoment::Shown, label->text()));
    }
}

void frmMasterSetting::BtnSetCom_Click() {
    if (sending || Diagram.OfflineMode) return;
    if (!TheLink().IsConnected()) {
        ReportLinkDown();
        return;
    }
    // What the lists and the box show now is what is sent and, once the
    // gateway has acknowledged it, stored; the window may be closed under
    // the wait by a disconnect.
    const int port = Combo2->currentIndex() + 1;
    // Built from the widgets before the wait, so the stored setting is exactly what was sent.
    ComPortSetting shown;
    shown.BaudRate = Fixed4::FromWhole(Combo1[BaudRateList]->currentText().toUInt());
    shown.DataBit = uint8_t(Combo1[DataBitList]->currentText().toUInt());
    shown.ParityBit = uint8_t(CodeOf(Combo1[ParityList]));
    shown.StopBit = uint8_t(Combo1[StopBitList]->currentText().toUInt());
    shown.EnableMode = uint8_t(CodeOf(Combo1[EnableModeList]));
    // Clamped like the box's own limit, e.g. a value over 5000 ms is sent and stored as 5000.
    shown.Timeout = std::clamp(TxtTimeout->text().toInt(), 0, MaxTimeoutMs);
    QPointer<frmMasterSetting> self(this);
    SetSending(true);
    const RequestResult r =
        SendAndWait(Frames::WriteComPortSetting(uint8_t(port), uint32_t(shown.BaudRate.Whole()),
                                                shown.DataBit, shown.ParityBit, shown.StopBit,
                                                shown.EnableMode, uint32_t(shown.Timeout)),
                    WaitComPortSettingAck);
    if (!Acknowledged(self, r)) return;
    // The whole port setting is replaced, including the stop bit and data bit read from the lists.
    Project.ComPorts[port - 1] = shown;
    if (self) WritePortLabels(true);
}

void frmMasterSetting::closeEvent(QCloseEvent *event) {
    // The user waits for the gateway's answer; the program's own close (a
    // disconnect) ends the dialog at once.
    if (sending && event->spontaneous()) {
        // An ignored close returns before the poller is resumed, so it stays paused while the
        // dialog stays open.
        event->ignore();
        return;
    }
    QWidget::closeEvent(event);
    // Balances the pause done in Form_Load when the dialog first showed.
    frmNETGW_DNM::ResumePoller();
}
