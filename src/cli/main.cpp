// gx4120-cli: commissioning and checking GX-4120 gateways from scripts.
// Runs without a display; nothing ever waits for a dialog.

#include "cli/Args.h"
#include "cli/Commands.h"
#include "cli/Console.h"
#include "platform/EventLoop.h"

#include <QCoreApplication>

int main(int argc, char **argv) {
    PreferQtEventLoop();
    QCoreApplication app(argc, argv);
    // The same name as the program's, so both keep their backups in one folder.
    QCoreApplication::setApplicationName(QStringLiteral("GX-4120 Utility"));
    CliPrompt prompt;
    SetUserPrompt(&prompt);
    const int rc = RunCli(ParseArgs(QCoreApplication::arguments().mid(1)));
    SetUserPrompt(nullptr);
    return rc;
}
