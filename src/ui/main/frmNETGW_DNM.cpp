#include "ui/main/frmNETGW_DNM.h"

#include "modules/ParaDef.h"

frmNETGW_DNM::frmNETGW_DNM(QWidget *parent) : QMainWindow(parent)
{
    setObjectName("frmNETGW_DNM");
    ResetAll();
    setWindowTitle("GX-4120 Utility (Communication Mode)");
}
