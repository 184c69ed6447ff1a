#pragma once
// The Status Table: each device's connections with the status the gateway
// last reported. The status poller rests while it is open.

#include "ui/main/frmDeviceTable.h"

class frmStatusTable : public TableWindow {
    Q_OBJECT
public:
    explicit frmStatusTable(QWidget *mainWindow);

protected:
    void Form_Load() override;
    void closeEvent(QCloseEvent *event) override;
};
