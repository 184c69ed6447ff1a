#include "ui/main/frmAddressTable.h"

#include "model/TableViews.h"

frmAddressTable::frmAddressTable(QWidget *mainWindow)
    : TableWindow(mainWindow, "frmAddressTable", "Address Table",
                  700 + 1150 + 1000 + 800 + 600 + 500 + 600 + 650 + 550 + 600) {}

void frmAddressTable::Form_Load() {
    // Centred once filled: the filling sizes the window.
    FillGrid(AddressTableContent());
    CentreOnScreen();
}
