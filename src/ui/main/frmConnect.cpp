/*
 * Runs the Connect dialog: the user gives an IPv4 address and a time-out, and Command1_Click makes
 * the attempt inside the click handler. It first opens the version link and waits for the version
 * texts. It then closes that link and opens the gateway link, waiting while the configuration is
 * read. The flags attempting and cancelled and the failure text are shared by the click handler,
 * Cancel, closeEvent and the error handlers connected for the attempt. EndAttempt and Fail restore
 * the menus and buttons afterwards. The dialog deletes itself on close and then emits Closing.
 */
#include "ui/main/frmConnect.h"

#include "fleet/Address.h"
#include "link/GatewayLink.h"
#include "link/VersionLink.h"
#include "model/ProjectConfig.h"
#include "platform/Clock.h"
#include "platform/HandlerStack.h"
#include "platform/Prompt.h"
#include "platform/UserPrefs.h"
#include "platform/widgets/KeyFilter.h"

#include "platform/widgets/Placement.h"
#include <QAction>
#include <QCloseEvent>
#include <QGridLayout>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QProgressBar>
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
    // The box starts with the last address saved after a successful connection, else
    // DefaultAddress. 15 characters fit the longest dotted address, 255.255.255.255.
    Text1 = addRow(0, "Label1", "&IP", "Text1",
                   UserPref(QLatin1String(LastAddressKey), QLatin1String(DefaultAddress)));
    Text1->setMaxLength(15);
    // The port is always 502, shown read-only and skipped by the focus chain.
    Text2 = addRow(1, "Label2", "&Port", "Text2", "502");
    Text2->setReadOnly(true);
    Text2->setFocusPolicy(Qt::NoFocus);
    // The default time-out is 5000 ms; six digits allow up to 999999 ms.
    Text3 = addRow(2, "Label3", "&Timeout", "Text3", "5000");
    Text3->setMaxLength(6);
    auto *unit = new QLabel("ms", this);
    unit->setObjectName("Label4");
    grid->addWidget(unit, 2, 2);

    LblBusy = new QLabel(this);
    LblBusy->setObjectName("LblBusy");
    LblBusy->setWordWrap(true);
    grid->addWidget(LblBusy, 3, 0, 1, 3);
    BusyBar = new QProgressBar(this);
    BusyBar->setObjectName("BusyBar");
    BusyBar->setAccessibleName("Connecting");
    BusyBar->setRange(0, 0); // moving, with no end known
    BusyBar->setTextVisible(false);
    grid->addWidget(BusyBar, 4, 0, 1, 3);
    LblBusy->hide();
    BusyBar->hide();

    Command1 = new QPushButton("&Connect", this);
    Command1->setObjectName("Command1");
    Command1->setDefault(true);
    Command2 = new QPushButton("Cancel", this);
    Command2->setObjectName("Command2");
    Command2->setAutoDefault(false);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(Command1);
    buttons->addWidget(Command2);
    grid->addLayout(buttons, 5, 0, 1, 3);
    connect(Command1, &QPushButton::clicked, this, &frmConnect::Command1_Click);
    connect(Command2, &QPushButton::clicked, this, &frmConnect::Command2_Click);
    // Esc is Cancel wherever the focus is; as a shortcut it comes before the
    // digit boxes, which refuse every other key that types nothing they take.
    auto *escape = new QAction(this);
    escape->setShortcut(Qt::Key_Escape);
    escape->setShortcutContext(Qt::WidgetWithChildrenShortcut);
    addAction(escape);
    connect(escape, &QAction::triggered, this, &frmConnect::Command2_Click);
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
    // Closed while connecting: the attempt ends with the dialog, as Cancel
    // would end it. Once the configuration is being read, that read ends it.
    if (attempting && !TheLink().IsConnected()) {
        cancelled = true;
        TheVersionLink().Close();
        TheLink().Close();
        SetMenuEnabled("Menu_Connect", true);
        SetMenuEnabled("Menu_DisConnect", false);
        SetMenuEnabled("Menu_ResetSystem", false);
    }
    QWidget::closeEvent(event);
    // Closing is emitted only when the close was accepted, after the base handling.
    if (event->isAccepted()) emit Closing();
}

void frmConnect::Form_Load() {
    FixSizeAndCentre(this);
    Text1->setFocus();
    Text1->selectAll();
}

