/*
 * Builds a commissioning report as one HTML string and writes it either as that HTML or as a PDF
 * printed from it. CommissioningReportHtml runs the configuration check once and then appends, in
 * order, a title block, the devices, both memory maps with their pictures, the bus and COM
 * settings, the bus budget and the findings. Each section comes from its own helper, and every
 * text taken from the configuration is escaped. WriteReportFile chooses the format from the file's
 * extension and writes through a save file, so the target is replaced only when everything is
 * written. FileSha256 hashes a file, or returns an empty string when the file cannot be opened or
 * read.
 */
#include "report/CommissioningReport.h"

#include "ProgramVersion.h"
#include "budget/BusBudget.h"
#include "model/GatewayTexts.h"
#include "model/MemoryMap.h"

#include <QBuffer>
#include <QCryptographicHash>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QPageLayout>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>
#include <QSaveFile>
#include <QTextDocument>

#include <algorithm>

namespace {

// Every text from the configuration passes through here before entering the HTML, so a <, > or &
// in a description shows as typed instead of turning into markup.
QString Esc(const QString &s) {
    return s.toHtmlEscaped();
}

// A table, laid out in blocks of rows that each begin with the header row:
// the text document's layout of one long table grows much faster than its
// rows, and a reader finds the column names on every page.
class Table {
public:
    // The header row is built once and reused at the start of every block.
    explicit Table(const QStringList &headers) {
        header = QStringLiteral("<tr>");
        for (const QString &h : headers)
            header += QStringLiteral("<th align=\"left\" bgcolor=\"#e8e8e8\">%1</th>").arg(Esc(h));
        header += QStringLiteral("</tr>");
    }
    void Row(const QStringList &cells) {
        // Rows 1, 26, 51 and so on each close the previous table and open a new one with the
        // header again; 60 rows make three tables of 25, 25 and 10.
        if (rows % RowsPerBlock == 0) {
            if (rows > 0) html += QStringLiteral("</table>");
            html += QStringLiteral("<table border=\"1\" cellspacing=\"0\" cellpadding=\"3\" "
                                   "width=\"100%\">") +
                    header;
        }
        ++rows;
        html += QStringLiteral("<tr>");
        for (const QString &c : cells)
            html += QStringLiteral("<td>%1</td>").arg(Esc(c));
        html += QStringLiteral("</tr>");
    }
    // A table with no rows gives an empty string rather than a header on its own.
    QString Html() const { return rows > 0 ? html + QStringLiteral("</table>") : QString(); }

private:
    static constexpr int RowsPerBlock = 25;
    QString header;
    QString html;
    int rows = 0;
};

// Two columns of names and values.
QString Pairs(const QList<std::pair<QString, QString>> &rows) {
    // The nowrap on each value keeps a long value on one line beside its bold name.
    QString html = QStringLiteral("<table border=\"0\" cellspacing=\"0\" cellpadding=\"2\">");
    for (const auto &[name, value] : rows)
        html += QStringLiteral("<tr><td><b>%1</b></td><td nowrap>%2</td></tr>")
                    .arg(Esc(name), Esc(value));
    return html + QStringLiteral("</table>");
}

QString Heading(const QString &text) {
    return QStringLiteral("<h2>%1</h2>").arg(Esc(text));
}

QString Para(const QString &text) {
    return QStringLiteral("<p>%1</p>").arg(Esc(text));
}

// When the rate lookup gives zero or less, the raw code is shown instead of a rate.
QString BaudText(int code) {
    const int kbit = BaudRateKbit(code);
    return kbit > 0 ? QStringLiteral("%1 kbit/s").arg(kbit)
                    : QStringLiteral("code %1 (no such rate)").arg(code);
}

// Codes outside the list, negative ones included, fall back to UnknownItem rather than indexing
// past the list.
QString Item(const QStringList &items, int code) {
    return code >= 0 && code < items.size() ? items[code] : UnknownItem(code);
}

QString TitleBlock(const ProjectConfig &c, const ReportSource &src) {
    QList<std::pair<QString, QString>> rows;
    // With a gateway address in the source, the block lists the gateway and the versions held in
    // the configuration; without one, it lists the settings file, its hash and any address stored
    // in the file.
    if (!src.GatewayAddress.isEmpty()) {
        rows << std::pair{QStringLiteral("Gateway"), src.GatewayAddress}
             << std::pair{QStringLiteral("DNM Version"), DnmVersionText(c.DnmVersion)}
             << std::pair{QStringLiteral("Modbus Version"), c.ModbusVersion}
             << std::pair{QStringLiteral("TinyRT5 Version"), c.OsVersion}
             << std::pair{QStringLiteral("TunCom Lib Version"), c.TunComLibVersion}
             << std::pair{QStringLiteral("TCPIP Lib Version"), c.TcpipLibVersion}
             << std::pair{QStringLiteral("CPU52EL Lib Version"), c.Cpu52elLibVersion};
    } else {
        rows << std::pair{QStringLiteral("Settings file"), src.FileName}
             << std::pair{QStringLiteral("SHA-256"),
                          src.FileSha256.isEmpty() ? QStringLiteral("(not read)") : src.FileSha256};
        if (!c.GatewayAddress.trimmed().isEmpty())
            rows << std::pair{QStringLiteral("Gateway address in the file"),
                              c.GatewayAddress.trimmed()};
    }
    // Both kinds of block end with the date, including the time-zone abbreviation, and the program
    // version.
    rows << std::pair{QStringLiteral("Date"),
                      src.When.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss t"))}
         << std::pair{QStringLiteral("Program"),
                      QStringLiteral("GX-4120 Utility %1").arg(ProgramVersion())};
    return Pairs(rows);
}

QString Devices(const ProjectConfig &c) {
    Table t({QStringLiteral("MAC ID"), QStringLiteral("Description"), QStringLiteral("Connection"),
             QStringLiteral("Input bytes"), QStringLiteral("Output bytes"),
             QStringLiteral("Packet rate (ms)")});
    int devices = 0, connections = 0;
    for (int mac = 0; mac < MaxDevices; ++mac) {
        const DeviceEntry &d = c.Devices[mac];
        // Slots whose MAC ID holds the empty marker are unused and are left out of both the table
        // and the count.
        if (d.MacId == EmptyMacId) continue;
        ++devices;
        bool any = false;
        for (int k = 0; k < ConnectionsPerDevice; ++k) {
            const IoConnection &io = d.Connections[k];
            // A connection with neither input nor output bytes counts as not configured.
            if (io.InputSize <= 0 && io.OutputSize <= 0) continue;
            ++connections;
            // Only a device's first connection row shows its MAC ID and description; later rows
            // leave those cells blank so they read as one group.
            t.Row({any ? QString() : QString::number(mac), any ? QString() : d.Description,
                   ConnectionName(k), QString::number(io.InputSize), QString::number(io.OutputSize),
                   QString::number(io.PacketRate)});
            any = true;
        }
        // A device with no connection carrying data still gets one row, so it does not drop out of
        // the list.
        if (!any)
            t.Row({QString::number(mac), d.Description, QStringLiteral("(no I/O data)"), QString(),
                   QString(), QString()});
    }
    // When there is no used slot, a single sentence replaces the table.
    if (devices == 0) return Para(QStringLiteral("No devices."));
    return Para(QStringLiteral("%1 device(s), %2 connection(s) with data.")
                    .arg(devices)
                    .arg(connections)) +
           t.Html();
}

// The area as a picture: one cell a byte, 32 to a row as Memory Mapping
// shows it, each entry's bytes in a colour of their own, free bytes white.
// Embedded in the document, so the HTML file needs nothing beside it.
QString AreaPicture(const ProjectConfig &c, MapArea area) {
    constexpr int Cell = 14;
    const bool input = area == AreaInput;
    const MemCmdEntry *list = input ? c.InputMemCmds : c.OutputMemCmds;
    // The count is clamped to 0..MaxMemCmds, so a stored count never makes the loop read beyond
    // the fixed entry lists.
    const int count = std::clamp(input ? c.InputMemCmdCount : c.OutputMemCmdCount, 0, MaxMemCmds);
    // The extra pixel on each axis holds the closing right and bottom grid lines, which are drawn
    // at MapGridColumns*Cell and MapGridRows*Cell.
    QImage image(MapGridColumns * Cell + 1, MapGridRows * Cell + 1, QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter p(&image);
    for (int i = 0; i < count; ++i) {
        // Hues far apart for neighbours, never near white.
        const QColor colour = QColor::fromHsv((i * 137) % 360, 110, 225);
        // Each entry is clipped to the area's bytes, so a negative offset or a run past the end
        // colours only the part that lies inside.
        const int first = std::max(0, int(list[i].StartOffset));
        const int end = std::min(MapAreaBytes, int(list[i].StartOffset + list[i].Length));
        // Byte b lies in row b / columns and column b % columns; with 32 columns, byte 70 lands in
        // row 2, column 6.
        for (int b = first; b < end; ++b)
            p.fillRect((b % MapGridColumns) * Cell, (b / MapGridColumns) * Cell, Cell, Cell,
                       colour);
    }
    // The grid is drawn after the fills so the colours never hide it.
    p.setPen(QColor(0x99, 0x99, 0x99));
    for (int x = 0; x <= MapGridColumns; ++x)
        p.drawLine(x * Cell, 0, x * Cell, MapGridRows * Cell);
    for (int y = 0; y <= MapGridRows; ++y)
        p.drawLine(0, y * Cell, MapGridColumns * Cell, y * Cell);
    p.end();
    // The image is encoded as PNG in memory and inlined as a base64 data URI.
    QBuffer png;
    png.open(QIODevice::WriteOnly);
    image.save(&png, "PNG");
    // The caption gives addresses as the area's base plus byte offsets: the first and last byte of
    // the first row and of the last row.
    const int base = input ? InputAddressBase : OutputAddressBase;
    return QStringLiteral("<p><img src=\"data:image/png;base64,%1\" width=\"%2\" height=\"%3\" "
                          "alt=\"The %4 area, one cell a byte\"><br>One cell a byte, 32 to a "
                          "row: the first row holds %5..%6, the last %7..%8; each entry in a "
                          "colour of its own, free bytes white.</p>")
        .arg(QString::fromLatin1(png.data().toBase64()))
        .arg(image.width())
        .arg(image.height())
        .arg(input ? QStringLiteral("input") : QStringLiteral("output"))
        .arg(base)
        .arg(base + MapGridColumns - 1)
        .arg(base + MapAreaBytes - MapGridColumns)
        .arg(base + MapAreaBytes - 1);
}

QString Map(const ProjectConfig &c, MapArea area) {
    const bool input = area == AreaInput;
    const MemCmdEntry *list = input ? c.InputMemCmds : c.OutputMemCmds;
    const int count = std::clamp(input ? c.InputMemCmdCount : c.OutputMemCmdCount, 0, MaxMemCmds);
    const int base = input ? InputAddressBase : OutputAddressBase;
    // With no entries, neither a picture nor a table is made.
    if (count == 0) return Para(QStringLiteral("No entries."));
    // The picture uses the same list, count and base as the table below, so both describe the same
    // entries.
    const QString picture = AreaPicture(c, area);
    Table t({QStringLiteral("Entry"), QStringLiteral("First"), QStringLiteral("Last"),
             QStringLiteral("Length"), QStringLiteral("MAC ID"), QStringLiteral("Device"),
             QStringLiteral("Connection")});
    int bytes = 0;
    for (int i = 0; i < count; ++i) {
        const MemCmdEntry &e = list[i];
        // ConnType is stored one above the connection index used for devices; when no name comes
        // back, the raw number is shown.
        QString connection = ConnectionName(e.ConnType - 1);
        if (connection.isEmpty()) connection = QString::number(e.ConnType);
        // First and Last are inclusive: an entry at offset 10 with length 4 on a base of 100 shows
        // 110 to 113.
        t.Row({QString::number(i + 1), QString::number(base + e.StartOffset),
               QString::number(base + e.StartOffset + e.Length - 1), QString::number(e.Length),
               QString::number(e.MacId),
               e.MacId < MaxDevices ? c.Devices[e.MacId].Description : QString(), connection});
        // Negative lengths add nothing, and overlapping entries are each counted in full, so the
        // total is a sum of lengths rather than of distinct bytes.
        bytes += std::max(0, int(e.Length));
    }
    return Para(QStringLiteral("%1 entries, %2 of %3 bytes.")
                    .arg(count)
                    .arg(bytes)
                    .arg(MapAreaBytes)) +
           picture + t.Html();
}

QString Settings(const ProjectConfig &c) {
    QString html =
        Pairs({{QStringLiteral("NetID"), QString::number(c.NetId)},
               {QStringLiteral("COM ports"), QString::number(c.TotalComPort)},
               {QStringLiteral("Stations per COM port"), QString::number(c.StationPerComPort)}});
    Table com({QStringLiteral("Port"), QStringLiteral("Mode"), QStringLiteral("Baud rate"),
               QStringLiteral("Data bits"), QStringLiteral("Parity"), QStringLiteral("Stop bits"),
               QStringLiteral("Time-out")});
    // Exactly two COM ports are listed, whatever TotalComPort holds.
    for (int n = 0; n < 2; ++n) {
        const ComPortSetting &p = c.ComPorts[n];
        com.Row({QStringLiteral("COM%1").arg(n + 1), Item(EnableModeItems(), p.EnableMode),
                 QString::number(p.BaudRate.Whole()), QString::number(p.DataBit),
                 Item(ParityItems(), p.ParityBit), QString::number(p.StopBit),
                 QString::number(p.Timeout)});
    }
    return html + QStringLiteral("<h3>COM ports</h3>") + com.Html();
}

QString Bus(const ProjectConfig &c) {
    // When the thick-cable limit comes back as zero or less, the trunk length is reported as
    // unknown.
    const int thick = MaxThickTrunkM(c.MasterBaudCode);
    return Pairs(
        {{QStringLiteral("Master MAC ID"), QString::number(c.MasterMacId)},
         {QStringLiteral("Baud rate"), BaudText(c.MasterBaudCode)},
         {QStringLiteral("Longest trunk"),
          thick > 0
              ? QStringLiteral("%1 m thick cable, %2 m thin cable").arg(thick).arg(MaxThinTrunkM)
              : QStringLiteral("unknown at this baud rate")}});
}

QString Budget(const BusBudget &b) {
    // The per-device turnaround is held in microseconds and shown in milliseconds.
    QString html = Para(BudgetSummaryText(b) + QLatin1Char('.')) +
                   Para(QStringLiteral("An estimate from the connections' sizes and packet "
                                       "rates at the baud rate, never a measurement: explicit "
                                       "messages, retries and other traffic are not counted; "
                                       "the poll cycle assumes %1 ms of turnaround per device.")
                            .arg(PerDeviceTurnaroundUs / 1000.0));
    // An unknown budget, or one with no busiest devices, stops after the summary and the caveat.
    if (!b.Known || b.Busiest.isEmpty()) return html;
    // Frames per second are rounded to a whole number for the text.
    html += Para(QStringLiteral("%1 device(s) with %2 connection(s) with data; about %3 frames "
                                "a second.")
                     .arg(b.Devices)
                     .arg(b.Connections)
                     .arg(qRound(b.FramesPerSecond)));
    Table t({QStringLiteral("MAC ID"), QStringLiteral("Description"),
             QStringLiteral("Load typical (%)"), QStringLiteral("Load worst case (%)")});
    for (const DeviceLoad &d : b.Busiest)
        t.Row({QString::number(d.MacId), d.Description, LoadPercentText(d.Percent),
               LoadPercentText(d.WorstPercent)});
    return html + QStringLiteral("<h3>Devices by their share of the bus</h3>") + t.Html();
}

QString Findings(const CheckResult &r) {
    // A clean result gets one sentence; otherwise the error and warning counts come before a table
    // of every finding.
    if (r.Clean()) return Para(QStringLiteral("No findings."));
    Table t({QStringLiteral("Severity"), QStringLiteral("Concerns"), QStringLiteral("Finding"),
             QStringLiteral("How to mend")});
    // Any level other than Error is labelled Warning.
    for (const Finding &f : r.Findings)
        t.Row({f.Level == Severity::Error ? QStringLiteral("Error") : QStringLiteral("Warning"),
               f.Where, f.Message, f.Mend});
    return Para(QStringLiteral("%1 error(s), %2 warning(s).").arg(r.Errors()).arg(r.Warnings())) +
           t.Html();
}

} // namespace

QString FileSha256(const QString &path) {
    QFile f(path);
    // A file that cannot be opened or read gives an empty string, never a partial digest.
    if (!f.open(QIODevice::ReadOnly)) return {};
    QCryptographicHash hash(QCryptographicHash::Sha256);
    if (!hash.addData(&f)) return {};
    // The digest is lower-case hex, 64 characters long for SHA-256.
    return QString::fromLatin1(hash.result().toHex());
}

QString CommissioningReportHtml(const ProjectConfig &config, const ReportSource &source,
                                const CheckOptions &options) {
    // The check runs once, and its budget and findings feed the last two sections.
    const CheckResult check = CheckConfiguration(config, options);
    // The page styles sit inline in the head, so the HTML file needs nothing beside it.
    QString html = QStringLiteral(
        "<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\">"
        "<title>GX-4120 Commissioning Report</title>"
        "<style>body { font-family: sans-serif; font-size: 9pt; } "
        "h1 { font-size: 16pt; } h2 { font-size: 12pt; margin-top: 14px; } "
        "h3 { font-size: 10pt; } table { border-collapse: collapse; } "
        "th, td { border: 1px solid #999; vertical-align: top; }</style></head><body>\n");
    html += QStringLiteral("<h1>GX-4120 Commissioning Report</h1>\n");
    html += TitleBlock(config, source) + QLatin1Char('\n');
    html += Heading(QStringLiteral("Devices")) + Devices(config) + QLatin1Char('\n');
    html += Heading(QStringLiteral("Input area memory map (30001..30512)")) +
            Map(config, AreaInput) + QLatin1Char('\n');
    html += Heading(QStringLiteral("Output area memory map (40001..40512)")) +
            Map(config, AreaOutput) + QLatin1Char('\n');
    html += Heading(QStringLiteral("Bus settings")) + Bus(config) + QLatin1Char('\n');
    html +=
        Heading(QStringLiteral("System and COM settings")) + Settings(config) + QLatin1Char('\n');
    html +=
        Heading(QStringLiteral("Bus budget (estimate)")) + Budget(check.Budget) + QLatin1Char('\n');
    html +=
        Heading(QStringLiteral("Check of the configuration")) + Findings(check) + QLatin1Char('\n');
    html += QStringLiteral("</body></html>\n");
    return html;
}

ReportFormat ReportFormatOf(const QString &path) {
    // Only a name ending in .pdf, in any letter case, gives a PDF; every other name, one without
    // an extension included, is written as HTML.
    return path.endsWith(QLatin1String(".pdf"), Qt::CaseInsensitive) ? ReportFormat::Pdf
                                                                     : ReportFormat::Html;
}

bool WriteReportFile(const QString &path, const QString &html, QString *error) {
    auto fail = [&](const QString &why) {
        // The message names the path and the device's own error text; with a null error pointer,
        // the message is dropped and only false is returned.
        if (error) *error = QStringLiteral("Cannot write %1: %2").arg(path, why);
        return false;
    };
    QSaveFile file(path);
    // QSaveFile writes to a temporary file, and until commit succeeds any existing file at path
    // stays as it was.
    if (!file.open(QIODevice::WriteOnly)) return fail(file.errorString());
    if (ReportFormatOf(path) == ReportFormat::Html) {
        file.write(html.toUtf8());
    } else {
        // The PDF writer draws into the save file, so the PDF also replaces the target only at
        // commit.
        QPdfWriter pdf(&file);
        pdf.setTitle(QStringLiteral("GX-4120 Commissioning Report"));
        pdf.setCreator(QStringLiteral("GX-4120 Utility %1").arg(ProgramVersion()));
        // The text document keeps its own 2 cm margin, and numbers the pages.
        pdf.setPageLayout(QPageLayout(QPageSize(QPageSize::A4), QPageLayout::Portrait,
                                      QMarginsF(0, 0, 0, 0), QPageLayout::Millimeter));
        // The document is laid out and printed at 300 dpi.
        pdf.setResolution(300);
        QTextDocument doc;
        doc.setHtml(html);
        // print paginates the whole document onto A4, and the commit has to follow it so that only
        // a finished PDF replaces the file.
        doc.print(&pdf);
    }
    // A failed commit discards the temporary file and leaves any earlier report untouched.
    if (!file.commit()) return fail(file.errorString());
    return true;
}
