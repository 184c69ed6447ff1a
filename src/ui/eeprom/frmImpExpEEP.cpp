/*
 * Builds a fixed-size window that opens a serial console session on a chosen port and copies data
 * between it and an image file in either direction. Opening the session through Connect_Click is
 * what enables the two transfer buttons. Each transfer runs in the same order: StartProgress, a
 * file prompt, BeginTransfer, ImportEeprom or ExportEeprom with a progress callback, and then
 * EndTransfer. Failures go through FailWith or ReportTransferFailure to ProcessError, which closes
 * the session and puts the buttons back to the unconnected state. A close or a Close COM during a
 * transfer only aborts the session, and a close then waits until EndTransfer.
 */
#include "ui/eeprom/frmImpExpEEP.h"

#include "eeprom/ConsolePorts.h"
#include "eeprom/ConsoleSession.h"
#include "eeprom/EepromImage.h"
#include "eeprom/EepromTransfer.h"
#include "platform/FileFolders.h"
#include "platform/ProgramDir.h"
#include "platform/Prompt.h"

#include "platform/widgets/Placement.h"
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QStandardItemModel>
#include <QTreeView>
#include <QVBoxLayout>

namespace {

// Message boxes whose only title is the program's.
const QString ProgramTitle = QStringLiteral("GX-4120 Utility");

// The object name lets tests and lookups find the button with findChild. Auto-default is switched
// off for every button made here.
QPushButton *MakeButton(const QString &caption, const char *name, QWidget *parent) {
    auto *b = new QPushButton(caption, parent);
    b->setObjectName(name);
    b->setAutoDefault(false);
    return b;
}

// Gives two upper-case hex digits, zero-padded: 0x0a becomes "0A" and 0xff stays "FF".
QString HexByte(uint8_t b) {
    return QString::number(b, 16).toUpper().rightJustified(2, QLatin1Char('0'));
}

} // namespace

