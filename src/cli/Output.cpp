/*
 * Turns results into text, CSV and JSON for the commands: comparison differences as lines or JSON,
 * a write plan as numbered requests with a summary, the memory map as a table or CSV, monitor
 * samples as a JSON line or a screen, and the restore table. Each function builds its text or JSON
 * value from its arguments and returns it for the caller to print. The file-local helpers name
 * reply waits, pad table columns and quote CSV fields.
 */
#include "cli/Output.h"

#include "cli/Args.h"
#include "link/LinkState.h"
#include "model/MemoryMap.h"

#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>

#include <algorithm>

namespace {

// Any value that is not one of the known waits reads as "a reply", so the plan text is still
// complete.
QString WaitName(int16_t pending) {
    switch (pending) {
    case WaitCommandAck:
        return QStringLiteral("the acknowledgement");
    case WaitSystemSettingsAck:
        return QStringLiteral("the system settings echo");
    case WaitComPortSettingAck:
        return QStringLiteral("the COM port setting echo");
    case WaitDeviceStatus:
        return QStringLiteral("the device status");
    default:
        return QStringLiteral("a reply");
    }
}

QString Padded(const QString &s, int width) {
    return s.leftJustified(width, QLatin1Char(' '));
}

// A field is quoted only when it holds a comma, a quote or a line break, and inner quotes are
// doubled: a"b,c becomes "a""b,c".
QString CsvField(const QString &s) {
    if (!s.contains(QLatin1Char(',')) && !s.contains(QLatin1Char('"')) &&
        !s.contains(QLatin1Char('\n')) && !s.contains(QLatin1Char('\r')))
        return s;
    QString q = s;
    q.replace(QLatin1Char('"'), QStringLiteral("\"\""));
    return QLatin1Char('"') + q + QLatin1Char('"');
}

} // namespace

// Example: item "MAC 3", field "Length", sides "file" and "gateway" give "MAC 3 Length: file 4,
// gateway 8". With an empty item the field stands alone, with no leading space.
QString DiffLine(const FieldComparison &f, const QString &a, const QString &b) {
    QString what = f.Item;
    if (!f.Field.isEmpty()) what += (what.isEmpty() ? QString() : QStringLiteral(" ")) + f.Field;
    return QStringLiteral("%1: %2 %3, %4 %5").arg(what, a, f.AText, b, f.BText);
}

QStringList DiffLines(const Comparison &c, const QString &a, const QString &b) {
    QStringList lines;
    for (const FieldComparison &f : c.Differences())
        lines << DiffLine(f, a, b);
    return lines;
}

QStringList DiffSideNames(const QString &a, const QString &b) {
    const bool gwA = IsGatewaySide(a), gwB = IsGatewaySide(b);
    if (gwA != gwB)
        return gwA ? QStringList{QStringLiteral("gateway"), QStringLiteral("file")}
                   : QStringList{QStringLiteral("file"), QStringLiteral("gateway")};
    if (gwA)
        return {QStringLiteral("gw:") + GatewayOfSide(a), QStringLiteral("gw:") + GatewayOfSide(b)};
    const QString nameA = QFileInfo(a).fileName(), nameB = QFileInfo(b).fileName();
    if (nameA.isEmpty() || nameB.isEmpty() || nameA == nameB) return {a, b};
    return {nameA, nameB};
}

// The "item" and "field" keys appear only when they are not empty.
QJsonObject FieldJson(const FieldComparison &f) {
    QJsonObject o{{QStringLiteral("group"), GroupKey(f.Grp)},
                  {QStringLiteral("a"), f.A},
                  {QStringLiteral("b"), f.B},
                  {QStringLiteral("text"), f.Text()}};
    if (!f.Item.isEmpty()) o.insert(QStringLiteral("item"), f.Item);
    if (!f.Field.isEmpty()) o.insert(QStringLiteral("field"), f.Field);
    return o;
}

