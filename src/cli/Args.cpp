/*
 * Turns the program's command line into a CliArgs and checks it, and supplies the help texts, the
 * version text and the ranking of exit statuses. ParseArgs first handles the help and version
 * forms, then looks the command up in the Commands table. It reads each further argument as an
 * operand or as an option that table allows. Check then applies each command's rules on operands
 * and option combinations, and validates every gateway address. Nothing is thrown: the first
 * problem goes into Error, prefixed with the command's name, and the arguments parsed so far are
 * returned with it.
 */
#include "cli/Args.h"

#include "ProgramVersion.h"
#include "fleet/Address.h"

#include <QCoreApplication>

#include <initializer_list>
#include <iterator>

namespace {

// One row per command: the CliCommand a typed name selects and the options ParseArgs accepts for
// it. An option missing from the row is refused as unknown.
struct CommandInfo {
    CliCommand Command;
    const char *Name;
    // The options it takes; a trailing '=' marks one with a value.
    std::initializer_list<const char *> Options;
};

// Both Find overloads search this table in order. A command without a row has no typed name and
// falls back to the program name in CommandName. Options are written with their dashes as typed:
// "--gateway=" takes a value, while "--json" does not.
const CommandInfo Commands[] = {
    {CliCommand::Backup, "backup", {"--gateway=", "-o=", "--inventory=", "--jobs="}},
    {CliCommand::Diff, "diff", {"--json"}},
    {CliCommand::Plan, "plan", {"--gateway=", "--reset"}},
    {CliCommand::Restore,
     "restore",
     {"--gateway=", "--dry-run", "--backup=", "--rollback-on-failure", "--reset", "--yes",
      "--all-groups", "--inventory=", "--jobs=", "--json", "--junit="}},
    {CliCommand::Verify, "verify", {"--gateway=", "--json", "--inventory=", "--jobs=", "--junit="}},
    {CliCommand::Monitor,
     "monitor",
     {"--gateway=", "--interval=", "--json-lines", "--signals=", "--csv", "--duration="}},
    {CliCommand::ExportMap, "export-map", {"--csv"}},
    {CliCommand::Eeprom, "eeprom", {"--port=", "--no-verify"}},
    {CliCommand::Check, "check", {"--json"}},
    {CliCommand::Report, "report", {"-o="}},
};

// An exact, case-sensitive match of the typed name; nullptr for an unknown name.
const CommandInfo *Find(const QString &name) {
    for (const CommandInfo &c : Commands)
        if (name == QLatin1String(c.Name)) return &c;
    return nullptr;
}

// Returns nullptr for commands that have no row, such as Help and Version.
const CommandInfo *Find(CliCommand command) {
    for (const CommandInfo &c : Commands)
        if (c.Command == command) return &c;
    return nullptr;
}

// Whether the command lists the option, and whether it takes a value (a
// trailing '=' in the list).
bool Known(const CommandInfo &c, const QString &name, bool &takesValue) {
    // Each listed name is compared after its trailing '=' is dropped. For '--jobs=', the name
    // "--jobs" matches with takesValue set to true. takesValue is left untouched when nothing
    // matches.
    for (const char *listed : c.Options) {
        QString s = QLatin1String(listed);
        const bool value = s.endsWith(QLatin1Char('='));
        if (value) s.chop(1);
        if (s == name) {
            takesValue = value;
            return true;
        }
    }
    return false;
}

// Takes the arguments by value and returns them with Error set, so the caller still sees
// everything parsed up to the error.
CliArgs Fail(CliArgs a, const QString &error) {
    a.Error = error;
    return a;
}

// Runs only after every argument is read, since its rules combine options given in any order.
CliArgs Check(CliArgs a) {
    const QString name = CommandName(a.Command);
    // Returns a message when Files holds fewer or more than n operands, and an empty string when
    // the count is right. A shortfall names what is missing, and an excess names the first extra
    // operand, at index n. For example, n = 1 with Files [a, b] gives "unexpected operand 'b'".
    auto operands = [&](int n, const char *what) -> QString {
        if (a.Files.size() < n) return QStringLiteral("%1 is missing").arg(QLatin1String(what));
        if (a.Files.size() > n) return QStringLiteral("unexpected operand '%1'").arg(a.Files.at(n));
        return {};
    };
    // Exactly one --gateway is required; an empty string means that rule holds.
    auto oneGateway = [&]() -> QString {
        if (a.Gateways.isEmpty()) return QStringLiteral("--gateway is required");
        if (a.Gateways.size() > 1) return QStringLiteral("--gateway may be given only once");
        return {};
    };
    QString e;
    // With an inventory, no operands and no --gateway are allowed. Backup needs -o, --backup is
    // refused, and restore needs --yes or --dry-run. This branch returns early, so the per-command
    // rules and the address check below never run for inventory runs.
    if (!a.Inventory.isEmpty()) {
        // The inventory names the gateways and their files.
        e = operands(0, "");
        if (e.isEmpty() && !a.Gateways.isEmpty())
            e = QStringLiteral("--inventory names the gateways: leave --gateway out");
        if (e.isEmpty() && a.Command == CliCommand::Backup && a.Output.isEmpty())
            e = QStringLiteral("--inventory needs -o DIR, the folder for the backups");
        if (e.isEmpty() && !a.BackupFile.isEmpty())
            e = QStringLiteral("--backup names one file: with --inventory each backup goes to "
                               "the backups folder, named after its gateway");
        if (e.isEmpty() && a.Command == CliCommand::Restore && !a.Yes && !a.DryRun)
            e = QStringLiteral("--inventory writes only with --yes (or --dry-run to see the "
                               "plans)");
        if (!e.isEmpty()) return Fail(a, name + QStringLiteral(": ") + e);
        return a;
    }
    // Without an inventory, --jobs, --junit and restore's --json are refused. JobsGiven marks
    // --jobs even when its value is the default.
    if (a.JobsGiven || !a.JUnit.isEmpty() || (a.Json && a.Command == CliCommand::Restore))
        return Fail(a, name + QStringLiteral(": --jobs, --junit and restore's --json belong to "
                                             "--inventory"));
    switch (a.Command) {
    case CliCommand::Backup:
        e = operands(0, "");
        if (e.isEmpty()) e = oneGateway();
        break;
    case CliCommand::Diff:
        // operands(2) names a missing second side. When there is no operand at all, that message
        // is replaced so both sides are asked for. One operand gives "a second side ... is
        // missing", and none gives "two sides ... are needed".
        e = operands(2, "a second side (FILE or gw:ADDRESS)");
        if (a.Files.isEmpty()) e = QStringLiteral("two sides (FILE or gw:ADDRESS) are needed");
        break;
    case CliCommand::Plan:
    case CliCommand::Verify:
        e = operands(1, "the settings file");
        // Plan and verify take exactly one settings file and exactly one gateway.
        if (e.isEmpty()) e = oneGateway();
        break;
    case CliCommand::Restore:
        e = operands(1, "the settings file");
        // Restore accepts several gateways, but --backup names one file and so is refused with
        // more than one.
        if (e.isEmpty() && a.Gateways.isEmpty()) e = QStringLiteral("--gateway is required");
        if (e.isEmpty() && !a.BackupFile.isEmpty() && a.Gateways.size() > 1)
            e = QStringLiteral("--backup names one file: with several gateways leave it out, "
                               "and each backup goes to the backups folder");
        break;
    case CliCommand::Monitor:
        // The gateway as an operand, as diff names it, or with --gateway.
        if (a.Files.size() == 1 && IsGatewaySide(a.Files[0]) && a.Gateways.isEmpty())
            a.Gateways << GatewayOfSide(a.Files.takeFirst());
        e = operands(0, "");
        if (e.isEmpty()) e = oneGateway();
        // The comparison is true when exactly one of --csv and --signals is given.
        if (e.isEmpty() && a.Csv != !a.SignalsFile.isEmpty())
            e = QStringLiteral("--signals FILE and --csv go together: the signals are recorded "
                               "as CSV");
        if (e.isEmpty() && a.Csv && a.JsonLines)
            e = QStringLiteral("--csv and --json-lines exclude each other");
        // --duration is accepted only together with --csv.
        if (e.isEmpty() && a.DurationS > 0 && !a.Csv)
            e = QStringLiteral("--duration belongs to a recording (--signals FILE --csv)");
        break;
    case CliCommand::ExportMap:
    case CliCommand::Check:
        // Export-map and check take one operand, a file or a gw: side. That side's address is
        // checked below.
        e = operands(1, "the settings file or gw:ADDRESS");
        break;
    case CliCommand::Report:
        e = operands(1, "the settings file or gw:ADDRESS");
        if (e.isEmpty() && a.Output.isEmpty())
            e = QStringLiteral("-o NAME.pdf or -o NAME.html is required");
        // The ending is compared case-insensitively, so "Plant.PDF" and "x.htm" are both accepted.
        if (e.isEmpty() && !a.Output.endsWith(QLatin1String(".pdf"), Qt::CaseInsensitive) &&
            !a.Output.endsWith(QLatin1String(".html"), Qt::CaseInsensitive) &&
            !a.Output.endsWith(QLatin1String(".htm"), Qt::CaseInsensitive))
            e = QStringLiteral("-o names a .pdf or .html file, not '%1'").arg(a.Output);
        break;
    case CliCommand::Eeprom:
        if (a.Files.isEmpty()) {
            e = QStringLiteral("import or export is missing");
            break;
        }
        // The first operand is the action and is removed from Files, so operands(1) then counts
        // only the image file.
        a.EepromAction = a.Files.takeFirst();
        if (a.EepromAction != QLatin1String("import") && a.EepromAction != QLatin1String("export"))
            e = QStringLiteral("'%1' is neither import nor export").arg(a.EepromAction);
        else if (!(e = operands(1, "the image file")).isEmpty())
            ;
        else if (a.Port.isEmpty())
            e = QStringLiteral("--port is required");
        else if (a.NoVerify && a.EepromAction == QLatin1String("import"))
            e = QStringLiteral("--no-verify belongs to export");
        break;
    // Help, Version and None have no operand rules here.
    default:
        break;
    }
    // A mistyped address is the user's to fix, not a gateway that is down.
    if (e.isEmpty() && a.Command != CliCommand::Eeprom) {
        QStringList addresses = a.Gateways;
        for (const QString &operand : a.Files)
            if (IsGatewaySide(operand) && !GatewayOfSide(operand).isEmpty())
                addresses << GatewayOfSide(operand);
        for (const QString &address : addresses)
            if (const AddressCheck check = CheckAddress(address); !check.Sound()) {
                e = QStringLiteral("not an address: %1").arg(address);
                // For a leading zero the message adds check.Key as the form to write instead.
                if (check.Result == AddressCheck::Verdict::LeadingZero)
                    e += QStringLiteral(" (a leading zero is read as octal by some programs: "
                                        "write %1)")
                             .arg(check.Key);
                break;
            }
    }
    // The command's name prefixes the message, as in every other refusal from Check.
    if (!e.isEmpty()) return Fail(a, name + QStringLiteral(": ") + e);
    return a;
}

} // namespace