// The session is a child of this window. At the end of construction only Open COM is enabled, and
// the transfer buttons wait for an open session.
frmImpExpEEP::frmImpExpEEP(QWidget *parent)
    : QWidget(parent, Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint),
      session(new ConsoleSession(this)) {
    setObjectName("frmImpExpEEP");
    setWindowTitle("Import/Export EEPROM");
    // When the window is shown through ChildWindows::Show, this attribute is switched off again
    // and the table deletes the window once its handlers have unwound.
    setAttribute(Qt::WA_DeleteOnClose);

    CommunicationRegion = new QGroupBox("Communication", this);
    CommunicationRegion->setObjectName("CommunicationRegion");
    auto *portLabel = new QLabel("PC COM Port", CommunicationRegion);
    portLabel->setObjectName("Label1");
    ComPort = new QComboBox(CommunicationRegion);
    ComPort->setObjectName("ComPort");
    // Keeps the box wide enough for a port name even when the list is empty.
    ComPort->setMinimumContentsLength(18);
    ComPort->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    portLabel->setBuddy(ComPort);
    PortDescription = new QLabel(CommunicationRegion);
    PortDescription->setObjectName("PortDescription");
    PortDescription->setEnabled(false);
    Connect = MakeButton("Open COM", "Connect", CommunicationRegion);
    cmdDisconnect = MakeButton("Close COM", "cmdDisconnect", CommunicationRegion);

    auto *grid = new QGridLayout(CommunicationRegion);
    grid->addWidget(portLabel, 0, 0);
    grid->addWidget(ComPort, 0, 1);
    grid->addWidget(PortDescription, 1, 1);
    auto *portButtons = new QHBoxLayout;
    portButtons->addStretch();
    portButtons->addWidget(Connect);
    portButtons->addWidget(cmdDisconnect);
    grid->addLayout(portButtons, 2, 0, 1, 2);
    // Column 1 takes the spare width, so the port box and its description line up and grow
    // together.
    grid->setColumnStretch(1, 1);

    cmdImportToIni = MakeButton("Import To INI File", "cmdImportToIni", this);
    cmdExportToEEP = MakeButton("Export To EEPROM", "cmdExportToEEP", this);
    chkVerify = new QCheckBox("&Verify after export", this);
    chkVerify->setObjectName("chkVerify");
    // Read once when an export starts. The box is disabled for the length of a transfer, so the
    // choice cannot change in the middle of one.
    chkVerify->setChecked(true);
    chkVerify->setToolTip("Reads every block back after writing it and compares.");
    ConnectProgress = new QProgressBar(this);
    ConnectProgress->setObjectName("ConnectProgress");
    ConnectProgress->setAccessibleName("Transfer progress");
    // StartProgress sets the same range and resets the value at every transfer.
    ConnectProgress->setRange(0, TransferProgressMax);
    ConnectProgress->setValue(0);
    // Shown from the first transfer on; its place is kept meanwhile.
    QSizePolicy keep = ConnectProgress->sizePolicy();
    keep.setRetainSizeWhenHidden(true);
    ConnectProgress->setSizePolicy(keep);
    ConnectProgress->hide();
    Command1 = MakeButton("Exit", "Command1", this);

    auto *transfer = new QHBoxLayout;
    transfer->addWidget(cmdImportToIni);
    transfer->addWidget(cmdExportToEEP);
    auto *bottom = new QHBoxLayout;
    bottom->addWidget(chkVerify);
    bottom->addStretch();
    bottom->addWidget(Command1);
    auto *column = new QVBoxLayout(this);
    column->addWidget(CommunicationRegion);
    column->addLayout(transfer);
    column->addWidget(ConnectProgress);
    column->addLayout(bottom);

    // activated fires only on a user choice, so the setCurrentIndex in FillPortList does not close
    // a session.
    connect(ComPort, &QComboBox::activated, this, &frmImpExpEEP::ComPort_Click);
    connect(Connect, &QPushButton::clicked, this, &frmImpExpEEP::Connect_Click);
    connect(cmdDisconnect, &QPushButton::clicked, this, &frmImpExpEEP::cmdDisconnect_Click);
    connect(cmdImportToIni, &QPushButton::clicked, this, &frmImpExpEEP::cmdImportToIni_Click);
    connect(cmdExportToEEP, &QPushButton::clicked, this, &frmImpExpEEP::cmdExportToEEP_Click);
    connect(Command1, &QPushButton::clicked, this, &frmImpExpEEP::Command1_Click);

    FillPortList();
    Connect->setEnabled(true);
    cmdDisconnect->setEnabled(false);
    cmdImportToIni->setEnabled(false);
    cmdExportToEEP->setEnabled(false);
}

// Closing here releases the port however the window goes.
frmImpExpEEP::~frmImpExpEEP() {
    session->Close();
}

