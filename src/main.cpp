#include "platform/widgets/QtPrompt.h"
#include "ui/main/frmNETGW_DNM.h"

#include <QApplication>

int main(int argc, char **argv) {
    QApplication app(argc, argv);
    QApplication::setApplicationName("GX-4120 Utility");
    QtPrompt prompt;
    SetUserPrompt(&prompt);
    frmNETGW_DNM w;
    w.show();
    const int rc = QApplication::exec();
    SetUserPrompt(nullptr);
    return rc;
}