void frmConnect::SetMenuEnabled(const char *name, bool on) {
    // Menu actions are found by object name among the main window's children; with no main window
    // or no such action, nothing happens.
    if (!mainWindow) return;
    if (auto *a = mainWindow->findChild<QAction *>(name)) a->setEnabled(on);
}

void frmConnect::SetAddress(const QString &address) {
    // Blank text, or any call while an attempt runs, leaves the box alone, so the host shown
    // cannot change mid-attempt.
    if (address.trimmed().isEmpty() || attempting) return;
    Text1->setText(address.trimmed());
    Text1->selectAll();
}

// Empty text is the idle state: label and bar hidden, boxes enabled, normal cursor. Any other text
// shows both and locks the boxes.
void frmConnect::SetBusy(const QString &text) {
    LblBusy->setText(text);
    LblBusy->setVisible(!text.isEmpty());
    BusyBar->setVisible(!text.isEmpty());
    Text1->setEnabled(text.isEmpty());
    Text3->setEnabled(text.isEmpty());
    if (text.isEmpty())
        unsetCursor();
    else
        setCursor(Qt::BusyCursor);
}

void frmConnect::Command2_Click() {
    // When idle, Cancel just closes. During an attempt it sets cancelled and closes both links,
    // which makes ended() true, so the running wait stops and the click handler finishes through
    // EndAttempt.
    if (!attempting) {
        close();
        return;
    }
    // Once the gateway link is up the configuration is being read, inside
    // that link's own event: the attempt ends as that read ends.
    if (TheLink().IsConnected()) return;
    cancelled = true;
    TheVersionLink().Close();
    TheLink().Close();
}

void frmConnect::Command1_Click() {
    // The waits below run window events, so a second click or Enter can arrive mid-attempt; this
    // returns for it.
    if (attempting) return;
    SetMenuEnabled("Menu_Connect", false);
    Command1->setEnabled(false);
    VersionLink &versions = TheVersionLink();
    GatewayLink &gateway = TheLink();
    // Cleared so that a previous attempt's read cannot satisfy the first wait at once.
    versions.VersionsRead = false;

    const QString host = Text1->text().trimmed();
    bool ok = false;
    const int timeout = Text3->text().toInt(&ok);
    // The checks run in order: empty address, then address shape, then a time-out above 0. Each
    // failure goes through Fail, which closes both links and enables Connect again.
    if (host.isEmpty()) {
        Fail(QStringLiteral("No address was given."));
        return;
    }
    if (!CheckAddress(host).Sound()) {
        Fail(QStringLiteral("%1 is not an IP address: four numbers from 0 to 255, such as %2.")
                 .arg(host, QLatin1String(DefaultAddress)));
        return;
    }
    if (!ok || timeout <= 0) {
        Fail(QStringLiteral("The time-out must be a number of milliseconds above 0."));
        return;
    }

    // The waits run window events; a disconnect may close this dialog
    // meanwhile, and a later connection may be under way when they end.
    QPointer<frmConnect> self(this);
    attempting = true;
    attemptAddress = host;
    cancelled = false;
    failure.clear();
    Command2->setText(QStringLiteral("Cancel"));
    SetBusy(QStringLiteral("Connecting to %1 ...").arg(host));
    // A refused or unreachable address ends the wait at once, not at its
    // time-out.
    QObject guard;
    connect(&versions, &VersionLink::errorOccurred, &guard,
            [this, &versions, host](const QString &, bool wasConnected) {
                // The first failure recorded is kept. Errors after the version link had connected
                // are left to the wait's own checks.
                if (wasConnected || !failure.isEmpty()) return;
                failure = ConnectFailureText(host, versions.Socket(), VersionServicePort);
            });
    connect(&versions, &VersionLink::exchangeTimedOut, &guard, [this, host] {
        if (failure.isEmpty())
            failure = QStringLiteral("%1 answered, but not as a GX-4120: its version texts did "
                                     "not come.")
                          .arg(host);
    });
    connect(&gateway, &GatewayLink::errorOccurred, &guard,
            [this, host](const QString &description, QAbstractSocket::SocketState state) {
                if (state == QAbstractSocket::ConnectedState || !failure.isEmpty()) return;
                failure = QStringLiteral("%1 did not take the Modbus TCP connection on port 502: "
                                         "%2.")
                              .arg(host, description);
            });
    // True once the user cancelled or any handler recorded a failure, so each wait can stop before
    // its time-out.
    auto ended = [this] { return cancelled || !failure.isEmpty(); };

    versions.ConnectTo(host);
    const bool versionsOk = WaitUntil(
        [&] { return (versions.IsConnected() && versions.VersionsRead) || ended(); }, timeout);
    // The dialog may have been deleted during the wait; nothing of it is touched then.
    if (HandlerStack::IsGone(self)) return;
    if (!versionsOk || ended()) {
        if (failure.isEmpty() && !cancelled) {
            // With no failure recorded: connected but without texts gives the "not as" message;
            // never connected gives "did not answer". With a time-out of 5000 the text ends in
            // "within 5000 ms."
            failure =
                versions.IsConnected()
                    ? QStringLiteral("%1 answered, but not as a GX-4120: its version texts "
                                     "did not come within %2 ms.")
                          .arg(host)
                          .arg(timeout)
                    : QStringLiteral("%1 did not answer within %2 ms.").arg(host).arg(timeout);
        }
        EndAttempt();
        return;
    }
    versions.Close();
    // The address is stored before the gateway link connects, so it is already set during the read
    // that the link's connected event starts.
    Project.GatewayAddress = host;
    SetBusy(QStringLiteral("Reading the configuration of %1 ...").arg(host));
    gateway.Connect(host);
    // The upload runs inside this wait, started by the link's connected event.
    WaitUntil([&] { return gateway.IsConnected() || ended(); }, timeout);
    if (HandlerStack::IsGone(self)) return;
    // Success needs the link up and nothing ended. attempting is cleared before close so
    // closeEvent does not treat this as a cancel, and only this path saves the address as the next
    // default.
    if (gateway.IsConnected() && !ended()) {
        attempting = false;
        SetUserPref(QLatin1String(LastAddressKey), host);
        close();
        return;
    }
    // A failure recorded by a handler during the second wait keeps its own, more specific text.
    if (failure.isEmpty() && !cancelled)
        failure = QStringLiteral("%1 did not take the Modbus TCP connection on port 502, or its "
                                 "configuration could not be read.")
                      .arg(host);
    EndAttempt();
}