void frmImpExpEEP::FillPortList() {
    // Each port becomes one row. Column 0 holds the shown name, which is what the box displays and
    // ShownPort returns. Column 1 holds the description, drawn in the disabled text colour.
    const QList<ConsolePort> ports = ConsolePortList();
    auto *model = new QStandardItemModel(0, 2, ComPort);
    for (const ConsolePort &p : ports) {
        auto *name = new QStandardItem(p.Shown);
        name->setToolTip(p.Description);
        auto *description = new QStandardItem(p.Description);
        description->setForeground(palette().brush(QPalette::Disabled, QPalette::Text));
        model->appendRow({name, description});
    }
    // A second column in the drop-down says what each port is.
    auto *view = new QTreeView(ComPort);
    view->setHeaderHidden(true);
    view->setRootIsDecorated(false);
    view->setAllColumnsShowFocus(true);
    view->setItemsExpandable(false);
    ComPort->setView(view);
    ComPort->setModel(model);
    ComPort->setModelColumn(0);
    view->header()->setStretchLastSection(true);
    view->header()->setSectionResizeMode(0, QHeaderView::ResizeToContents);
    // The extra 40 pixels leave room beside both columns so the description is not cut off in the
    // drop-down.
    view->setMinimumWidth(view->header()->length() + 40);

    // With typing allowed, NoInsert keeps a typed path out of the list; it is used only as the
    // current text.
    if (ConsolePortTyped()) {
        ComPort->setEditable(true);
        ComPort->setInsertPolicy(QComboBox::NoInsert);
        ComPort->lineEdit()->setPlaceholderText("/dev/ttyUSB0");
        ComPort->setToolTip("A serial port present, or the path of any serial device.");
        // A typed port is another port: like choosing another entry.
        connect(ComPort->lineEdit(), &QLineEdit::textEdited, this, &frmImpExpEEP::ComPort_Click);
    }
    // setModel may already have made row 0 current without the signal reaching this slot, so the
    // description is also shown directly.
    connect(ComPort, &QComboBox::currentIndexChanged, this, &frmImpExpEEP::ShowPortDescription);
    if (ComPort->count() > 0) ComPort->setCurrentIndex(0);
    ShowPortDescription();
}

void frmImpExpEEP::ShowPortDescription() {
    const int i = ComPort->currentIndex();
    QString text;
    // A description is shown only while the text equals the entry's own text. With entry "COM3"
    // and the text edited to "COM31", the label is empty.
    if (i >= 0 && ComPort->itemText(i) == ComPort->currentText())
        text = ComPort->model()->index(i, 1).data().toString();
    PortDescription->setText(text);
}

void frmImpExpEEP::showEvent(QShowEvent *event) {
    QWidget::showEvent(event);
    // Form_Load runs on the first show only, so a window shown again after minimising is not moved
    // back to the centre.
    if (!loaded) {
        loaded = true;
        Form_Load();
    }
}

void frmImpExpEEP::Form_Load() {
    FixSizeAndCentre(this);
}

QString frmImpExpEEP::ShownPort() const {
    // Surrounding spaces are dropped, so text made only of spaces counts as no port.
    return ComPort->currentText().trimmed();
}

// Choosing or typing another port drops any open session and returns to the unconnected state. It
// is ignored while a transfer is using the session.
void frmImpExpEEP::ComPort_Click() {
    if (transferring) return;
    session->Close();
    Connect->setEnabled(true);
    cmdDisconnect->setEnabled(false);
    cmdImportToIni->setEnabled(false);
    cmdExportToEEP->setEnabled(false);
    ShowPortDescription();
}

void frmImpExpEEP::Connect_Click() {
    if (transferring) return;
    const QString shown = ShownPort();
    if (shown.isEmpty()) {
        UserPrompt().Beep();
        ComPort->setFocus();
        return;
    }
    QString error;
    ConsoleSession::OpenResult r = ConsoleSession::OpenResult::Opened;
    // An already open session skips Open: r stays Opened and only the buttons change below.
    if (!session->IsOpen()) {
        r = session->Open(ConsolePortDevice(shown), &error);
        if (r == ConsoleSession::OpenResult::Opened) {
            cmdImportToIni->setEnabled(true);
            cmdExportToEEP->setEnabled(true);
        }
    }
    if (session->IsOpen()) {
        Connect->setEnabled(false);
        cmdDisconnect->setEnabled(true);
        return;
    }
    // Reached only when the session is still closed. NotFound, and an Opened result that left
    // nothing open, warn and return with the state unchanged. Occupied and Failed end in
    // ProcessError.
    switch (r) {
    case ConsoleSession::OpenResult::Opened:
    case ConsoleSession::OpenResult::NotFound:
        UserPrompt().MsgBox(CantOpenPortMessage(shown), "Warning", MsgIcon::None, MsgButtons::Ok);
        return;
    case ConsoleSession::OpenResult::Occupied:
        UserPrompt().MsgBox(PortOccupiedMessage(shown), ProgramTitle, MsgIcon::None,
                            MsgButtons::Ok);
        break;
    case ConsoleSession::OpenResult::Failed:
        UserPrompt().MsgBox(QStringLiteral("%1: %2").arg(shown, error), ProgramTitle, MsgIcon::None,
                            MsgButtons::Ok);
        break;
    }
    ProcessError();
}

