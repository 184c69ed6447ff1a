/*
 * Edits the devices of a DeviceWorkingCopy one at a time and, on OK, downloads it to the gateway
 * and writes it back. shownMac selects the device that Connection and MapInvalid refer to, so each
 * table edit acts on that device. Each of the four connections has its own IoTable, grid,
 * packet-rate box and size labels, stacked in the same layout cells, and ShowConnection shows one
 * set. Grid signals and the editor's keys go to the IoTable of the current connection, and
 * SyncConnection then redraws the grid, the size labels and the bus budget. The constructor pauses
 * the main window's poller and closeEvent resumes it. A close is refused while an apply runs.
 */
#include "ui/device/frmDeviceConf.h"

#include "budget/BusBudget.h"

#include "link/DeviceApply.h"
#include "link/Exchange.h"
#include "link/GatewayLink.h"
#include "platform/HandlerStack.h"
#include "platform/Prompt.h"
#include "platform/widgets/KeyFilter.h"
#include "ui/device/ConfiguredIoGrid.h"
#include "ui/main/NetworkDiagram.h"
#include "ui/main/frmNETGW_DNM.h"

#include "platform/widgets/Placement.h"
#include <QButtonGroup>
#include <QCloseEvent>
#include <QComboBox>
#include <QFocusEvent>
#include <QGridLayout>
#include <QGroupBox>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QTimer>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace {
constexpr int MaxPacketRate = 65535; // only 16 bits reach the gateway
const QString DownloadQuestion =
    QStringLiteral("OK downloads the device configuration: every device on the bus stops until "
                   "the download has ended. Continue?");
// Indexed by connection number; the order sets the radio button ids and the names used in the
// accessible texts.
const char *const ConnectionNames[ConnectionsPerDevice] = {"Polling", "Bit-Strobe", "COS",
                                                           "Cyclic"};

// Shows a message with a question icon; any answer is discarded.
void Ask(const QString &text, const QString &title) {
    UserPrompt().MsgBox(text, title, MsgIcon::Question);
}
} // namespace

frmDeviceConf *frmDeviceConf::Create(QWidget *mainWindow) {
    // A stale ActiveNode (the free slot below 63 devices, a deleted row)
    // names no device: nothing to show.
    const int node = Diagram.ActiveNode;
    // Both bounds are checked because the constructor reads NodeList at ActiveNode and uses its
    // MacId.
    if (node > Diagram.NodeCount || node >= MaxDevices) return nullptr;
    if (Diagram.NodeList[node].MacId >= MaxDevices) return nullptr;
    return new frmDeviceConf(mainWindow);
}

frmDeviceConf::frmDeviceConf(QWidget *mainWindow)
    : QWidget(mainWindow, Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint),
      working(std::make_unique<DeviceWorkingCopy>()) {
    setObjectName("frmDeviceConf");
    setWindowTitle("Device Configuration");
    setAttribute(Qt::WA_DeleteOnClose);

    // Stays paused until closeEvent accepts a close, which with WA_DeleteOnClose also deletes the
    // dialog.
    frmNETGW_DNM::PausePoller();

    BuildControls();

    // Clamped again so that the NodeList read stays in range even when the dialog is built without
    // Create.
    const int node = std::min<int>(Diagram.ActiveNode, MaxDevices - 1);
    const uint8_t mac = Diagram.NodeList[node].MacId;
    // A MAC out of range falls back to slot 0.
    shownMac = mac < MaxDevices ? mac : 0;
    DstMACID->setText(QString::number(shownMac));
    DstDescription->setText(Diagram.NodeList[node].Description.trimmed());
    focusMacId = shownMac;
    focusDescription = DstDescription->text();

    // Everything is hidden first; ShowConnection(0) below then shows only the first connection's
    // set.
    for (int i = 0; i < ConnectionsPerDevice; ++i) {
        DstProdSize[size_t(i)]->hide();
        DstConsSize[size_t(i)]->hide();
        ConfIoGrid[size_t(i)]->hide();
        DstEPR[size_t(i)]->hide();
    }
    // Must come before NodeIndexOfMac and any showing, since those read working.
    TakeWorkingCopy(*working);
    focusNodeIndex = NodeIndexOfMac(shownMac);
    ShowConnection(0);
    // Rebuilds the list and shows the device it selects, or the empty slot when shownMac has no
    // device.
    RefillDeviceList();
    ShowDevice(shownMac);
    // Offline the OK button stays disabled, and CmdBtn_OK_Click also returns at once.
    CmdBtn_OK->setEnabled(!Diagram.OfflineMode);
}

frmDeviceConf::~frmDeviceConf() = default;