// Information fields that differ go in their own array, apart from the differences, so "identical"
// and "differences" can be read without them.
QJsonObject DiffJson(const Comparison &c, const QString &a, const QString &b) {
    QJsonArray differences, information;
    for (const FieldComparison &f : c.Differences())
        differences.append(FieldJson(f));
    for (const FieldComparison &f : c.InformationDiffering())
        information.append(FieldJson(f));
    return {{QStringLiteral("a"), a},
            {QStringLiteral("b"), b},
            {QStringLiteral("identical"), c.Identical()},
            {QStringLiteral("differences"), differences},
            {QStringLiteral("information"), information}};
}

// Step numbers are right-aligned to the digit count of the step total: 12 steps give a width of 2.
// The send and await lines are indented width+2 so they line up under the text after the number.
QString PlanText(const WritePlan &plan) {
    QString out;
    const int width = int(QString::number(plan.Steps.size()).size());
    for (int i = 0; i < plan.Steps.size(); ++i) {
        const PlanStep &s = plan.Steps[i];
        const QString indent(width + 2, QLatin1Char(' '));
        out += QStringLiteral("%1  [%2] %3\n").arg(i + 1, width).arg(GroupName(s.Grp), s.Name);
        out += indent + QStringLiteral("send  %1\n").arg(HexBytes(s.Frame));
        // A reset step awaits no reply, and its pause after is worded "wait" rather than "pause".
        QString then = s.IsReset() ? QStringLiteral("no reply: the gateway restarts")
                                   : QStringLiteral("await %1 (%2 bytes) within %3 ms")
                                         .arg(WaitName(s.Pending))
                                         .arg(s.ReplyLength())
                                         .arg(s.TimeoutMs);
        if (s.PauseAfterMs > 0)
            then += QStringLiteral(", then %1 %2 ms")
                        .arg(s.IsReset() ? "wait" : "pause")
                        .arg(s.PauseAfterMs);
        out += indent + then + QLatin1Char('\n');
    }
    out += PlanSummary(plan);
    return out;
}

// An empty plan gives a single line. Otherwise the summary lists the groups, the request and write
// counts, the pauses, the expected duration, then every note and every warning.
QString PlanSummary(const WritePlan &plan) {
    QString out;
    if (plan.Empty()) return QStringLiteral("Nothing to write: the gateway holds the file.\n");
    out += QStringLiteral("Groups written: %1\n").arg(plan.Written.Names());
    out += QStringLiteral("Requests: %1 (%2 writing), pauses %3 ms\n")
               .arg(plan.RequestCount())
               .arg(plan.WriteCount())
               .arg(plan.PauseMs());
    out += QStringLiteral("Expected duration: %1\n").arg(DurationText(plan.ExpectedMs()));
    for (const QString &note : plan.Notes)
        out += QStringLiteral("Note: %1\n").arg(note);
    for (const PlanProblem &w : plan.Warnings)
        out += QStringLiteral("Warning: %1\n").arg(w.Text());
    return out;
}

// Input entries come first, then output. Each count is clamped to 0..MaxMemCmds so a bad count
// cannot index past the arrays. Example: StartOffset 10 and Length 4 give First = base+10 and Last
// = base+13.
QList<MapRow> MapRows(const ProjectConfig &config) {
    QList<MapRow> rows;
    for (int area = 0; area < 2; ++area) {
        const bool input = area == 0;
        const MemCmdEntry *list = input ? config.InputMemCmds : config.OutputMemCmds;
        const int count =
            std::clamp(input ? config.InputMemCmdCount : config.OutputMemCmdCount, 0, MaxMemCmds);
        const int base = input ? InputAddressBase : OutputAddressBase;
        for (int i = 0; i < count; ++i) {
            const MemCmdEntry &e = list[i];
            MapRow r;
            r.Area = input ? QStringLiteral("input") : QStringLiteral("output");
            r.First = base + e.StartOffset;
            r.Last = r.First + e.Length - 1;
            r.Length = e.Length;
            r.MacId = e.MacId;
            // The description is looked up only for a MacId below MaxDevices; otherwise it stays
            // empty.
            if (e.MacId < MaxDevices) r.Description = config.Devices[e.MacId].Description;
            // The connection name is looked up by ConnType minus one; a type without a name shows
            // as its raw number.
            r.Connection = ConnectionName(e.ConnType - 1);
            if (r.Connection.isEmpty()) r.Connection = QString::number(e.ConnType);
            rows << r;
        }
    }
    return rows;
}

