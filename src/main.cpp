/*
 * Starts the utility. The command-line arguments are parsed first, so help, version or a usage
 * error ends the program with its text and exit status before any window exists. Only a Run
 * request creates the application, installs a widget-based prompt, shows the main window and
 * enters the event loop.
 */
#include "ProgramVersion.h"
#include "platform/EventLoop.h"
#include "platform/ProgramArguments.h"
#include "platform/widgets/QtPrompt.h"
#include "ui/main/frmNETGW_DNM.h"

#include <QApplication>

#include <cstdio>

int main(int argc, char **argv) {
    // Read before QApplication so that --help, --version and a mistake print
    // and exit without opening a display.
    QStringList given;
    for (int i = 1; i < argc; ++i)
        given << QString::fromLocal8Bit(argv[i]);
    const ProgramArguments args = ParseProgramArguments(given);
    switch (args.What) {
    case ProgramArguments::Action::Help:
        std::fputs(ProgramUsage().toLocal8Bit().constData(), stdout);
        return 0;
    case ProgramArguments::Action::Version:
        std::fputs(ProgramVersionText().toLocal8Bit().constData(), stdout);
        return 0;
    case ProgramArguments::Action::Error:
        std::fprintf(stderr, "gx4120: %s\nTry 'gx4120 --help' for more information.\n",
                     args.Error.toLocal8Bit().constData());
        return UsageExitStatus;
    case ProgramArguments::Action::Run:
        break;
    }

    PreferQtEventLoop();
    QApplication app(argc, argv);
    QApplication::setApplicationName("GX-4120 Utility");
    QApplication::setApplicationVersion(ProgramVersion());
    // Ties the window to the installed desktop entry and its icon.
    QGuiApplication::setDesktopFileName("org.gx4120.Utility");
    // The prompt lives in this stack frame, so it is unregistered after the event loop ends and
    // before main returns and destroys it.
    QtPrompt prompt;
    SetUserPrompt(&prompt);
    frmNETGW_DNM w;
    w.show();
    // A settings file named on the command line is opened only after the window is shown.
    if (!args.SettingsFile.isEmpty()) w.OpenSettingsFile(args.SettingsFile);
    const int rc = QApplication::exec();
    SetUserPrompt(nullptr);
    return rc;
}