void frmDeviceConf::BuildControls() {
    auto *root = new QVBoxLayout(this);
    root->setContentsMargins(0, 0, 0, 0);
    // Every control except the cell editor lives in body, so disabling body during an apply stops
    // all edits at once.
    body = new QWidget(this);
    body->setObjectName("body");
    root->addWidget(body);
    auto *layout = new QVBoxLayout(body);

    // MAC ID, description and the device list.
    auto *top = new QHBoxLayout;
    auto *ids = new QGridLayout;
    auto *macLabel = new QLabel("MAC ID : ", body);
    DstMACID = new QLineEdit(body);
    DstMACID->setObjectName("DstMACID");
    DstMACID->setMaxLength(2);
    DstMACID->setFixedWidth(fontMetrics().horizontalAdvance("0000") + 12);
    macLabel->setBuddy(DstMACID);
    KeyFilter::Digits(DstMACID);
    auto *descLabel = new QLabel("Description :", body);
    DstDescription = new QLineEdit(body);
    DstDescription->setObjectName("DstDescription");
    DstDescription->setMinimumWidth(fontMetrics().horizontalAdvance("M") * 16);
    descLabel->setBuddy(DstDescription);
    ids->addWidget(macLabel, 0, 0);
    ids->addWidget(DstMACID, 0, 1, Qt::AlignLeft);
    ids->addWidget(descLabel, 1, 0);
    ids->addWidget(DstDescription, 1, 1);
    top->addLayout(ids, 1);

    auto *deviceFrame = new QGroupBox("Actual Device", body);
    auto *deviceLayout = new QVBoxLayout(deviceFrame);
    ActualDevice = new QComboBox(deviceFrame);
    ActualDevice->setObjectName("ActualDevice");
    ActualDevice->setAccessibleName("Actual Device");
    ActualDevice->setMinimumWidth(fontMetrics().horizontalAdvance("M") * 14);
    ActualDevice->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    deviceLayout->addWidget(ActualDevice);
    top->addWidget(deviceFrame, 1);
    layout->addLayout(top);
    // activated fires on a choice made by the user.
    connect(ActualDevice, &QComboBox::activated, this, &frmDeviceConf::ActualDevice_Click);

    // The connection shown and its attributes.
    auto *middle = new QHBoxLayout;
    auto *connFrame = new QGroupBox("Actual chosen IO connection", body);
    auto *connLayout = new QGridLayout(connFrame);
    connectionGroup = new QButtonGroup(this);
    for (int i = 0; i < ConnectionsPerDevice; ++i) {
        auto *b = new QRadioButton(ConnectionNames[i], connFrame);
        b->setObjectName(QString("ConnectionType%1").arg(i));
        connectionGroup->addButton(b, i);
        // Two radio buttons per row: Polling and Bit-Strobe on row 0, COS and Cyclic on row 1.
        connLayout->addWidget(b, i / 2, i % 2);
        ConnectionType[size_t(i)] = b;
    }
    connect(connectionGroup, &QButtonGroup::idClicked, this, &frmDeviceConf::ConnectionType_Click);
    middle->addWidget(connFrame);

    auto *attrFrame = new QGroupBox("Connection Object Instance Attributes", body);
    auto *attr = new QGridLayout(attrFrame);
    auto *eprLabel = new QLabel("Explicit Packet Rate", attrFrame);
    auto *prodLabel = new QLabel("Produced connection size", attrFrame);
    auto *consLabel = new QLabel("Consumed connection size", attrFrame);
    attr->addWidget(eprLabel, 0, 0);
    attr->addWidget(prodLabel, 1, 0);
    attr->addWidget(consLabel, 2, 0);
    const int valueWidth = fontMetrics().horizontalAdvance("000000") + 14;
    // All four sets share the same layout cells; only the current connection's set is visible at a
    // time.
    for (int i = 0; i < ConnectionsPerDevice; ++i) {
        auto *epr = new QLineEdit("200", attrFrame);
        epr->setObjectName(QString("DstEPR%1").arg(i));
        epr->setMaxLength(5);
        epr->setFixedWidth(valueWidth);
        epr->setAccessibleName(QString("Explicit Packet Rate, %1").arg(ConnectionNames[i]));
        KeyFilter::Digits(epr);
        // The filter calls DstEPR_LostFocus when the box loses focus.
        epr->installEventFilter(this);
        auto sizeLabel = [&](const char *name, const QString &what) {
            auto *l = new QLabel("0", attrFrame);
            l->setObjectName(QString("%1%2").arg(name).arg(i));
            l->setFrameStyle(QFrame::Panel | QFrame::Sunken);
            l->setFixedWidth(valueWidth);
            l->setAccessibleName(QString("%1, %2").arg(what, ConnectionNames[i]));
            return l;
        };
        DstEPR[size_t(i)] = epr;
        DstProdSize[size_t(i)] = sizeLabel("DstProdSize", "Produced connection size");
        DstConsSize[size_t(i)] = sizeLabel("DstConsSize", "Consumed connection size");
        attr->addWidget(epr, 0, 1);
        attr->addWidget(DstProdSize[size_t(i)], 1, 1);
        attr->addWidget(DstConsSize[size_t(i)], 2, 1);
    }
    attr->addWidget(new QLabel("ms", attrFrame), 0, 2);
    attr->addWidget(new QLabel("bytes", attrFrame), 1, 2);
    attr->addWidget(new QLabel("bytes", attrFrame), 2, 2);
    middle->addWidget(attrFrame, 1);
    layout->addLayout(middle);

    // The configured I/O tables, one per connection, on top of each other.
    auto *ioFrame = new QGroupBox("Configured I/O connection data and its offset address", body);
    auto *ioLayout = new QGridLayout(ioFrame);
    for (int i = 0; i < ConnectionsPerDevice; ++i) {
        // The grid keeps a reference to tables[i] and reads it on every Refresh.
        auto *g = new ConfiguredIoGrid(tables[size_t(i)], ioFrame);
        g->setObjectName(QString("ConfIoGrid%1").arg(i));
        g->setAccessibleName(QString("Configured I/O data, %1").arg(ConnectionNames[i]));
        // Fixed at the size that shows every cell, so a grid normally needs no scrolling.
        g->setFixedSize(g->FullSize());
        ioLayout->addWidget(g, 0, 0, 1, 2);
        ConfIoGrid[size_t(i)] = g;
        // Current-cell moves are stored for any connection. Presses and typed keys are acted on
        // only for the connection being shown.
        connect(g, &ConfiguredIoGrid::currentMoved, this,
                [this, i](int row, int col) { tables[size_t(i)].SetCurrent(row, col); });
        connect(g, &ConfiguredIoGrid::cellPressed, this, [this, i](int row, int col) {
            if (i == currentConnection) GridCellPressed(row, col);
        });
        connect(g, &ConfiguredIoGrid::keyTyped, this, [this, i](const IoTable::KeyPress &k) {
            if (i == currentConnection) GridKeyTyped(k);
        });
        // The editor is placed over a cell in dialog coordinates, so any scroll would leave it
        // over the wrong place.
        connect(g, &ConfiguredIoGrid::scrolled, this, &frmDeviceConf::HideEditor);
    }
    btmDeleteCongIO = new QPushButton("Delete configured I/O data", ioFrame);
    btmDeleteCongIO->setObjectName("btmDeleteCongIO");
    btmDeleteCongIO->setAutoDefault(false);
    ioLayout->addWidget(btmDeleteCongIO, 1, 1, Qt::AlignRight);
    connect(btmDeleteCongIO, &QPushButton::clicked, this, &frmDeviceConf::btmDeleteCongIO_Click);
    layout->addWidget(ioFrame);

    // The catalogue.
    auto *typeFrame = new QGroupBox("Available predefined connection data types", body);
    auto *typeLayout = new QGridLayout(typeFrame);
    AvailableTypes = new QTreeWidget(typeFrame);
    AvailableTypes->setObjectName("AvailableTypes");
    AvailableTypes->setAccessibleName("Available predefined connection data types");
    AvailableTypes->setRootIsDecorated(false);
    AvailableTypes->setUniformRowHeights(true);
    AvailableTypes->setSelectionMode(QAbstractItemView::SingleSelection);
    AvailableTypes->setHeaderLabels({"Data Type", "Descriptions", "Data Length"});
    AvailableTypes->header()->setSectionResizeMode(QHeaderView::Stretch);
    AvailableTypes->header()->setSectionsClickable(false);
    AvailableTypes->header()->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    for (const PredefinedDataType &t : PredefinedDataTypes())
        new QTreeWidgetItem(AvailableTypes, {t.DataType, t.DirectionText, t.DefaultLength});
    // Starts with the first type current, so Add has an entry to act on before any click.
    AvailableTypes->setCurrentItem(AvailableTypes->topLevelItem(0));
    {
        // Height for the header, every type plus one spare row, and both frame edges; five types
        // of 20 px rows give 120 px plus header and frames.
        const int rowH = AvailableTypes->sizeHintForRow(0);
        AvailableTypes->setFixedHeight(AvailableTypes->header()->sizeHint().height() +
                                       rowH * (int(PredefinedDataTypes().size()) + 1) +
                                       2 * AvailableTypes->frameWidth());
    }
    // Add always has an entry to act on.
    connect(AvailableTypes, &QTreeWidget::itemSelectionChanged, this, [this] {
        if (!AvailableTypes->selectedItems().isEmpty()) return;
        QTreeWidgetItem *item = AvailableTypes->currentItem();
        if (!item) item = AvailableTypes->topLevelItem(0);
        item->setSelected(true);
    });
    // A double click makes the item current and adds it at once, as the Add button would.
    connect(AvailableTypes, &QTreeWidget::itemDoubleClicked, this, [this](QTreeWidgetItem *item) {
        if (item) AvailableTypes->setCurrentItem(item);
        AddSelectedType();
    });
    typeLayout->addWidget(AvailableTypes, 0, 0, 1, 2);
    btmAddConfIO = new QPushButton("Add to configured I/O data", typeFrame);
    btmAddConfIO->setObjectName("btmAddConfIO");
    btmAddConfIO->setAutoDefault(false);
    typeLayout->addWidget(btmAddConfIO, 1, 1, Qt::AlignRight);
    connect(btmAddConfIO, &QPushButton::clicked, this, &frmDeviceConf::btmAddConfIO_Click);
    layout->addWidget(typeFrame);

    auto *buttons = new QHBoxLayout;
    LblBudget = new QLabel(body);
    LblBudget->setObjectName("LblBudget");
    LblBudget->setTextFormat(Qt::PlainText);
    buttons->addWidget(LblBudget);
    buttons->addStretch(1);
    CmdBtn_OK = new QPushButton("OK", body);
    CmdBtn_OK->setObjectName("CmdBtn_OK");
    // Auto-default is off so that Enter in a text box does not press OK.
    CmdBtn_OK->setAutoDefault(false);
    CmdBtn_Cancel = new QPushButton("Cancel", body);
    CmdBtn_Cancel->setObjectName("CmdBtn_Cancel");
    CmdBtn_Cancel->setAutoDefault(false);
    buttons->addWidget(CmdBtn_OK);
    buttons->addWidget(CmdBtn_Cancel);
    layout->addLayout(buttons);
    connect(CmdBtn_OK, &QPushButton::clicked, this, &frmDeviceConf::CmdBtn_OK_Click);
    connect(CmdBtn_Cancel, &QPushButton::clicked, this, &frmDeviceConf::CmdBtn_Cancel_Click);

    // The cell editor lies over the current length cell while it is edited.
    txtEdit = new QLineEdit(this);
    // Parented to the dialog rather than the grid, so it can be positioned over any grid's cell.
    txtEdit->setObjectName("txtEdit");
    txtEdit->setAccessibleName("Data length");
    txtEdit->setMaxLength(3);
    txtEdit->setFrame(false);
    txtEdit->setContextMenuPolicy(Qt::NoContextMenu);
    txtEdit->setAcceptDrops(false);
    QPalette pal = txtEdit->palette();
    // The editor's base colour is the same yellow as the current length cell, so it matches the
    // cell it covers.
    pal.setColor(QPalette::Base, ConfiguredIoGrid::CurrentLengthColour());
    txtEdit->setPalette(pal);
    txtEdit->hide();
    // The filter hides the editor when it loses focus and routes its keys through the table.
    txtEdit->installEventFilter(this);

    DstMACID->installEventFilter(this);
    DstDescription->installEventFilter(this);
}

