#pragma once
// The Address Table: each device's input and output rows with their data
// lengths and offsets, by MAC ID.

#include "ui/main/frmDeviceTable.h"

class frmAddressTable : public TableWindow {
    Q_OBJECT
public:
    explicit frmAddressTable(QWidget *mainWindow);

protected:
    void Form_Load() override;
};
