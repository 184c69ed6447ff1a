/*
 * Turns the arguments after the program name into a ProgramArguments value: at most one settings
 * file, an action that prints and exits, or an error text. Arguments are read left to right. An
 * option is help, version, or one of Qt's own options, which is skipped together with its value so
 * that Qt can take it later. The first "--" makes every later argument a file name. The help and
 * version texts are built here too.
 */
#include "platform/ProgramArguments.h"

#include "ProgramVersion.h"

namespace {

// Options that QGuiApplication and QApplication take out of the command line
// themselves. Qt accepts them with one dash or two.
struct QtOption {
    const char *Name;
    bool TakesValue;
};
// Names are stored without dashes. TakesValue means the value comes either after '=' in the same
// argument or as the next argument.
constexpr QtOption QtOptions[] = {
    {"platform", true},        {"platformpluginpath", true},
    {"platformtheme", true},   {"plugin", true},
    {"qwindowgeometry", true}, {"qwindowicon", true},
    {"qwindowtitle", true},    {"session", true},
    {"display", true},         {"geometry", true},
    {"style", true},           {"stylesheet", true},
    {"reverse", false},        {"widgetcount", false},
};

// Exact, case-sensitive match against the table; nullptr for any other name.
const QtOption *FindQtOption(const QString &name) {
    for (const QtOption &o : QtOptions)
        if (name == QLatin1String(o.Name)) return &o;
    return nullptr;
}

// An Error result keeps SettingsFile empty, so nothing is opened.
ProgramArguments Failed(const QString &error) {
    ProgramArguments r;
    r.What = ProgramArguments::Action::Error;
    r.Error = error;
    return r;
}

} // namespace

ProgramArguments ParseProgramArguments(const QStringList &arguments) {
    ProgramArguments r;
    bool optionsEnded = false;
    // Parsing stops at the first problem. With "a.ini b.ini --help", the error about two files is
    // returned before --help is reached.
    for (qsizetype i = 0; i < arguments.size(); ++i) {
        const QString &arg = arguments[i];
        if (!optionsEnded && arg == QLatin1String("--")) {
            optionsEnded = true;
            continue;
        }
        // A lone "-" would mean standard input, which cannot hold a settings file.
        if (!optionsEnded && arg.startsWith('-')) {
            // Help and version return at once, and the arguments after them are not looked at.
            if (arg == QLatin1String("-h") || arg == QLatin1String("--help"))
                return {ProgramArguments::Action::Help, {}, {}};
            if (arg == QLatin1String("--version"))
                return {ProgramArguments::Action::Version, {}, {}};
            // Strips one or two dashes. "-style=fusion" gives "style=fusion" and the name "style";
            // a lone "-" gives an empty name, which is reported as an unknown option.
            const QString bare = arg.mid(arg.startsWith(QLatin1String("--")) ? 2 : 1);
            const qsizetype equals = bare.indexOf('=');
            const QtOption *qt = FindQtOption(equals < 0 ? bare : bare.left(equals));
            if (!qt) return Failed(QStringLiteral("unknown option '%1'").arg(arg));
            // "-style fusion" takes the next argument as the value; "--platform" as the last
            // argument is an error.
            if (qt->TakesValue && equals < 0) {
                if (i + 1 >= arguments.size())
                    return Failed(QStringLiteral("option '%1' needs a value").arg(arg));
                // The value is skipped whatever it looks like, even when it begins with '-'.
                ++i;
            }
            continue;
        }
        // An empty argument, such as a quoted "", is never taken as a file name.
        if (arg.isEmpty()) return Failed(QStringLiteral("the settings file name is empty"));
        // A second file name is an error, not a replacement for the first.
        if (!r.SettingsFile.isEmpty())
            return Failed(QStringLiteral("only one settings file can be opened, not '%1' and '%2'")
                              .arg(r.SettingsFile, arg));
        r.SettingsFile = arg;
    }
    return r;
}

QString ProgramUsage() {
    return QStringLiteral(
        "Usage: gx4120 [OPTION]... [FILE]\n"
        "Configure and diagnose a GX-4120 Modbus TCP / DeviceNet gateway.\n"
        "\n"
        "FILE is a settings file to open in offline mode, as File > Load Setting does.\n"
        "Without it the utility starts in communication mode.\n"
        "\n"
        "  -h, --help     show this help and exit\n"
        "      --version  show the version and exit\n"
        "      --         take what follows as the file name, even if it begins with '-'\n"
        "\n"
        "Qt's own options (-platform, -style, -display, ...) are passed on to Qt.\n"
        "Exit status: 0, or 2 for a command line that cannot be used.\n");
}

QString ProgramVersionText() {
    return QStringLiteral("gx4120 (GX-4120 Utility) %1\n").arg(ProgramVersion());
}