void frmImpExpEEP::cmdDisconnect_Click() {
    // During a transfer this stops it; the transfer then restores the state.
    if (transferring) {
        session->Abort();
        return;
    }
    // Also re-enables the port box, which BeginTransfer disabled.
    session->Close();
    cmdDisconnect->setEnabled(false);
    Connect->setEnabled(true);
    ComPort->setEnabled(true);
    cmdImportToIni->setEnabled(false);
    cmdExportToEEP->setEnabled(false);
}

void frmImpExpEEP::Command1_Click() {
    close();
}

void frmImpExpEEP::closeEvent(QCloseEvent *event) {
    if (transferring) {
        // The transfer is waiting on the console inside this window: stop it
        // and close once it has unwound.
        closePending = true;
        session->Abort();
        event->ignore();
        return;
    }
    // Not transferring, so the port can be released at once and the close accepted.
    session->Close();
    QWidget::closeEvent(event);
}

void frmImpExpEEP::FailWith(const QString &text) {
    UserPrompt().MsgBox(text, "Error", MsgIcon::None, MsgButtons::Ok);
    ProcessError();
}

// The default case covers Aborted and every other result not named here: the reset happens without
// a message.
void frmImpExpEEP::ReportTransferFailure(TransferResult r) {
    switch (r) {
    case TransferResult::Foreign:
        FailWith("This modules is not CPU52XD!");
        break;
    case TransferResult::Timeout:
        FailWith("Timeout");
        break;
    default: // stopped by the user: nothing to say
        ProcessError();
        break;
    }
}

// Every failure ends here. The session is closed, so the user must open the port again before the
// next transfer.
void frmImpExpEEP::ProcessError() {
    session->Close();
    ComPort->setEnabled(true);
    Connect->setEnabled(true);
    cmdDisconnect->setEnabled(false);
    cmdImportToIni->setEnabled(false);
    cmdExportToEEP->setEnabled(false);
}

// The bar is reset at each transfer. It stays visible after the first one, showing the last value
// reached.
void frmImpExpEEP::StartProgress() {
    ConnectProgress->setRange(0, TransferProgressMax);
    ConnectProgress->setValue(0);
    ConnectProgress->show();
}

void frmImpExpEEP::SetProgress(int value) {
    ConnectProgress->setValue(value);
}

// Close COM and Exit stay enabled on purpose: they are the way to abort a running transfer.
void frmImpExpEEP::BeginTransfer() {
    transferring = true;
    ComPort->setEnabled(false);
    cmdImportToIni->setEnabled(false);
    cmdExportToEEP->setEnabled(false);
    chkVerify->setEnabled(false);
}

// After a failure ProcessError has already closed the session, so the transfer buttons stay off.
// They come back only after success. A deferred close runs after transferring is cleared, so
// closeEvent accepts it and closes the session.
void frmImpExpEEP::EndTransfer() {
    transferring = false;
    chkVerify->setEnabled(true);
    if (session->IsOpen()) {
        cmdImportToIni->setEnabled(true);
        cmdExportToEEP->setEnabled(true);
    }
    if (closePending) {
        closePending = false;
        close();
    }
}

