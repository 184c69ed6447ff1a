/*
 * Turns a list of per-gateway FleetRow results into three outputs: an aligned text table, a JSON
 * object and a JUnit XML document. Each function reads only the rows it is given and keeps their
 * order. The JUnit writer maps every exit status to passed, failure, error or skipped through
 * OutcomeOf, and totals the outcomes and times before it writes anything. All free text passes
 * through XmlSafe before it reaches the XML writer.
 */
#include "fleet/FleetReport.h"

#include "cli/Args.h"

#include <QJsonArray>
#include <QXmlStreamWriter>

#include <algorithm>

namespace {

QString Padded(const QString &text, qsizetype width) {
    return text.leftJustified(width, QLatin1Char(' '));
}

enum class Outcome { Passed, Failure, Error, Skipped };

// Any exit status not listed below counts as an error.
Outcome OutcomeOf(int exit) {
    switch (exit) {
    case ExitOk:
        return Outcome::Passed;
    case ExitDiffers:
    case ExitNotAcknowledged:
    case ExitStillDiffers:
    case ExitRollbackFailed:
    case ExitChanged:
        return Outcome::Failure;
    case ExitStopped:
        return Outcome::Skipped;
    default:
        return Outcome::Error;
    }
}

// XML 1.0 has no place for most control characters; the writer would drop
// them and mark its output as failed, so they become U+FFFD first.
QString XmlSafe(const QString &text) {
    // Works on each UTF-16 unit. A high surrogate followed by a low one is kept as a pair. An
    // unpaired surrogate, a control character other than tab, newline or carriage return, and
    // U+FFFE or U+FFFF each become U+FFFD.
    QString out = text;
    for (qsizetype i = 0; i < out.size(); ++i) {
        const char16_t c = out[i].unicode();
        const bool control = c < 0x20 && c != u'\t' && c != u'\n' && c != u'\r';
        bool lone = false;
        if (QChar::isHighSurrogate(c))
            lone = i + 1 >= out.size() || !out[i + 1].isLowSurrogate();
        else if (QChar::isLowSurrogate(c))
            lone = i == 0 || !out[i - 1].isHighSurrogate();
        if (control || lone || c == 0xFFFE || c == 0xFFFF) out[i] = QChar::ReplacementCharacter;
    }
    return out;
}

QString Seconds(qint64 ms) {
    // Converts milliseconds to seconds with three decimals, e.g. 1234 becomes "1.234".
    return QString::number(double(ms) / 1000.0, 'f', 3);
}

} // namespace

QString FleetTable(const QList<FleetRow> &rows, bool withBackup) {
    const QString name = QStringLiteral("NAME"), address = QStringLiteral("ADDRESS"),
                  result = QStringLiteral("RESULT"), backup = QStringLiteral("BACKUP");
    // Each column is as wide as its heading or its longest entry, counted in UTF-16 units; e.g.
    // names "gw1" and "gateway-12" make the name column 10 wide.
    qsizetype nameWidth = name.size(), addressWidth = address.size(), resultWidth = result.size();
    for (const FleetRow &r : rows) {
        nameWidth = std::max(nameWidth, r.Name.size());
        addressWidth = std::max(addressWidth, r.Address.size());
        resultWidth = std::max(resultWidth, r.Result.size());
    }
    auto line = [&](const QString &n, const QString &a, const QString &res, const QString &b) {
        QString text = Padded(n, nameWidth) + QStringLiteral("  ") + Padded(a, addressWidth) +
                       QStringLiteral("  ") + (withBackup ? Padded(res, resultWidth) : res);
        if (withBackup) text += QStringLiteral("  ") + b;
        // Spaces left by padding an empty last field are cut, so no line ends in spaces.
        while (text.endsWith(QLatin1Char(' ')))
            text.chop(1);
        return text + QLatin1Char('\n');
    };
    QString out = line(name, address, result, backup);
    for (const FleetRow &r : rows)
        out +=
            line(r.Name, r.Address, r.Result, r.Backup.isEmpty() ? QStringLiteral("-") : r.Backup);
    return out;
}

