#pragma once
// The command line of gx4120-cli: its subcommands, their options and their
// help texts. Parsing is a pure function of the arguments.

#include <QList>
#include <QString>
#include <QStringList>

inline constexpr char CliProgram[] = "gx4120-cli";

enum class CliCommand {
    None, // no subcommand: the overview
    Help, // "help [COMMAND]", or --help anywhere
    Version,
    Backup,
    Diff,
    Plan,
    Restore,
    Verify,
    Monitor,
    ExportMap,
    Eeprom,
    Check,
    Report,
};

// Exit statuses.
enum CliExit : int {
    ExitOk = 0,              // done, or identical
    ExitDiffers = 1,         // differences found (diff, verify)
    ExitUsage = 2,           // usage error or unreadable file
    ExitUnreachable = 3,     // gateway unreachable or the connection lost
    ExitNotAcknowledged = 4, // a write failed or stopped part-way (rolled back, when asked)
    ExitStillDiffers = 5,    // the read-back after a write still differs
    ExitRollbackFailed = 6,  // the write failed and so did its roll back: state unknown
    ExitChanged = 7,         // the gateway changed since the plan was shown: nothing written
    ExitStopped = 130,       // Ctrl-C or SIGTERM before anything was written
};

// The status of a run over several gateways: the worst of theirs. A gateway
// in an unknown state comes first, then the statuses 5 down to 2 as ever;
// a stop or a changed gateway, which wrote nothing, count below them.
int WorstExit(const QList<int> &exits);

// Gateways at once for --inventory.
inline constexpr int DefaultJobs = 8;
inline constexpr int MaxJobs = 256;

struct CliArgs {
    CliCommand Command = CliCommand::None;
    CliCommand HelpFor = CliCommand::None; // Help: the command asked about
    QStringList Gateways;                  // --gateway, in order
    QStringList Files;                     // the operands
    QString Output;                        // backup -o
    QString Inventory;                     // --inventory: the plant's gateways
    int Jobs = DefaultJobs;                // --jobs
    bool JobsGiven = false;
    QString JUnit;         // --junit FILE
    QString BackupFile;    // restore --backup
    QString Port;          // eeprom --port
    QString EepromAction;  // "import" or "export"
    int IntervalMs = 1000; // monitor --interval
    QString SignalsFile;   // monitor --signals
    int DurationS = 0;     // monitor --duration; 0: until stopped
    bool DryRun = false;
    bool RollbackOnFailure = false;
    bool Reset = false;
    bool Yes = false;
    bool AllGroups = false;
    bool Json = false;
    bool JsonLines = false;
    bool Csv = false;
    bool NoVerify = false;
    QString Error; // a usage error; empty when the arguments are sound
};

// args without the program name.
CliArgs ParseArgs(const QStringList &args);

// The help of a command, or the overview for None.
QString HelpText(CliCommand command);
QString CommandName(CliCommand command);

// "gx4120-cli 1.0"
QString VersionText();

// A side of a comparison: "gw:ADDRESS" names a gateway, anything else a file.
bool IsGatewaySide(const QString &operand);
QString GatewayOfSide(const QString &operand);
