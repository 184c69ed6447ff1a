/*
 * Shows the findings of CheckConfiguration on the global Project in a four-column list, with a
 * summary line above it and the bus budget text below. CmdRefresh_Click reruns the check and
 * rebuilds every row. It runs when the window is built, on Refresh, and when the main window emits
 * ConfigurationChanged while this window is visible. A double-click or Enter on a row goes through
 * OpenMend. OpenMend finds the finding in the stored result by its row index. For a device finding
 * it first points the diagram's ActiveNode at that device, then asks the main window to open the
 * child window that mends it.
 */
#include "ui/check/frmCheckConfig.h"

#include "model/ProjectConfig.h"
#include "platform/Prompt.h"
#include "platform/widgets/Placement.h"
#include "platform/widgets/Twips.h"
#include "ui/main/frmNETGW_DNM.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QStyle>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace {

// ColumnCount ends the list, so it sizes the width table and bounds every loop over the columns.
enum Column { ColSeverity, ColWhere, ColMessage, ColMend, ColumnCount };

// Widths in twips, turned into pixels for the screen by TwipsToPixelsX; the last column also
// stretches with the header.
constexpr int ColumnWidthsTwips[ColumnCount] = {1400, 3400, 5600, 6400};

// Every level other than Error reads as "Warning".
QString SeverityWord(Severity s) {
    return s == Severity::Error ? QStringLiteral("Error") : QStringLiteral("Warning");
}

// The row of the diagram that shows the device, or -1.
int NodeOfDevice(int mac) {
    // Searches rows 1 through NodeCount and never reaches row MaxDevices or beyond; the first row
    // with the MAC ID wins.
    for (int i = 1; i <= Diagram.NodeCount && i < MaxDevices; ++i)
        if (Diagram.NodeList[i].MacId == mac) return i;
    return -1;
}

} // namespace

frmCheckConfig::frmCheckConfig(frmNETGW_DNM *mainWindow)
    : QWidget(mainWindow, Qt::Dialog), mainWindow(mainWindow) {
    setObjectName("frmCheckConfig");
    setWindowTitle("Check Configuration");
    setAttribute(Qt::WA_DeleteOnClose);

    LblSummary = new QLabel(this);
    LblSummary->setObjectName("LblSummary");
    LblSummary->setTextFormat(Qt::PlainText);

    ListFindings = new QTreeWidget(this);
    ListFindings->setObjectName("ListFindings");
    ListFindings->setAccessibleName("Findings");
    ListFindings->setAccessibleDescription(
        "Double-click a finding to open the window that mends it.");
    ListFindings->setRootIsDecorated(false);
    ListFindings->setUniformRowHeights(true);
    ListFindings->setAlternatingRowColors(true);
    ListFindings->setColumnCount(ColumnCount);
    ListFindings->setHeaderLabels({"Severity", "Concerns", "Finding", "How to mend"});
    ListFindings->header()->setStretchLastSection(true);
    for (int c = 0; c < ColumnCount; ++c)
        ListFindings->setColumnWidth(c, TwipsToPixelsX(ColumnWidthsTwips[c]));
    // A double-click, or Enter on the current finding; not the activation
    // of styles that activate on a single click.
    connect(ListFindings, &QTreeWidget::itemDoubleClicked, this,
            [this](QTreeWidgetItem *item, int) { ListFindings_DblClick(item); });
    // eventFilter catches Return and Enter on the list and treats them as a double-click on the
    // current row.
    ListFindings->installEventFilter(this);

    LblBudget = new QLabel(this);
    LblBudget->setObjectName("LblBudget");
    LblBudget->setTextFormat(Qt::PlainText);
    LblBudget->setWordWrap(true);

    CmdRefresh = new QPushButton("&Refresh", this);
    CmdRefresh->setObjectName("CmdRefresh");
    CmdClose = new QPushButton("Close", this);
    CmdClose->setObjectName("CmdClose");
    connect(CmdRefresh, &QPushButton::clicked, this, &frmCheckConfig::CmdRefresh_Click);
    connect(CmdClose, &QPushButton::clicked, this, &QWidget::close);

    auto *buttons = new QHBoxLayout;
    buttons->addWidget(LblBudget, 1);
    buttons->addWidget(CmdRefresh);
    buttons->addWidget(CmdClose);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(LblSummary);
    layout->addWidget(ListFindings, 1);
    layout->addLayout(buttons);

    // Another window has changed the model, or the model is gone.
    if (mainWindow)
        connect(mainWindow, &frmNETGW_DNM::ConfigurationChanged, this, [this] {
            // A hidden window is not rechecked; its list stays as last built until Refresh runs.
            if (isVisible()) CmdRefresh_Click();
        });

    resize(TwipsToPixelsX(17400), TwipsToPixelsY(5400));
    CentreOnScreen(this);
    // The first check runs before the window is shown, so it opens with its list already filled.
    CmdRefresh_Click();
}