void frmConnect::EndAttempt() {
    attempting = false;
    SetBusy(QString());
    Command2->setText(QStringLiteral("Cancel"));
    // A cancelled attempt returns to the idle state without a message and clears cancelled for the
    // next attempt. Any other end reports the recorded failure through Fail.
    if (cancelled) {
        cancelled = false;
        SetMenuEnabled("Menu_Connect", true);
        SetMenuEnabled("Menu_DisConnect", false);
        SetMenuEnabled("Menu_ResetSystem", false);
        Command1->setEnabled(true);
        TheLink().Close();
        TheVersionLink().Close();
        Text1->setFocus();
        return;
    }
    Fail(failure);
}

void frmConnect::Fail(const QString &why) {
    // The sockets go before the message: nothing more arrives for an
    // attempt the user is being told has failed.
    TheLink().Close();
    TheVersionLink().Close();
    QString text = QStringLiteral("Fail to connect with GX-4120!!!");
    // The reason, when there is one, follows the fixed text after a blank line.
    if (!why.isEmpty()) text += QStringLiteral("\n\n") + why;
    const QPointer<frmConnect> self(this);
    // The message box runs window events and the dialog may be deleted meanwhile; self is checked
    // before any member is touched.
    UserPrompt().MsgBox(text, "Error", MsgIcon::None, MsgButtons::Ok);
    if (!self) return;
    SetMenuEnabled("Menu_Connect", true);
    SetMenuEnabled("Menu_DisConnect", false);
    SetMenuEnabled("Menu_ResetSystem", false);
    Command1->setEnabled(true);
}

QString ConnectFailureText(const QString &address, const QAbstractSocket &socket, quint16 port) {
    // A refused connection names the port, e.g. "refused the connection on port 502". Errors
    // without their own case are shown with the socket's own errorString.
    switch (socket.error()) {
    case QAbstractSocket::ConnectionRefusedError:
        return QStringLiteral("%1 refused the connection on port %2: no GX-4120 answers at that "
                              "address, or it is still starting.")
            .arg(address)
            .arg(port);
    case QAbstractSocket::HostNotFoundError:
        return QStringLiteral("%1 was not found.").arg(address);
    case QAbstractSocket::SocketTimeoutError:
        return QStringLiteral("%1 did not answer.").arg(address);
    case QAbstractSocket::NetworkError:
        return QStringLiteral("%1 cannot be reached: %2.").arg(address, socket.errorString());
    default:
        return QStringLiteral("%1: %2.").arg(address, socket.errorString());
    }
}
