/*
 * Builds the About window in code: a painted emblem, the program's title and version, and six
 * read-only boxes for the gateway's firmware and library versions above one OK button. The boxes
 * are filled once, on the first show, from the project configuration. They stay empty unless the
 * diagram is in online or offline mode. The window deletes itself when closed.
 */
#include "ui/main/frmAbout.h"

#include "model/GatewayTexts.h"
#include "model/ProjectConfig.h"

#include "ProgramVersion.h"
#include "platform/widgets/Placement.h"
#include <QFrame>
#include <QGridLayout>
#include <QGroupBox>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QScreen>
#include <QVBoxLayout>

namespace {

// The program's emblem: the gateway between its Ethernet side above and
// the DeviceNet trunk with its drops below.
class AboutPicture : public QWidget {
public:
    explicit AboutPicture(QWidget *parent) : QWidget(parent) {
        setObjectName("Picture1");
        setAccessibleName("GX-4120 gateway between Modbus/TCP and DeviceNet");
        // The fixed 72 × 88 matches paintEvent's unscaled coordinates, which reach x 66 and y 85.
        setFixedSize(72, 88);
    }

protected:
    void paintEvent(QPaintEvent *) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const QColor body(40, 78, 140), light(225, 233, 245), bus(60, 140, 70);

        // Ethernet cable into the top.
        p.setPen(QPen(QColor(90, 90, 90), 3));
        p.drawLine(36, 2, 36, 18);
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(90, 90, 90));
        p.drawRect(30, 14, 12, 6);

        // The gateway.
        QPainterPath box;
        box.addRoundedRect(QRectF(10, 20, 52, 36), 5, 5);
        p.setBrush(body);
        p.drawPath(box);
        p.setBrush(light);
        p.drawRect(QRectF(16, 26, 40, 10));
        p.setBrush(QColor(70, 200, 90));
        p.drawEllipse(QPointF(20, 46), 3, 3);
        p.setBrush(QColor(250, 190, 40));
        p.drawEllipse(QPointF(29, 46), 3, 3);
        p.setPen(body.darker(150));
        QFont f = font();
        f.setPixelSize(7);
        f.setBold(true);
        p.setFont(f);
        p.drawText(QRectF(16, 26, 40, 10), Qt::AlignCenter, "GX-4120");

        // DeviceNet trunk with three drops.
        p.setPen(QPen(bus, 3, Qt::SolidLine, Qt::RoundCap));
        p.drawLine(36, 56, 36, 68);
        p.drawLine(6, 68, 66, 68);
        p.setPen(Qt::NoPen);
        p.setBrush(bus.lighter(130));
        // Three drops at x 12, 36 and 60: each is a 2-pixel stub from the trunk at y 68 down to y
        // 76 and a 12 × 9 box below it, ending at y 85.
        for (int x : {12, 36, 60}) {
            p.drawRect(x - 1, 68, 2, 8);
            p.drawRoundedRect(QRectF(x - 6, 76, 12, 9), 2, 2);
        }
    }
};

} // namespace