// The bar is reset before the file prompt. A cancelled save dialog leaves the session open and the
// buttons untouched, because BeginTransfer has not run yet.
void frmImpExpEEP::cmdImportToIni_Click() {
    if (transferring || !session->IsOpen()) return;
    StartProgress();
    const QString path =
        AskSaveFile("eeprom", {QString(), ImageFileFilter, ProgramDir(), DefaultImageFileName});
    if (path.isEmpty()) return;

    BeginTransfer();
    EepromImage image{};
    const TransferResult r = ImportEeprom(*session, image, [this](int v) { SetProgress(v); });
    QString error;
    switch (r) {
    case TransferResult::Ok:
        // Only a complete image replaces the file; a failure keeps the old one.
        if (WriteImageFile(path, image, &error)) {
            UserPrompt().MsgBox("Import to ini file Finish", ProgramTitle, MsgIcon::None,
                                MsgButtons::Ok);
        } else {
            FailWith(QStringLiteral("Can't write %1: %2").arg(path, error));
        }
        break;
    case TransferResult::VerifyFailed: // an import reads only: never comes
        FailWith("Timeout");
        break;
    default:
        ReportTransferFailure(r);
        break;
    }
    EndTransfer();
}

// Unlike import, cancelling the file choice here closes the session through ProcessError.
void frmImpExpEEP::cmdExportToEEP_Click() {
    if (transferring || !session->IsOpen()) return;
    StartProgress();
    const QString path =
        AskOpenFile("eeprom", {QString(), ImageFileFilter, ProgramDir(), DefaultImageFileName});
    if (path.isEmpty()) {
        ProcessError();
        return;
    }
    // The whole file is checked before the console hears a word of it.
    EepromImage image{};
    // Every file error returns before BeginTransfer, so transferring is still false and no
    // EndTransfer is owed.
    const ImageReadResult file = ReadImageFile(path, image);
    switch (file.Result) {
    case ImageReadResult::Ok:
        break;
    case ImageReadResult::Unreadable:
        FailWith(QStringLiteral("Can't read %1: %2").arg(path, file.Error));
        return;
    case ImageReadResult::WrongType:
        FailWith("File Data Type Error");
        return;
    case ImageReadResult::Malformed:
        FailWith(QStringLiteral("File Data Error in [%1] %2").arg(file.Section, file.Key));
        return;
    case ImageReadResult::MissingSections:
        FailWith(MissingSectionsText(file.Missing));
        return;
    }

    BeginTransfer();
    VerifyDifference diff;
    ExportState state;
    // ExportEeprom fills diff for a verify failure and state for a partial write, and both feed
    // the messages below.
    const TransferResult r = ExportEeprom(
        *session, image, chkVerify->isChecked(), [this](int v) { SetProgress(v); }, &diff, &state);
    switch (r) {
    case TransferResult::Ok:
        UserPrompt().MsgBox("Export to 4120's EEPROM finished.", ProgramTitle, MsgIcon::None,
                            MsgButtons::Ok);
        break;
    case TransferResult::VerifyFailed:
        // For block 3, address 16, read 0x0A, written 0xFF, with 1 differing byte, this reads
        // "block 3, address 16 reads 0A instead of FF (hexadecimal); 1 byte(s) differ."
        FailWith(QStringLiteral("Verify Error: block %1, address %2 reads %3 instead of %4 "
                                "(hexadecimal); %5 byte(s) differ.")
                     .arg(diff.Block)
                     .arg(diff.Address)
                     .arg(HexByte(diff.Read), HexByte(diff.Written))
                     .arg(diff.Count));
        break;
    case TransferResult::Timeout:
        // Blocks already written are not undone: say what the EEPROM holds.
        FailWith(ExportFailureText(r, state));
        break;
    // A stop by the user warns only when ExportFailureText has something to say about the EEPROM.
    // The session is closed in every case.
    case TransferResult::Aborted: {
        const QString text = ExportFailureText(r, state);
        if (!text.isEmpty()) UserPrompt().MsgBox(text, "Warning", MsgIcon::Warning, MsgButtons::Ok);
        ProcessError();
        break;
    }
    default:
        ReportTransferFailure(r);
        break;
    }
    // Runs after every result, so transferring is always cleared and a close asked for during the
    // export takes effect.
    EndTransfer();
}
