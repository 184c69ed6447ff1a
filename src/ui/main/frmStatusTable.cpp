/*
 * Shows each device's connections with their reported status in a grid. While connected, it pauses
 * the main window's status poller on load and resumes it when a close is accepted. Without a link,
 * only the title row is filled and the link-down message is shown.
 */
#include "ui/main/frmStatusTable.h"

#include "link/Exchange.h"
#include "link/GatewayLink.h"
#include "model/TableViews.h"
#include "ui/main/frmNETGW_DNM.h"

#include <QCloseEvent>

frmStatusTable::frmStatusTable(QWidget *mainWindow)
    : TableWindow(mainWindow, "frmStatusTable", "Status Table",
                  700 + 1300 + 1000 + 1000 + 1000 + 600) {
    PlaceAtDesignedPosition();
}

void frmStatusTable::Form_Load() {
    TableContent content = StatusTableContent();
    if (!TheLink().IsConnected()) {
        // Nothing the gateway reported can be trusted now: the titles only.
        content.Rows.resize(1);
        FillGrid(content);
        ReportLinkDown();
        return;
    }
    frmNETGW_DNM::PausePoller();
    FillGrid(content);
}

void frmStatusTable::closeEvent(QCloseEvent *event) {
    QWidget::closeEvent(event);
    if (event->isAccepted()) frmNETGW_DNM::ResumePoller();
}