// ---------------------------------------------------------------- window events

void frmDeviceConf::showEvent(QShowEvent *event) {
    QWidget::showEvent(event);
    // Only the first show sizes and centres the window; later shows keep the position the user
    // left.
    if (centred) return;
    centred = true;
    FixSizeAndCentre(this);
}

void frmDeviceConf::closeEvent(QCloseEvent *event) {
    // An apply in progress ends by closing the dialog itself, whatever
    // happens meanwhile; until then the dialog stays.
    if (applying) {
        event->ignore();
        return;
    }
    event->accept();
    // The poller resumes only on an accepted close, matching the pause in the constructor.
    frmNETGW_DNM::ResumePoller();
}

bool frmDeviceConf::eventFilter(QObject *watched, QEvent *event) {
    const QEvent::Type type = event->type();
    if (type == QEvent::FocusIn || type == QEvent::FocusOut) {
        // Switching windows (a message box, another program) is no edit.
        const Qt::FocusReason reason = static_cast<QFocusEvent *>(event)->reason();
        if (reason != Qt::ActiveWindowFocusReason && reason != Qt::PopupFocusReason) {
            const bool in = type == QEvent::FocusIn;
            // Returning focus to a box and leaving it are handled here, so each commit happens
            // once per real focus change.
            if (watched == DstMACID) {
                in ? DstMACID_GotFocus() : DstMACID_LostFocus();
            } else if (watched == DstDescription) {
                in ? DstDescription_GotFocus() : DstDescription_LostFocus();
            } else if (watched == txtEdit && !in) {
                // Leaving the editor just hides it; the table has already taken every key.
                HideEditor();
            } else if (!in) {
                // The box that lost focus is found among the four, since each connection has its
                // own packet-rate box.
                for (int i = 0; i < ConnectionsPerDevice; ++i)
                    if (watched == DstEPR[size_t(i)]) DstEPR_LostFocus(i);
            }
        }
        // The base result is returned, so the focus event still reaches the watched widget.
        return QWidget::eventFilter(watched, event);
    }
    // Editor keys go through Translate: navigation keys reach the line edit as usual, and all
    // others are consumed and handled by EditorKeyTyped.
    if (watched == txtEdit && type == QEvent::KeyPress) {
        const auto k = ConfiguredIoGrid::Translate(static_cast<QKeyEvent *>(event));
        if (!k) return false; // the caret moves as usual
        // The line edit never inserts text itself; its text is set only from the table's outcome.
        EditorKeyTyped(*k);
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

// ---------------------------------------------------------------- showing a device

IoConnection &frmDeviceConf::Connection(int c) {
    // Refers into the working copy at shownMac, so after shownMac changes the same call reaches
    // another device.
    return working->Devices[shownMac].Connections[c];
}

bool &frmDeviceConf::MapInvalid() {
    return working->Devices[shownMac].MapInvalid;
}

// Scans nodes 1 to NodeCount and keeps the last match; -1 when no node has the MAC. Nodes 2 and 5
// both with MAC 7 give 5.
int frmDeviceConf::NodeIndexOfMac(int mac) const {
    int found = -1;
    for (int i = 1; i <= working->NodeCount; ++i)
        if (working->Nodes[i].MacId == mac) found = i;
    return found;
}

// Redraws the grid, the size labels and the budget after the table changes.
void frmDeviceConf::SyncConnection(int c) {
    const IoTable &t = tables[size_t(c)];
    ConfIoGrid[size_t(c)]->Refresh();
    DstProdSize[size_t(c)]->setText(t.ProducedLabel);
    DstConsSize[size_t(c)]->setText(t.ConsumedLabel);
    ShowBudget();
}

void frmDeviceConf::ShowBudget() {
    // No label yet means there is nowhere to show a budget.
    if (!LblBudget) return;
    // The model with every device as the working copy has it.
    auto edited = std::make_unique<ProjectConfig>(Project);
    // Only MAC, description and connections are copied from the working copy; every other field
    // keeps the project's value.
    for (int mac = 0; mac < MaxDevices; ++mac) {
        const DeviceEntry &d = working->Devices[mac];
        DeviceEntry &e = edited->Devices[mac];
        e.MacId = d.MacId;
        e.Description = d.Description;
        for (int k = 0; k < ConnectionsPerDevice; ++k)
            e.Connections[k] = d.Connections[k];
    }
    const BusBudget b = EstimateBusBudget(*edited);
    // Known false gives the fixed no-estimate message instead of figures.
    LblBudget->setText(b.Known ? QStringLiteral("Bus load estimate: %1 % worst case (%2 % "
                                                "typical); poll cycle about %3 ms")
                                     .arg(LoadPercentText(b.WorstPercent),
                                          LoadPercentText(b.Percent), CycleMsText(b.WorstCycleMs))
                               : QStringLiteral("No bus load estimate: the baud rate is unknown."));
}

void frmDeviceConf::ShowConnection(int index) {
    // An index out of range is ignored, leaving the current connection shown.
    if (index < 0 || index >= ConnectionsPerDevice) return;
    // The editor belongs to the grid being hidden.
    HideEditor();
    currentConnection = index;
    for (int i = 0; i < ConnectionsPerDevice; ++i) {
        const bool on = i == index;
        DstProdSize[size_t(i)]->setVisible(on);
        DstConsSize[size_t(i)]->setVisible(on);
        ConfIoGrid[size_t(i)]->setVisible(on);
        DstEPR[size_t(i)]->setVisible(on);
    }
    ConnectionType[size_t(index)]->setChecked(true);
}

void frmDeviceConf::ShowDevice(uint8_t mac) {
    if (mac >= MaxDevices) return;
    ShowConnection(0);
    const DeviceEntry &d = working->Devices[mac];
    for (int i = 0; i < ConnectionsPerDevice; ++i) {
        IoTable &t = tables[size_t(i)];
        t.ProducedLabel = "0";
        t.ConsumedLabel = "0";
        // An empty slot shows empty tables, zero sizes and the default rate of 200 ms.
        DstEPR[size_t(i)]->setText("200");
        t.ClearRows();
        if (d.MacId != EmptyMacId) {
            t.LoadRows(d.Connections[i]);
            DstEPR[size_t(i)]->setText(QString::number(d.Connections[i].PacketRate));
        }
        // Each connection is redrawn even though only the first is visible.
        SyncConnection(i);
    }
    // Also for an empty slot: the options must not keep the last device's state.
    ApplyCosCyclicRule(ConnCos);
    ApplyCosCyclicRule(ConnCyclic);
}

void frmDeviceConf::ApplyCosCyclicRule(int c) {
    // COS and Cyclic exclude each other: data in either disables the other's radio button.
    if (c == ConnCos)
        ConnectionType[ConnCyclic]->setEnabled(!tables[ConnCos].HasData());
    else if (c == ConnCyclic)
        ConnectionType[ConnCos]->setEnabled(!tables[ConnCyclic].HasData());
}

void frmDeviceConf::RefillDeviceList() {
    // While set, ActualDevice_Click ignores the combo box.
    refilling = true;
    ActualDevice->clear();
    int select = -1;
    for (int mac = 0; mac < MaxDevices; ++mac) {
        const DeviceEntry &d = working->Devices[mac];
        if (d.MacId == EmptyMacId) continue;
        ActualDevice->addItem(DeviceListItemText(uint8_t(mac), d.Description), mac);
        // Matched on the slot's stored MAC, not on the loop index.
        if (d.MacId == shownMac) select = ActualDevice->count() - 1;
    }
    // -1 leaves no entry selected when shownMac has no device.
    ActualDevice->setCurrentIndex(select);
    refilling = false;
    if (select >= 0)
        ChooseDevice(uint8_t(ActualDevice->itemData(select).toInt()));
    else
        ShowDevice(shownMac);
}

void frmDeviceConf::ChooseDevice(uint8_t mac) {
    if (mac >= MaxDevices) return;
    shownMac = mac;
    DstMACID->setText(QString::number(mac));
    DstDescription->setText(working->Devices[mac].Description.trimmed());
    ShowDevice(mac);
}

void frmDeviceConf::ActualDevice_Click(int index) {
    if (refilling || applying || index < 0) return;
    // The MAC is taken from the entry's text, not from its item data; a text that yields no MAC in
    // range is ignored.
    const int mac = DeviceListItemMac(ActualDevice->itemText(index));
    if (mac >= 0 && mac < MaxDevices) ChooseDevice(uint8_t(mac));
}

void frmDeviceConf::ConnectionType_Click(int index) {
    ShowConnection(index);
}

// ---------------------------------------------------------------- MAC ID and description

void frmDeviceConf::DstMACID_GotFocus() {
    // The MAC and node index at focus are what a changed value is compared with and moved from on
    // focus loss.
    focusMacId = shownMac;
    focusNodeIndex = NodeIndexOfMac(focusMacId);
}

void frmDeviceConf::DstMACID_LostFocus() {
    // An emptied box counts as MAC 0.
    if (DstMACID->text().isEmpty()) DstMACID->setText("0");
    const int value = int(LeadingNumber(DstMACID->text()));
    // An unchanged value only rewrites the text as a plain number.
    if (value == focusMacId) {
        DstMACID->setText(QString::number(value));
        return;
    }
    auto refuse = [&](const QString &text) {
        DstMACID->setText(QString::number(focusMacId));
        Ask(text, "Comment");
    };
    // A MAC counts as used when its working slot holds a device or when any node 0 to NodeCount
    // has it, so the range check below comes only after this test.
    bool inUse = value < MaxDevices && working->Devices[value].MacId != EmptyMacId;
    for (int i = 0; i <= working->NodeCount && !inUse; ++i)
        inUse = working->Nodes[i].MacId == value;
    if (inUse) {
        refuse("The MACID you set already is in use!!!");
        return;
    }
    // For example 64 is refused here unless a node already uses it, in which case the in-use
    // message is shown instead.
    if (value >= MaxDevices) {
        refuse("MACID is invalid. Value range: 0 ~ 63.");
        return;
    }
    const uint8_t to = uint8_t(value);
    // Only a device moves: an empty slot shown has no node and nothing to carry.
    if (working->Devices[focusMacId].MacId != EmptyMacId) {
        // The node entry follows the move only when one was found at focus time.
        if (focusNodeIndex >= 1) {
            working->Nodes[focusNodeIndex].MacId = to;
            working->Nodes[focusNodeIndex].Description = DstDescription->text().trimmed();
        }
        MoveWorkingSlot(*working, focusMacId, to);
    }
    shownMac = to;
    focusMacId = to;
    // Rebuilds the list so it shows the device under its new MAC and selects it.
    RefillDeviceList();
}

void frmDeviceConf::DstDescription_GotFocus() {
    // The text at focus is what a changed description is compared with.
    focusDescription = DstDescription->text().trimmed();
    focusNodeIndex = NodeIndexOfMac(shownMac);
}

void frmDeviceConf::DstDescription_LostFocus() {
    const QString value = DstDescription->text().trimmed();
    if (value != focusDescription) {
        // A description used by any node, including node 0, is refused and the old text is
        // restored.
        for (int j = 0; j <= working->NodeCount; ++j) {
            if (working->Nodes[j].Description != value) continue;
            DstDescription->setText(focusDescription);
            Ask("Symbolic description already exists!!!", "Comment");
            return;
        }
        // The node and the working slot both take the new text, and the text at focus moves with
        // it so a later refusal restores the new value.
        if (focusNodeIndex >= 1) working->Nodes[focusNodeIndex].Description = value;
        working->Devices[shownMac].Description = value;
        focusDescription = value;
    }
    // Also runs when nothing changed, so the list always shows the current descriptions.
    RefillDeviceList();
}

void frmDeviceConf::DstEPR_LostFocus(int index) {
    if (index < 0 || index >= ConnectionsPerDevice) return;
    QLineEdit *box = DstEPR[size_t(index)];
    IoConnection &c = Connection(index);
    // An emptied box keeps the rate it had; a rate beyond 16 bits would
    // reach the gateway cut short.
    if (box->text().trimmed().isEmpty()) {
        box->setText(QString::number(c.PacketRate));
        return;
    }
    // Only the leading number counts, and it is compared against the 16-bit limit before being
    // stored.
    const int64_t value = LeadingNumber(box->text());
    if (value > MaxPacketRate) {
        box->setText(QString::number(c.PacketRate));
        Ask(QStringLiteral("Packet rate is invalid. Value range: 0 ~ %1 ms.").arg(MaxPacketRate),
            "Comment");
        return;
    }
    // The box is rewritten to the number that was stored.
    if (box->text() != QString::number(value)) box->setText(QString::number(value));
    c.PacketRate = int(value);
    // A new rate changes the estimated bus load.
    ShowBudget();
}

// ---------------------------------------------------------------- configured I/O data

int frmDeviceConf::SelectedTypePosition() const {
    // A current item that is not selected is not used; the first selected item is used, or the
    // first type when nothing is selected.
    QTreeWidgetItem *item = AvailableTypes->currentItem();
    if (!item || !item->isSelected()) {
        const auto selected = AvailableTypes->selectedItems();
        item = selected.isEmpty() ? AvailableTypes->topLevelItem(0) : selected.first();
    }
    // 1-based position, so the third type in the list gives 3.
    return AvailableTypes->indexOfTopLevelItem(item) + 1;
}

void frmDeviceConf::btmAddConfIO_Click() {
    AddSelectedType();
}

void frmDeviceConf::AddSelectedType() {
    HideEditor();
    const int c = currentConnection;
    // Add returns false when the type is already in this connection's table.
    if (!tables[size_t(c)].Add(SelectedTypePosition(), Connection(c), MapInvalid())) {
        Ask("Already In Configurated Table!!", "Warning");
        return;
    }
    SyncConnection(c);
    ApplyCosCyclicRule(c);
}

void frmDeviceConf::btmDeleteCongIO_Click() {
    HideEditor();
    const int c = currentConnection;
    IoTable &t = tables[size_t(c)];
    // Only Ask goes on to the question; the other results end here, Blank without any message.
    switch (t.CheckDelete(Connection(c))) {
    case IoTable::DeleteCheck::NoData:
        Ask("No Data in Configured Table", "Warning");
        return;
    case IoTable::DeleteCheck::NoEntry:
        Ask("No Entry Selected.", "Comment");
        return;
    case IoTable::DeleteCheck::Blank:
        return;
    case IoTable::DeleteCheck::Ask:
        break;
    }
    // The dialog may be deleted while the modal question is open, so self is checked before
    // anything else is touched.
    QPointer<frmDeviceConf> self(this);
    // The device, connection and row the question named are kept for the check after the answer.
    const uint8_t mac = shownMac;
    const int row = t.CurrentRow();
    const MsgResult answer = UserPrompt().MsgBox(
        t.DeleteQuestion(), QStringLiteral("Delete Data\uFF01"), MsgIcon::None, MsgButtons::YesNo);
    // The answer is for the row it named.
    if (!self || answer != MsgResult::Yes) return;
    if (mac != shownMac || c != currentConnection || row != t.CurrentRow()) return;
    t.DeleteCurrentRow(Connection(c), MapInvalid());
    SyncConnection(c);
    ApplyCosCyclicRule(c);
}

void frmDeviceConf::GridCellPressed(int row, int col) {
    const int c = currentConnection;
    ConfiguredIoGrid *g = ConfIoGrid[size_t(c)];
    // The grid's current cell and the table's are both set, since mousePressEvent does not move
    // the grid's own current cell.
    g->setCurrentCell(row - 1, col - 1);
    tables[size_t(c)].SetCurrent(row, col);
    // Any cell other than a length cell closes the editor and returns focus to the grid.
    if (!tables[size_t(c)].CurrentIsLengthCell()) {
        HideEditor();
        g->setFocus(Qt::MouseFocusReason);
        return;
    }
    // A press on a length cell restarts its entry and opens the editor over it.
    const IoTable::Outcome o = tables[size_t(c)].RestartCurrentCell(Connection(c), MapInvalid());
    SyncConnection(c);
    ApplyCosCyclicRule(c);
    OpenCellEditor(o);
}

void frmDeviceConf::GridKeyTyped(const IoTable::KeyPress &k) {
    const int c = currentConnection;
    IoTable &t = tables[size_t(c)];
    // Keys on cells other than length cells are dropped.
    if (!t.CurrentIsLengthCell()) return;
    const IoTable::Outcome o = t.GridKey(k, Connection(c), MapInvalid());
    if (o.Beep) UserPrompt().Beep();
    SyncConnection(c);
    ApplyCosCyclicRule(c);
    // The editor opens only when the table asks for it, such as after a first digit.
    if (o.OpenEditor) OpenCellEditor(o);
}

void frmDeviceConf::EditorKeyTyped(const IoTable::KeyPress &k) {
    const int c = currentConnection;
    IoTable &t = tables[size_t(c)];
    const IoTable::Outcome o =
        t.EditorKey(k, txtEdit->text(), txtEdit->cursorPosition(), Connection(c), MapInvalid());
    if (o.Beep) UserPrompt().Beep();
    // The editor text and caret change only when the table reports a change.
    if (o.EditorChanged) {
        txtEdit->setText(o.EditorText);
        txtEdit->setCursorPosition(o.Caret);
    }
    SyncConnection(c);
    ApplyCosCyclicRule(c);
}

void frmDeviceConf::OpenCellEditor(const IoTable::Outcome &o) {
    const int c = currentConnection;
    ConfiguredIoGrid *g = ConfIoGrid[size_t(c)];
    const IoTable &t = tables[size_t(c)];
    // Nothing opens unless the current cell is a length cell.
    if (!t.CurrentIsLengthCell()) return;
    const QRect cell = g->CellRect(t.CurrentRow(), t.CurrentCol());
    // The cell rectangle is in viewport coordinates and is mapped into the dialog, which is the
    // editor's parent.
    txtEdit->setGeometry(QRect(g->viewport()->mapTo(this, cell.topLeft()), cell.size()));
    txtEdit->setText(o.EditorText);
    txtEdit->setCursorPosition(o.Caret);
    txtEdit->show();
    // Raised so the editor draws above the grid it covers.
    txtEdit->raise();
    txtEdit->setFocus(Qt::OtherFocusReason);
}

void frmDeviceConf::HideEditor() {
    // Checked because the grids are created, and their scroll signals connected, before the editor
    // exists.
    if (txtEdit) txtEdit->hide();
}

// ---------------------------------------------------------------- OK and Cancel

void frmDeviceConf::CmdBtn_Cancel_Click() {
    // closeEvent refuses the close while an apply runs.
    close();
}

void frmDeviceConf::CmdBtn_OK_Click() {
    // asking blocks a second OK while the download question is open.
    if (applying || asking || Diagram.OfflineMode) return;
    QPointer<frmDeviceConf> self(this);
    // The download stops the whole bus, even when nothing was changed.
    if (TheLink().IsConnected()) {
        asking = true;
        const MsgResult answer = UserPrompt().MsgBox(DownloadQuestion, "Device Configuration",
                                                     MsgIcon::Question, MsgButtons::YesNo);
        // The dialog may have gone while the question ran its event loop; then nothing more is
        // done.
        if (HandlerStack::IsGone(self)) return;
        asking = false;
        if (answer != MsgResult::Yes) return;
    }
    // What follows is this dialog's, though the question's own window was
    // the last to take events here.
    const HandlerStack::WindowScope mine(this);
    applying = true;
    CmdBtn_OK->setEnabled(false);
    // Clears applying before closing, so closeEvent accepts this close.
    auto unload = [&] {
        if (!self) return;
        applying = false;
        close();
    };

    // Also reached when the question was skipped because the link was down.
    if (!TheLink().IsConnected()) {
        ReportLinkDown();
        unload();
        return;
    }

    // What is sent and written back is the working copy as it stands now;
    // the dialog takes no edits until it closes.
    HideEditor();
    // Disabling body keeps every input control from editing while the apply runs.
    body->setEnabled(false);
    // A snapshot of the working copy is sent and later written back.
    const auto sent = std::make_unique<DeviceWorkingCopy>(*working);
    const QList<DeviceApplyAction> plan = DeviceApplyPlan(Project.NetId, *sent);

    QPointer<frmNETGW_DNM> main = frmNETGW_DNM::Instance();
    // Each callback checks the main window, which may close during the apply.
    auto advance = [main] {
        if (main) main->SetProgressValue(main->ProgressBar1()->value() + 1);
    };
    auto fill = [main] {
        if (main) main->SetProgressValue(main->ProgressBar1()->maximum());
    };
    // The progress maximum comes from the number of nodes being sent.
    if (main) main->StartProgressDisplay(DeviceApplyProgressMaximum(sent->NodeCount));

    const RequestResult result = RunDeviceApply(plan, {advance, {}});
    // A disconnect during the last pause has reset the model: nothing of
    // this configuration belongs there any more.
    const bool stillOnline =
        TheLink().IsConnected() && Diagram.OnlineMode && Diagram.NodeCount == sent->NodeCount;
    // A failed exchange, or a model no longer online with the same node count, discards
    // everything: nothing is written back and the dialog closes.
    if (result != RequestResult::Replied || !stillOnline) {
        ReportNoAcknowledgement();
        fill();
        unload();
        return;
    }

    // Only a replied apply on an unchanged online model reaches the write-back.
    WriteBackWorkingCopy(*sent);
    advance();
    // Each node caption is updated from the written-back data.
    if (main)
        for (int i = 1; i <= sent->NodeCount; ++i)
            main->Diagram1()->UpdateDeviceCaption(i);
    // The bar is filled in both outcomes before the dialog closes.
    fill();
    unload();
}