// Ranks each exit by its position in Order and keeps the one ranked highest. An exit not in Order
// ranks like ExitUsage (4), but the value returned is that exit itself, so {99} gives 99. Ties
// keep the first. For example, {ExitDiffers, ExitUnreachable} gives ExitUnreachable, and an empty
// list gives ExitOk.
int WorstExit(const QList<int> &exits) {
    // From harmless to worst; anything else counts as a usage error.
    static constexpr int Order[] = {
        ExitOk,          ExitDiffers,         ExitStopped,      ExitChanged,       ExitUsage,
        ExitUnreachable, ExitNotAcknowledged, ExitStillDiffers, ExitRollbackFailed};
    auto rank = [](int exit) {
        for (int i = 0; i < int(std::size(Order)); ++i)
            if (Order[i] == exit) return i;
        return 4;
    };
    int worst = ExitOk;
    for (int e : exits)
        if (rank(e) > rank(worst)) worst = e;
    return worst;
}

// Falls back to the program's name for commands that have no row, such as Help and Version.
QString CommandName(CliCommand command) {
    if (const CommandInfo *c = Find(command)) return QLatin1String(c->Name);
    return QLatin1String(CliProgram);
}

// Only the lowercase prefix "gw:" marks a gateway side.
bool IsGatewaySide(const QString &operand) {
    return operand.startsWith(QLatin1String("gw:"));
}