// MasterSettings, and any value outside the listed cases, maps to the master settings window.
QString frmCheckConfig::MendWindowChild(MendWindow w) {
    switch (w) {
    case MendWindow::DeviceConfiguration:
        return QStringLiteral("frmDeviceConf");
    case MendWindow::MemoryMapping:
        return QStringLiteral("frmInternalMem");
    case MendWindow::BusParameters:
        return QStringLiteral("frmBusParameters");
    case MendWindow::MasterSettings:
        break;
    }
    return QStringLiteral("frmMasterSetting");
}

void frmCheckConfig::CmdRefresh_Click() {
    // The result is kept as well as shown: OpenMend indexes result.Findings with the list's row
    // number, so rows must be added in Findings order, one per finding.
    result = CheckConfiguration(Project);

    const QIcon errorIcon = style()->standardIcon(QStyle::SP_MessageBoxCritical);
    const QIcon warningIcon = style()->standardIcon(QStyle::SP_MessageBoxWarning);
    // clear deletes the previous items along with their rows.
    ListFindings->clear();
    // Items are gathered first and added in one call.
    QList<QTreeWidgetItem *> items;
    for (const Finding &f : std::as_const(result.Findings)) {
        auto *item = new QTreeWidgetItem;
        item->setIcon(ColSeverity, f.Level == Severity::Error ? errorIcon : warningIcon);
        item->setText(ColSeverity, SeverityWord(f.Level));
        item->setText(ColWhere, f.Where);
        item->setText(ColMessage, f.Message);
        item->setText(ColMend, f.Mend);
        // The whole finding where the columns cut it off.
        const QString tip = QStringLiteral("%1: %2\n%3\nDouble-click to open %4.")
                                .arg(f.Where, f.Message, f.Mend, MendWindowName(f.Window));
        for (int c = 0; c < ColumnCount; ++c)
            item->setToolTip(c, tip);
        items << item;
    }
    ListFindings->addTopLevelItems(items);

    // Clean decides between the all-clear text and the counts; the budget line below is set in
    // both cases.
    if (result.Clean())
        LblSummary->setText("No findings: nothing a gateway would refuse, and nothing that "
                            "would not work as meant.");
    else
        LblSummary->setText(QStringLiteral("%1 error(s), %2 warning(s). Double-click a finding "
                                           "to open the window that mends it.")
                                .arg(result.Errors())
                                .arg(result.Warnings()));
    LblBudget->setText(BudgetSummaryText(result.Budget));
}

bool frmCheckConfig::eventFilter(QObject *watched, QEvent *event) {
    // Only a key press on the list with a current item is taken over; every other event gets the
    // default handling.
    if (watched == ListFindings && event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent *>(event)->key();
        if ((key == Qt::Key_Return || key == Qt::Key_Enter) && ListFindings->currentItem()) {
            ListFindings_DblClick(ListFindings->currentItem());
            // Returning true keeps the tree's own handling from also acting on the key.
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

void frmCheckConfig::ListFindings_DblClick(QTreeWidgetItem *item) {
    // An item not in the list gives -1, which OpenMend rejects.
    OpenMend(ListFindings->indexOfTopLevelItem(item));
}

void frmCheckConfig::OpenMend(int row) {
    // A row outside the current findings, for example one left from a list since rebuilt, or a
    // window with no main window, opens nothing.
    if (row < 0 || row >= result.Findings.size() || !mainWindow) return;
    // Taken by value, so what follows does not depend on result staying as it is.
    const Finding f = result.Findings[row];
    const QString child = MendWindowChild(f.Window);
    if (f.Window == MendWindow::DeviceConfiguration) {
        // The dialog opens on the active row: the finding's device.
        const int node = NodeOfDevice(f.About.MacId);
        if (node < 0) {
            // A device with no diagram row cannot be selected for the dialog, so the user is told
            // instead and nothing opens.
            UserPrompt().MsgBox(QStringLiteral("%1 has no row on the diagram: mend it in the "
                                               "settings file, or delete it.")
                                    .arg(f.Where),
                                "Check Configuration", MsgIcon::Information);
            return;
        }
        Diagram.ActiveNode = uint8_t(node);
    }
    mainWindow->ShowChildWindow(child);
}