frmAbout::frmAbout(QWidget *mainWindow)
    : QWidget(mainWindow, Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint) {
    setObjectName("frmAbout");
    setWindowTitle("About");
    setAttribute(Qt::WA_DeleteOnClose);

    auto *picture = new AboutPicture(this);
    auto *title = new QLabel("GX-4120 Utility", this);
    title->setObjectName("LblTitle");
    QFont big = title->font();
    // The title's font is 1.5 times its default point size, in bold.
    big.setPointSizeF(big.pointSizeF() * 1.5);
    big.setBold(true);
    title->setFont(big);
    auto *subtitle = new QLabel("ModBus TCP/DeviceNet Gateway", this);
    subtitle->setObjectName("LblSubtitle");
    auto *versionCaption = new QLabel("Version:", this);
    versionCaption->setObjectName("LblVersionCaption");
    LblVersion = new QLabel(ProgramVersion(), this);
    LblVersion->setObjectName("LblVersion");
    versionCaption->setBuddy(LblVersion);

    auto *head = new QGridLayout;
    // The emblem spans rows 0 to 2 of column 0. Column 2 stretches, so the version text takes the
    // spare width.
    head->addWidget(picture, 0, 0, 3, 1, Qt::AlignTop);
    head->addWidget(title, 0, 1, 1, 2);
    head->addWidget(subtitle, 1, 1, 1, 2);
    head->addWidget(versionCaption, 2, 1);
    head->addWidget(LblVersion, 2, 2);
    head->setColumnStretch(2, 1);
    head->setHorizontalSpacing(12);

    auto *frame = new QGroupBox("Library Version", this);
    frame->setObjectName("Frame1");
    auto *grid = new QGridLayout(frame);
    // One caption per box, in the order in which Form_Load fills Text1: firmware at 0, then the
    // five library versions.
    static const char *const captions[VersionFields] = {
        "GX-4120 firmware:", "Modbus Lib: ",  "TinyRT5:",
        "TunCom Lib:",       "TCPIP_DM Lib:", "CPU52EL Lib:"};
    int row = 0;
    for (int i = 0; i < VersionFields; ++i) {
        auto *label = new QLabel(captions[i], frame);
        label->setObjectName(QString("Label%1").arg(i + 1));
        Text1[i] = new QLineEdit(frame);
        Text1[i]->setObjectName(QString("Text1_%1").arg(i));
        Text1[i]->setReadOnly(true);
        Text1[i]->setAccessibleName(captions[i]);
        label->setBuddy(Text1[i]);
        grid->addWidget(label, row, 0);
        grid->addWidget(Text1[i], row, 1);
        ++row;
        // A separator follows the second box, so the grid row runs one ahead of i afterwards:
        // boxes 0 and 1 sit in rows 0 and 1, the line in row 2, and boxes 2 to 5 in rows 3 to 6.
        if (i == 1) {
            auto *line = new QFrame(frame);
            line->setObjectName("Line1");
            line->setFrameShape(QFrame::HLine);
            line->setFrameShadow(QFrame::Sunken);
            grid->addWidget(line, row++, 0, 1, 2);
        }
    }
    grid->setColumnMinimumWidth(1, 220);

    Command1 = new QPushButton("OK", this);
    Command1->setObjectName("Command1");
    Command1->setDefault(true);
    Command1->setAutoDefault(true);
    connect(Command1, &QPushButton::clicked, this, &frmAbout::Command1_Click);

    auto *layout = new QVBoxLayout(this);
    layout->addLayout(head);
    layout->addWidget(frame);
    layout->addWidget(Command1, 0, Qt::AlignRight);
}

QString frmAbout::ProgramVersion() {
    return QStringLiteral("v") + ::ProgramVersion();
}

void frmAbout::showEvent(QShowEvent *event) {
    QWidget::showEvent(event);
    // The loaded flag makes Form_Load run at the first show only, not each time the window is
    // shown again.
    if (!loaded) {
        loaded = true;
        Form_Load();
    }
}

void frmAbout::Form_Load() {
    FixSizeAndCentre(this);
    Command1->setFocus();
    // Only a configuration read from a gateway or a file has versions.
    if (!Diagram.OnlineMode && !Diagram.OfflineMode) return;
    // Only the firmware text is converted through DnmVersionText; the library versions are shown
    // as stored.
    Text1[0]->setText(DnmVersionText(Project.DnmVersion));
    Text1[1]->setText(Project.ModbusVersion);
    Text1[2]->setText(Project.OsVersion);
    Text1[3]->setText(Project.TunComLibVersion);
    Text1[4]->setText(Project.TcpipLibVersion);
    Text1[5]->setText(Project.Cpu52elLibVersion);
}

void frmAbout::Command1_Click() {
    // With WA_DeleteOnClose set in the constructor, closing also deletes the window.
    close();
}
