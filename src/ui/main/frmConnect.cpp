#include "ui/main/frmConnect.h"

#include "link/GatewayLink.h"
#include "link/VersionLink.h"
#include "model/ProjectConfig.h"
#include "platform/Clock.h"
#include "platform/HandlerStack.h"
#include "platform/Prompt.h"
#include "platform/widgets/KeyFilter.h"

#include "platform/widgets/Placement.h"
#include <QAction>
#include <QCloseEvent>
#include <QGridLayout>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QScreen>

frmConnect::frmConnect(QWidget *mainWindow)
    : QWidget(mainWindow, Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint), mainWindow(mainWindow) {
    setObjectName("frmConnect");
    setWindowTitle("Connect...");
    setAttribute(Qt::WA_DeleteOnClose);

    auto *grid = new QGridLayout(this);
    auto addRow = [&](int row, const char *labelName, const QString &caption, const char *editName,
                      const QString &text) {
        auto *label = new QLabel(caption, this);
        label->setObjectName(labelName);
        auto *edit = new QLineEdit(text, this);
        edit->setObjectName(editName);
        label->setBuddy(edit);
        grid->addWidget(label, row, 0);
        grid->addWidget(edit, row, 1);
        return edit;
    };
    Text1 = addRow(0, "Label1", "&IP", "Text1", DefaultAddress);
    Text1->setMaxLength(15);
    Text2 = addRow(1, "Label2", "&Port", "Text2", "502");
    Text2->setReadOnly(true);
    Text2->setFocusPolicy(Qt::NoFocus);
    Text3 = addRow(2, "Label3", "&Timeout", "Text3", "5000");
    Text3->setMaxLength(6);
    auto *unit = new QLabel("ms", this);
    unit->setObjectName("Label4");
    grid->addWidget(unit, 2, 2);

    Command1 = new QPushButton("&Connect", this);
    Command1->setObjectName("Command1");
    Command1->setDefault(true);
    grid->addWidget(Command1, 3, 1, 1, 2, Qt::AlignRight);
    connect(Command1, &QPushButton::clicked, this, &frmConnect::Command1_Click);
    // Enter in a box starts the connection like the button.
    connect(Text1, &QLineEdit::returnPressed, Command1, &QPushButton::click);
    connect(Text3, &QLineEdit::returnPressed, Command1, &QPushButton::click);

    KeyFilter::Digits(Text1, ".");
    KeyFilter::Digits(Text3);
    setMinimumWidth(300);
}

void frmConnect::showEvent(QShowEvent *event) {
    QWidget::showEvent(event);
    if (!loaded) {
        loaded = true;
        Form_Load();
    }
}

void frmConnect::closeEvent(QCloseEvent *event) {
    QWidget::closeEvent(event);
    if (event->isAccepted()) emit Closing();
}

void frmConnect::Form_Load() {
    FixSizeAndCentre(this);
    Text1->setFocus();
    Text1->selectAll();
}

void frmConnect::SetMenuEnabled(const char *name, bool on) {
    if (!mainWindow) return;
    if (auto *a = mainWindow->findChild<QAction *>(name)) a->setEnabled(on);
}

void frmConnect::Command1_Click() {
    SetMenuEnabled("Menu_Connect", false);
    Command1->setEnabled(false);
    VersionLink &versions = TheVersionLink();
    GatewayLink &gateway = TheLink();
    versions.VersionsRead = false;

    const QString host = Text1->text().trimmed();
    bool ok = false;
    const int timeout = Text3->text().toInt(&ok);
    if (!ok || timeout <= 0 || host.isEmpty()) {
        Fail();
        return;
    }

    // The waits run window events; a disconnect may close this dialog
    // meanwhile, and a later connection may be under way when they end.
    QPointer<frmConnect> self(this);
    versions.ConnectTo(host);
    const bool versionsOk =
        WaitUntil([&] { return versions.IsConnected() && versions.VersionsRead; }, timeout);
    if (HandlerStack::IsGone(self)) return;
    if (!versionsOk) {
        Fail();
        return;
    }
    versions.Close();
    Project.GatewayAddress = host;
    gateway.Connect(host);
    // The upload runs inside this wait, started by the link's connected event.
    WaitUntil([&] { return gateway.IsConnected(); }, timeout);
    if (HandlerStack::IsGone(self)) return;
    if (gateway.IsConnected()) {
        close();
        return;
    }
    Fail();
}

void frmConnect::Fail() {
    UserPrompt().MsgBox("Fail to connect with GX-4120!!!", "Error", MsgIcon::None, MsgButtons::Ok);
    SetMenuEnabled("Menu_Connect", true);
    SetMenuEnabled("Menu_DisConnect", false);
    SetMenuEnabled("Menu_ResetSystem", false);
    Command1->setEnabled(true);
    TheLink().Close();
    TheVersionLink().Close();
}
