// gx4120-cli: commissioning and checking GX-4120 gateways from scripts.
// Runs without a display; nothing ever waits for a dialog.

#include "cli/Args.h"
#include "cli/Commands.h"
#include "cli/Console.h"
#include "platform/EventLoop.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <cstring>
#include <memory>

int main(int argc, char **argv) {
    PreferQtEventLoop();
    // The report lays out text, which takes fonts: a GUI application, but
    // one that needs no display.
    std::unique_ptr<QCoreApplication> app;
    if (argc > 1 && std::strcmp(argv[1], "report") == 0) {
        if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
        app = std::make_unique<QGuiApplication>(argc, argv);
    } else {
        app = std::make_unique<QCoreApplication>(argc, argv);
    }
    // The same name as the program's, so both keep their backups in one folder.
    QCoreApplication::setApplicationName(QStringLiteral("GX-4120 Utility"));
    CliPrompt prompt;
    SetUserPrompt(&prompt);
    const int rc = RunCli(ParseArgs(QCoreApplication::arguments().mid(1)));
    SetUserPrompt(nullptr);
    return rc;
}