QJsonObject FleetJson(const QList<FleetRow> &rows, const QString &command) {
    QJsonArray gateways;
    QList<int> exits;
    for (const FleetRow &r : rows) {
        exits.append(r.Exit);
        gateways.append(QJsonObject{
            {QStringLiteral("name"), r.Name},
            {QStringLiteral("address"), r.Address},
            {QStringLiteral("result"), r.Result},
            {QStringLiteral("exit"), r.Exit},
            {QStringLiteral("detail"), r.Detail},
            {QStringLiteral("backup"), r.Backup.isEmpty() ? QJsonValue() : QJsonValue(r.Backup)},
            {QStringLiteral("ms"), r.Ms},
            {QStringLiteral("groups"), QJsonArray::fromStringList(r.Groups)}});
    }
    return QJsonObject{{QStringLiteral("command"), command},
                       {QStringLiteral("gateways"), gateways},
                       {QStringLiteral("worst"), WorstExit(exits)}};
}

QByteArray FleetJUnit(const QList<FleetRow> &rows, const QString &suite) {
    // The totals are gathered first because each attribute must be written before the element's
    // children, and both testsuites and testsuite carry the same counts.
    int failures = 0, errors = 0, skipped = 0;
    qint64 ms = 0;
    for (const FleetRow &r : rows) {
        switch (OutcomeOf(r.Exit)) {
        case Outcome::Failure:
            ++failures;
            break;
        case Outcome::Error:
            ++errors;
            break;
        case Outcome::Skipped:
            ++skipped;
            break;
        case Outcome::Passed:
            break;
        }
        ms += r.Ms;
    }
    const QString suiteName = XmlSafe(suite);
    auto counts = [&](QXmlStreamWriter &w) {
        w.writeAttribute(QStringLiteral("tests"), QString::number(rows.size()));
        w.writeAttribute(QStringLiteral("failures"), QString::number(failures));
        w.writeAttribute(QStringLiteral("errors"), QString::number(errors));
        w.writeAttribute(QStringLiteral("skipped"), QString::number(skipped));
        // The gateways ran side by side: this is their sum, not the run's length.
        w.writeAttribute(QStringLiteral("time"), Seconds(ms));
    };

    QByteArray out;
    QXmlStreamWriter w(&out);
    w.setAutoFormatting(true);
    w.writeStartDocument();
    w.writeStartElement(QStringLiteral("testsuites"));
    w.writeAttribute(QStringLiteral("name"), suiteName);
    counts(w);
    w.writeStartElement(QStringLiteral("testsuite"));
    w.writeAttribute(QStringLiteral("name"), suiteName);
    counts(w);
    for (const FleetRow &r : rows) {
        w.writeStartElement(QStringLiteral("testcase"));
        w.writeAttribute(QStringLiteral("classname"), suiteName);
        w.writeAttribute(QStringLiteral("name"), XmlSafe(r.Name));
        w.writeAttribute(QStringLiteral("time"), Seconds(r.Ms));
        const Outcome outcome = OutcomeOf(r.Exit);
        // A passing row gets no result element; its detail, when there is one, goes into
        // system-out.
        if (outcome == Outcome::Passed) {
            if (!r.Detail.isEmpty())
                w.writeTextElement(QStringLiteral("system-out"), XmlSafe(r.Detail));
        } else {
            w.writeStartElement(outcome == Outcome::Failure ? QStringLiteral("failure")
                                : outcome == Outcome::Error ? QStringLiteral("error")
                                                            : QStringLiteral("skipped"));
            w.writeAttribute(QStringLiteral("message"), XmlSafe(r.Result));
            // A skipped element gets a message but no type; failure and error elements name the
            // exit status as "exit N".
            if (outcome != Outcome::Skipped)
                w.writeAttribute(QStringLiteral("type"), QStringLiteral("exit %1").arg(r.Exit));
            w.writeCharacters(XmlSafe(r.Detail));
            w.writeEndElement();
        }
        w.writeEndElement();
    }
    w.writeEndElement();
    w.writeEndElement();
    w.writeEndDocument();
    return out;
}