// Drops the three-character prefix and surrounding spaces: "gw: plc1 " gives "plc1", and a bare
// "gw:" gives an empty string.
QString GatewayOfSide(const QString &operand) {
    return operand.mid(3).trimmed();
}

QString VersionText() {
    return QStringLiteral("%1 %2").arg(QLatin1String(CliProgram), ProgramVersion());
}

// An empty list fails. The help and version forms are recognised only as the first argument.
CliArgs ParseArgs(const QStringList &args) {
    CliArgs a;
    if (args.isEmpty()) return Fail(a, QStringLiteral("a command is missing"));
    const QString first = args.first();
    // --help or -h as the first argument asks for the general help and ignores everything after
    // it.
    if (first == QLatin1String("--help") || first == QLatin1String("-h")) {
        a.Command = CliCommand::Help;
        return a;
    }
    if (first == QLatin1String("--version")) {
        a.Command = CliCommand::Version;
        // --version must stand alone, but the command stays Version alongside the error.
        if (args.size() > 1) return Fail(a, QStringLiteral("--version takes nothing more"));
        return a;
    }
    // "help CMD" selects that command's help, and an unknown CMD fails. Plain "help" sets only the
    // command.
    if (first == QLatin1String("help")) {
        a.Command = CliCommand::Help;
        if (args.size() > 2) return Fail(a, QStringLiteral("help: one command at most"));
        if (args.size() == 2) {
            const CommandInfo *c = Find(args.at(1));
            if (!c) return Fail(a, QStringLiteral("help: unknown command '%1'").arg(args.at(1)));
            a.HelpFor = c->Command;
        }
        return a;
    }
    // Anything else first must be a command name from the table; options before the command are
    // not read.
    const CommandInfo *info = Find(first);
    if (!info) return Fail(a, QStringLiteral("unknown command '%1'").arg(first));
    a.Command = info->Command;
    const QString name = QLatin1String(info->Name);

    // After "--" every argument is an operand, even one starting with '-'. A lone "-" is always an
    // operand.
    bool operandsOnly = false;
    for (int i = 1; i < args.size(); ++i) {
        const QString arg = args.at(i);
        if (operandsOnly || arg == QLatin1String("-") || !arg.startsWith(QLatin1Char('-'))) {
            a.Files << arg;
            continue;
        }
        if (arg == QLatin1String("--")) {
            operandsOnly = true;
            continue;
        }
        // --help after a command returns a fresh CliArgs asking for that command's help, dropping
        // everything parsed so far.
        if (arg == QLatin1String("--help") || arg == QLatin1String("-h")) {
            CliArgs help;
            help.Command = CliCommand::Help;
            help.HelpFor = a.Command;
            return help;
        }
        QString option = arg, value;
        bool inlineValue = false;
        // Only long options take an inline value after '='. "--jobs=4" splits into "--jobs" and
        // "4", while "-o=x" is looked up whole and refused as an unknown option.
        if (const qsizetype eq = arg.indexOf(QLatin1Char('=')); eq > 0 && arg.startsWith("--")) {
            option = arg.left(eq);
            value = arg.mid(eq + 1);
            inlineValue = true;
        }
        bool takesValue = false;
        // The lookup uses the option without its inline value, so "--json=1" is found and then
        // refused for taking a value.
        if (!Known(*info, option, takesValue))
            return Fail(a, QStringLiteral("%1: unknown option %2").arg(name, option));
        // A value option without '=' takes the next argument whatever it looks like, so "--gateway
        // --json" gives the gateway "--json". At the end of the list it fails.
        if (takesValue && !inlineValue) {
            if (i + 1 >= args.size())
                return Fail(a, QStringLiteral("%1: %2 needs a value").arg(name, option));
            value = args.at(++i);
        } else if (!takesValue && inlineValue) {
            return Fail(a, QStringLiteral("%1: %2 takes no value").arg(name, option));
        }
        // A blank or all-space value is refused, whether given inline or separately.
        if (takesValue && value.trimmed().isEmpty())
            return Fail(a, QStringLiteral("%1: %2 needs a value").arg(name, option));

        // Every name reaching this chain passed Known, so the command lists it. A repeated option
        // overwrites its earlier value, except --gateway, whose values are all collected, trimmed.
        if (option == QLatin1String("--gateway")) {
            a.Gateways << value.trimmed();
        } else if (option == QLatin1String("-o")) {
            a.Output = value;
        } else if (option == QLatin1String("--inventory")) {
            a.Inventory = value;
        } else if (option == QLatin1String("--junit")) {
            a.JUnit = value;
        } else if (option == QLatin1String("--jobs")) {
            // JobsGiven is set before the range check, so Check sees that --jobs was given even on
            // failure paths that return here.
            bool ok = false;
            a.Jobs = value.toInt(&ok);
            a.JobsGiven = true;
            // --jobs must be a whole number from 1 to MaxJobs; "0", "-2" and "eight" are all
            // refused.
            if (!ok || a.Jobs < 1 || a.Jobs > MaxJobs)
                return Fail(a, QStringLiteral("%1: --jobs takes a number of gateways at once, 1 "
                                              "to %2, not '%3'")
                                   .arg(name, QString::number(MaxJobs), value));
        } else if (option == QLatin1String("--backup")) {
            a.BackupFile = value;
        } else if (option == QLatin1String("--port")) {
            a.Port = value;
        } else if (option == QLatin1String("--interval")) {
            bool ok = false;
            a.IntervalMs = value.toInt(&ok);
            // The interval is a whole number of milliseconds, from 1 up to one hour.
            if (!ok || a.IntervalMs < 1 || a.IntervalMs > 3600000)
                return Fail(a, QStringLiteral("%1: --interval takes milliseconds, 1 to 3600000, "
                                              "not '%2'")
                                   .arg(name, value));
        } else if (option == QLatin1String("--signals")) {
            a.SignalsFile = value;
        } else if (option == QLatin1String("--duration")) {
            bool ok = false;
            a.DurationS = value.toInt(&ok);
            // The duration is a whole number of seconds, from 1 up to 31 days, which is 2678400 s.
            if (!ok || a.DurationS < 1 || a.DurationS > 31 * 24 * 3600)
                return Fail(a, QStringLiteral("%1: --duration takes seconds, 1 to 2678400, "
                                              "not '%2'")
                                   .arg(name, value));
        } else if (option == QLatin1String("--dry-run")) {
            a.DryRun = true;
        } else if (option == QLatin1String("--rollback-on-failure")) {
            a.RollbackOnFailure = true;
        } else if (option == QLatin1String("--reset")) {
            a.Reset = true;
        } else if (option == QLatin1String("--yes")) {
            a.Yes = true;
        } else if (option == QLatin1String("--all-groups")) {
            a.AllGroups = true;
        } else if (option == QLatin1String("--json")) {
            a.Json = true;
        } else if (option == QLatin1String("--json-lines")) {
            a.JsonLines = true;
        } else if (option == QLatin1String("--csv")) {
            a.Csv = true;
        } else if (option == QLatin1String("--no-verify")) {
            a.NoVerify = true;
        }
    }
    // The rules that combine options or count operands are left to Check.
    return Check(a);
}