QString MapTable(const QList<MapRow> &rows) {
    // The description column is as wide as the longest description, and never narrower than its
    // heading. trimmed() drops the padding on lines whose last columns are empty.
    int desc = int(QStringLiteral("DESCRIPTION").size());
    for (const MapRow &r : rows)
        desc = std::max(desc, int(r.Description.size()));
    auto line = [&](const QString &area, const QString &first, const QString &last,
                    const QString &length, const QString &mac, const QString &d,
                    const QString &conn) {
        return QStringLiteral("%1 %2 %3 %4 %5 %6 %7")
                   .arg(Padded(area, 6), Padded(first, 6), Padded(last, 6), Padded(length, 6),
                        Padded(mac, 6), Padded(d, desc), conn)
                   .trimmed() +
               QLatin1Char('\n');
    };
    QString out = line(QStringLiteral("AREA"), QStringLiteral("FIRST"), QStringLiteral("LAST"),
                       QStringLiteral("LENGTH"), QStringLiteral("MAC"),
                       QStringLiteral("DESCRIPTION"), QStringLiteral("CONNECTION"));
    for (const MapRow &r : rows)
        out +=
            line(r.Area, QString::number(r.First), QString::number(r.Last),
                 QString::number(r.Length), QString::number(r.MacId), r.Description, r.Connection);
    return out;
}

QString MapCsv(const QList<MapRow> &rows) {
    QString out = QStringLiteral("area,first,last,length,mac_id,description,connection\n");
    for (const MapRow &r : rows)
        out += QStringLiteral("%1,%2,%3,%4,%5,%6,%7\n")
                   .arg(r.Area)
                   .arg(r.First)
                   .arg(r.Last)
                   .arg(r.Length)
                   .arg(r.MacId)
                   .arg(CsvField(r.Description), CsvField(r.Connection));
    return out;
}

// The input bytes go out as numbers 0 to 255, not as signed chars. The "error" key appears only
// when there is an error, and the compact form keeps each sample on one line.
QString MonitorJsonLine(const MonitorSample &s) {
    QJsonArray devices, input;
    for (const DeviceState &d : s.Devices)
        devices.append(QJsonObject{{QStringLiteral("mac"), d.MacId},
                                   {QStringLiteral("colour"), d.Colour},
                                   {QStringLiteral("started"), d.Started}});
    for (char b : s.Input)
        input.append(int(uint8_t(b)));
    QJsonObject o{{QStringLiteral("time"), s.Time},
                  {QStringLiteral("module_status"), s.ModuleStatus},
                  {QStringLiteral("network_running"), s.NetworkRunning},
                  {QStringLiteral("devices"), devices},
                  {QStringLiteral("input"), input}};
    if (!s.Error.isEmpty()) o.insert(QStringLiteral("error"), s.Error);
    return QString::fromUtf8(QJsonDocument(o).toJson(QJsonDocument::Compact));
}

// Any colour other than green or red, empty included, reads as stopped.
QString DeviceStateWord(const QString &colour) {
    if (colour == QLatin1String("green")) return QStringLiteral("running");
    if (colour == QLatin1String("red")) return QStringLiteral("error");
    return QStringLiteral("stopped");
}