// The inventory's format, in the help of every command that reads one.
#define INVENTORY_HELP                                                                             \
    "\n"                                                                                           \
    "The inventory is a CSV file with a header line naming its columns name,\n"                    \
    "address and file (the settings file the gateway must hold; relative to the\n"                 \
    "inventory's folder); lines starting with # are comments. Bad lines are\n"                     \
    "reported with their numbers, and duplicate names or addresses refused.\n"

// Commands with a text of their own get it. None, Help and Version fall through to the general
// usage.
QString HelpText(CliCommand command) {
    switch (command) {
    case CliCommand::Backup:
        // The inventory paragraph is joined by literal concatenation, so backup, restore and
        // verify show the same format text.
        return QStringLiteral(
            "Usage: gx4120-cli backup --gateway ADDRESS [-o FILE]\n"
            "       gx4120-cli backup --inventory FILE -o DIR [--jobs N]\n"
            "\n"
            "Reads the gateway's whole configuration and saves it as a settings file,\n"
            "the same file Save Setting writes online. Without -o the file goes to the\n"
            "backups folder of the per-user data folder; its path is printed.\n"
            "\n"
            "With --inventory every gateway of the plant is read, N at once (default 8),\n"
            "each into DIR/NAME.ini; a file never replaces another (NAME-2.ini ...).\n"
            "A table of the gateways ends the run.\n" INVENTORY_HELP);
    case CliCommand::Diff:
        return QStringLiteral(
            "Usage: gx4120-cli diff A B [--json]\n"
            "\n"
            "Compares two configurations; each side is a settings file or gw:ADDRESS.\n"
            "Prints one line per difference, each value after the name of its side\n"
            "(\"COM1 BaudRate: file 9600, gateway 19200\"; two files by their names),\n"
            "and nothing for an identical pair. Names, colours and version texts never\n"
            "differ.\n"
            "Exit status 0 identical, 1 different.\n");
    case CliCommand::Plan:
        return QStringLiteral(
            "Usage: gx4120-cli plan FILE --gateway ADDRESS [--reset]\n"
            "\n"
            "Prints the requests that would make the gateway hold FILE, one by one:\n"
            "name and arguments, the bytes in hexadecimal, the reply awaited, the\n"
            "pauses, and the expected duration. Only reads from the gateway.\n");
    case CliCommand::Restore:
        return QStringLiteral(
            "Usage: gx4120-cli restore FILE --gateway ADDRESS [--gateway ADDRESS]...\n"
            "                          [--dry-run] [--backup FILE] [--rollback-on-failure]\n"
            "                          [--reset] [--all-groups] [--yes]\n"
            "\n"
            "Writes FILE onto the gateway: shows the plan, reads the gateway again and\n"
            "writes nothing if it changed since, saves a backup of the gateway (a new\n"
            "file, read back before the first request), sends the requests one at a\n"
            "time, stops at the first one that is not acknowledged, then reads the\n"
            "gateway back and compares it with FILE and with the devices that ran.\n"
            "\n"
            "  --dry-run              show the plan; send nothing but reads\n"
            "  --backup FILE          save the backup there; FILE must not exist yet\n"
            "                         (default: a new file in the backups folder)\n"
            "  --rollback-on-failure  after a failure or a stop, write the backup back\n"
            "  --reset                reset the gateway after writing, so that a new\n"
            "                         master MAC ID or baud rate takes effect\n"
            "  --all-groups           write every group, also those that read the same\n"
            "                         as FILE: after an interrupted write, whose device\n"
            "                         download may have left the devices stopped\n"
            "  --yes                  write without asking; without a terminal restore\n"
            "                         writes only with --yes\n"
            "\n"
            "Ctrl-C (or SIGTERM) stops between two requests, but never inside the device\n"
            "download (StopAllDevices to StartAllDevices): the stop waits for its end.\n"
            "A second Ctrl-C ends at once, naming the last request sent and the command\n"
            "that writes the backup back.\n"
            "\n"
            "Several gateways are written one after the other; a table ends the run.\n"
            "\n"
            "  gx4120-cli restore --inventory FILE --yes [--jobs N] [--reset]\n"
            "                     [--all-groups] [--json] [--junit FILE] [--dry-run]\n"
            "\n"
            "writes every gateway of the plant its own file, N at once (default 8), each\n"
            "with its own backup and, on a failure or a stop, its own roll back; one\n"
            "gateway failing never stops or touches the others. Ctrl-C stops every\n"
            "gateway at its next safe point; the table says where each one stands.\n" INVENTORY_HELP
            "\n"
            "Exit status (the worst over all gateways):\n"
            "  0    written and read back as FILE, or FILE was there already, or declined\n"
            "  2    FILE or --backup refused, or the backup could not be saved: nothing sent\n"
            "  3    gateway unreachable, or the connection lost\n"
            "  4    the write failed or was stopped part-way; with --rollback-on-failure\n"
            "       it was rolled back: the gateway holds the backup again\n"
            "  5    written, but the read-back differs or devices that ran are stopped\n"
            "  6    the write failed and so did its roll back: the gateway's state is\n"
            "       unknown; write the backup back\n"
            "  7    the gateway changed since the plan was read: nothing was written\n"
            "  130  stopped (Ctrl-C, SIGTERM) before anything was written\n");
    case CliCommand::Verify:
        return QStringLiteral(
            "Usage: gx4120-cli verify FILE --gateway ADDRESS [--json]\n"
            "       gx4120-cli verify --inventory FILE [--jobs N] [--json] [--junit FILE]\n"
            "\n"
            "Compares FILE with the gateway, as diff FILE gw:ADDRESS does.\n"
            "Exit status 0 when the gateway holds FILE, 1 when it differs.\n"
            "\n"
            "With --inventory every gateway of the plant is compared with its own file,\n"
            "N at once (default 8): a table (name, address, result: same, differs in\n"
            "the groups named, unreachable, refused file), or JSON; --junit writes one\n"
            "test case per gateway. Exit status the worst of all: 0 same, 1 differs,\n"
            "2 a file refused, 3 unreachable.\n" INVENTORY_HELP);
    case CliCommand::Monitor:
        return QStringLiteral(
            "Usage: gx4120-cli monitor --gateway ADDRESS [--interval MS] [--json-lines]\n"
            "       gx4120-cli monitor gw:ADDRESS --signals FILE --csv [--interval MS]\n"
            "                          [--duration S]\n"
            "\n"
            "Every interval (1000 ms by default) reads each device's state, the module\n"
            "status and the input area, and prints a block ended by a blank line: the\n"
            "network and module status, one line per device with its state as the\n"
            "diagram colours it (\"MAC 3  running\", \"error\", \"stopped\"), and the input\n"
            "area in hexadecimal, 16 bytes to a line after their offset: all of it at\n"
            "first, then the lines that changed. With --json-lines one JSON object a\n"
            "line. Ctrl-C ends it.\n"
            "\n"
            "With --signals FILE --csv it records the input signals that the [Signals]\n"
            "section of the settings file FILE names, as CSV on standard output: comment\n"
            "lines (program, gateway, each signal's definition and scaling), a header\n"
            "line, then one row per read of the input area, every interval (1000 ms by\n"
            "default): the read's time (ISO 8601 with milliseconds), the milliseconds\n"
            "since the recording began, and each signal's raw and scaled value. Each row\n"
            "is flushed. It ends after --duration seconds, at Ctrl-C, or when the link is\n"
            "lost or a row cannot be written, with a last comment line saying why.\n"
            "Signal lines that cannot be read are reported and left out; output signals\n"
            "are left out too (the gateway's output area is not read back).\n"
            "\n"
            "Exit status: 0 ended by Ctrl-C or --duration, 2 FILE unreadable or without\n"
            "an input signal, or a row could not be written, 3 the gateway unreachable\n"
            "or the link lost.\n");
    case CliCommand::ExportMap:
        return QStringLiteral(
            "Usage: gx4120-cli export-map FILE|gw:ADDRESS [--csv]\n"
            "\n"
            "Lists the memory map: area, first and last address, length, MAC ID,\n"
            "device description and connection, one row per mapping.\n");
    case CliCommand::Eeprom:
        return QStringLiteral(
            "Usage: gx4120-cli eeprom import --port PATH FILE\n"
            "       gx4120-cli eeprom export --port PATH FILE [--no-verify]\n"
            "\n"
            "Copies the gateway CPU's EEPROM over its serial console at PATH into the\n"
            "image file FILE (import), or FILE into the EEPROM (export, which reads\n"
            "everything back and compares unless --no-verify).\n"
            "\n"
            "Ctrl-C or SIGTERM stops the copy at the next byte (a second one ends the\n"
            "program at once). A stopped export says which blocks and bytes of the\n"
            "EEPROM now hold the image; a stopped import leaves FILE as it was.\n"
            "\n"
            "Exit status: 0 done, 2 unreadable or wrong FILE, 3 the port or the console\n"
            "not answering, 4 the EEPROM partly written, 5 the read-back differs,\n"
            "130 stopped before anything was written to the EEPROM.\n");
    // The thresholds named here are the same 80 % and 100 % that the bus-load check uses.
    case CliCommand::Check:
        return QStringLiteral(
            "Usage: gx4120-cli check FILE|gw:ADDRESS [--json]\n"
            "\n"
            "Checks a whole configuration and lists its findings, each with what it\n"
            "concerns and how to mend it. Errors: what a gateway would refuse to be\n"
            "written, and a bus load above 100 % worst case. Warnings: a bus load above\n"
            "80 %, a packet rate shorter than the poll cycle, data no map entry places,\n"
            "map entries for no data, overlapping or unshowable map entries, and the\n"
            "master's MAC ID on a device. Then the bus budget: the bus load typical and\n"
            "worst case and the poll cycle, an estimate from the sizes, the packet rates\n"
            "and the baud rate, never a measurement.\n"
            "\n"
            "Exit status 0 no findings, 1 warnings only, 2 errors or an unreadable\n"
            "file, 3 gateway unreachable.\n");
    case CliCommand::Report:
        return QStringLiteral(
            "Usage: gx4120-cli report FILE|gw:ADDRESS -o NAME.pdf|NAME.html\n"
            "\n"
            "Writes the commissioning report of a configuration: the gateway's address\n"
            "and versions (gw:ADDRESS) or the file's name and SHA-256, the date and this\n"
            "program's version; the devices with their connections, sizes and packet\n"
            "rates; both memory maps as tables of address ranges; the bus, system and\n"
            "COM settings; the bus budget (an estimate, never a measurement) and the\n"
            "findings of check. A name ending in .pdf gives PDF, .html HTML. The file\n"
            "is written whole or not at all.\n"
            "\n"
            "Exit status 0 written, 2 an unreadable FILE or the report not written,\n"
            "3 gateway unreachable.\n");
    case CliCommand::None:
    case CliCommand::Help:
    case CliCommand::Version:
        break;
    }
    // The general usage also serves "help" without a command, and --help given first.
    return QStringLiteral(
        "Usage: gx4120-cli COMMAND [OPTIONS]\n"
        "\n"
        "Commissions and checks GX-4120 gateways from settings files.\n"
        "\n"
        "Commands:\n"
        "  backup      save a gateway's configuration as a settings file\n"
        "  diff        compare two configurations (files or gw:ADDRESS)\n"
        "  plan        show the requests that would write a file onto a gateway\n"
        "  restore     write a settings file onto one or more gateways\n"
        "  verify      check that a gateway holds a settings file\n"
        "  monitor     watch the devices and the input area\n"
        "  export-map  list the memory map\n"
        "  eeprom      copy the EEPROM over the serial console\n"
        "  check       check a configuration and estimate its bus load\n"
        "  report      write the commissioning report as PDF or HTML\n"
        "\n"
        "gx4120-cli COMMAND --help describes a command; --version prints the version.\n"
        "Results go to standard output; progress and messages to standard error.\n"
        "\n"
        "Exit status: 0 done or identical, 1 differences found, 2 usage error or\n"
        "unreadable file, 3 gateway unreachable or connection lost, 4 a write failed\n"
        "or stopped part-way (rolled back, when asked), 5 the read-back after a write\n"
        "still differs, 6 a write failed and so did its roll back: the gateway's\n"
        "state is unknown, 7 the gateway changed since the plan was read (nothing\n"
        "written), 130 stopped before anything was written.\n");
}