// When the sizes differ, for example on the first sample, every row is listed; otherwise only the
// 16-byte rows that changed. Example: 40 bytes give rows at 0x0000, 0x0010 and 0x0020, the last
// with 8 bytes.
QStringList HexRows(const QByteArray &now, const QByteArray &before) {
    constexpr int PerRow = 16;
    const bool all = before.size() != now.size();
    QStringList rows;
    for (qsizetype at = 0; at < now.size(); at += PerRow) {
        const QByteArray row = now.mid(at, PerRow);
        if (!all && row == before.mid(at, PerRow)) continue;
        rows << QStringLiteral("0x%1: %2")
                    .arg(at, 4, 16, QLatin1Char('0'))
                    .arg(QString::fromLatin1(row.toHex(' ')));
    }
    return rows;
}

// A non-zero module status shows its code, with its text when there is one. The input line counts
// the changed bytes and is followed by the rows from HexRows.
QString MonitorScreen(const MonitorSample &s, const QByteArray &previous) {
    QString module = QStringLiteral("module OK");
    if (s.ModuleStatus != 0) {
        const QString text = ModuleErrorText(s.ModuleStatus);
        module = QStringLiteral("module error %1").arg(s.ModuleStatus);
        if (!text.isEmpty()) module += QStringLiteral(" (%1)").arg(text);
    }
    QString out =
        QStringLiteral("%1  network %2  %3\n")
            .arg(s.Time, s.NetworkRunning ? QStringLiteral("running") : QStringLiteral("stopped"),
                 module);
    for (const DeviceState &d : s.Devices)
        out += QStringLiteral("MAC %1  %2\n").arg(d.MacId).arg(DeviceStateWord(d.Colour));
    if (s.Devices.isEmpty()) out += QStringLiteral("no devices\n");
    if (s.Input.isEmpty()) {
        out += QStringLiteral("input not read\n");
    } else if (previous.size() != s.Input.size()) {
        out += QStringLiteral("input, %1 bytes:\n").arg(s.Input.size());
    } else {
        qsizetype changed = 0;
        for (qsizetype i = 0; i < s.Input.size(); ++i)
            changed += s.Input[i] != previous[i];
        out += changed == 0 ? QStringLiteral("input unchanged\n")
                            : QStringLiteral("input, %1 changed:\n")
                                  .arg(changed == 1 ? QStringLiteral("1 byte")
                                                    : QStringLiteral("%1 bytes").arg(changed));
    }
    for (const QString &row : HexRows(s.Input, previous))
        out += row + QLatin1Char('\n');
    if (!s.Error.isEmpty()) out += QStringLiteral("error: %1\n").arg(s.Error);
    return out;
}

QString RestoreTable(const QList<RestoreRow> &rows) {
    // The GATEWAY and RESULT columns widen to their longest values; an empty backup shows as "-".
    int gw = int(QStringLiteral("GATEWAY").size()), result = int(QStringLiteral("RESULT").size());
    for (const RestoreRow &r : rows) {
        gw = std::max(gw, int(r.Gateway.size()));
        result = std::max(result, int(r.Result.size()));
    }
    auto line = [&](const QString &g, const QString &res, const QString &exit,
                    const QString &writes, const QString &backup) {
        return QStringLiteral("%1  %2  %3  %4  %5")
                   .arg(Padded(g, gw), Padded(res, result), Padded(exit, 4), Padded(writes, 6),
                        backup)
                   .trimmed() +
               QLatin1Char('\n');
    };
    QString out = line(QStringLiteral("GATEWAY"), QStringLiteral("RESULT"), QStringLiteral("EXIT"),
                       QStringLiteral("WRITES"), QStringLiteral("BACKUP"));
    for (const RestoreRow &r : rows)
        out += line(r.Gateway, r.Result, QString::number(r.Exit), QString::number(r.Writes),
                    r.Backup.isEmpty() ? QStringLiteral("-") : r.Backup);
    return out;
}
