/*
 * Reads a gateway inventory written as comma-separated lines and collects every problem it finds,
 * each with the file path and line number. ReadInventory loads the bytes and hands them to
 * ParseInventory, which splits them into lines, drops carriage returns and feeds each line in
 * order to one Parser. The Parser takes the first line that is neither blank nor a comment as the
 * header, which must name exactly the columns name, address and file, in any order and case. Each
 * later line becomes an InventoryEntry only when that line causes no problem, and names and
 * addresses must each be unique in the file.
 */
#include "fleet/Inventory.h"

#include "fleet/Address.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QStringDecoder>

#include <algorithm>
#include <utility>

namespace {

const QString ColumnName = QStringLiteral("name");
const QString ColumnAddress = QStringLiteral("address");
const QString ColumnFile = QStringLiteral("file");

// Example: with "field" and "fields", a count of 1 gives "1 field" and a count of 3 gives "3
// fields".
QString Plural(qsizetype n, const char *one, const char *many) {
    return QStringLiteral("%1 %2").arg(n).arg(QLatin1String(n == 1 ? one : many));
}

// A value echoed in a message: control characters as escapes, so that a
// stray byte cannot move the terminal's cursor.
QString Shown(const QString &text) {
    // Example: a tab becomes "\x09"; every control character of this category fits in two hex
    // digits.
    QString out;
    for (QChar c : text) {
        if (c.category() == QChar::Other_Control)
            out += QStringLiteral("\\x%1").arg(c.unicode(), 2, 16, QLatin1Char('0'));
        else
            out += c;
    }
    return out;
}

struct CsvField {
    QString Text;
    bool Quoted = false;
};

// Error is non-empty when the line could not be split; Fields then holds only the fields before
// the faulty one.
struct CsvLine {
    QList<CsvField> Fields;
    QString Error;
};

bool IsBlank(QChar c) {
    return c == QLatin1Char(' ') || c == QLatin1Char('\t');
}

// Unquoted fields lose their surrounding spaces; a quoted one is kept as
// written, so that the checks below still see its spaces.
CsvLine SplitCsvLine(const QString &line) {
    // Example: the line gw1, "a ""b""" ,x gives three fields: gw1, a "b" and x. Blanks around a
    // quoted field are skipped, an empty line gives one empty field, and a trailing comma adds an
    // empty last field.
    CsvLine out;
    const qsizetype n = line.size();
    qsizetype i = 0;
    for (;;) {
        // number is the 1-based field index used in the messages.
        const int number = int(out.Fields.size()) + 1;
        CsvField field;
        qsizetype j = i;
        while (j < n && IsBlank(line[j]))
            ++j;
        if (j < n && line[j] == QLatin1Char('"')) {
            field.Quoted = true;
            bool closed = false;
            // A doubled quote inside a quoted field stands for one quote character.
            for (i = j + 1; i < n; ++i) {
                if (line[i] != QLatin1Char('"')) {
                    field.Text += line[i];
                } else if (i + 1 < n && line[i + 1] == QLatin1Char('"')) {
                    field.Text += QLatin1Char('"');
                    ++i;
                } else {
                    closed = true;
                    ++i;
                    break;
                }
            }
            if (!closed) {
                out.Error =
                    QStringLiteral("the quote that opens field %1 is not closed").arg(number);
                return out;
            }
            while (i < n && IsBlank(line[i]))
                ++i;
            // Only blanks may sit between a closing quote and the next comma or the end of the
            // line.
            if (i < n && line[i] != QLatin1Char(',')) {
                out.Error =
                    QStringLiteral("text follows the closing quote of field %1").arg(number);
                return out;
            }
        } else {
            const qsizetype start = i;
            while (i < n && line[i] != QLatin1Char(',')) {
                if (line[i] == QLatin1Char('"')) {
                    out.Error = QStringLiteral("a quote in the middle of field %1: quote the whole "
                                               "field and double the quotes inside it")
                                    .arg(number);
                    return out;
                }
                ++i;
            }
            // trimmed() drops any surrounding whitespace, not only spaces and tabs.
            field.Text = line.mid(start, i - start).trimmed();
        }
        out.Fields.append(field);
        if (i >= n) return out;
        ++i; // the comma
    }
}

QString NameProblem(const QString &name) {
    // The checks run in a fixed order and only the first finding is reported. The length is
    // counted in code points through toUcs4, so a character outside the BMP counts once.
    if (name.isEmpty()) return QStringLiteral("the name is empty");
    QString why;
    for (QChar c : name) {
        if (c.category() == QChar::Other_Control) {
            why = QStringLiteral("it holds a control character");
            break;
        }
        if (c == QLatin1Char('/') || c == QLatin1Char('\\')) {
            why = QStringLiteral("it holds \"%1\"").arg(c);
            break;
        }
    }
    // This branch is empty because a character problem already found skips the remaining checks.
    if (!why.isEmpty()) {
    } else if (name == QLatin1String(".") || name == QLatin1String("..")) {
        why = QStringLiteral("it names a folder");
    } else if (name.front().isSpace() || name.back().isSpace()) {
        why = QStringLiteral("it begins or ends with a space");
    } else if (name.toUcs4().size() > MaxInventoryNameLength) {
        why = QStringLiteral("it is longer than %1 characters").arg(MaxInventoryNameLength);
    } else {
        return {};
    }
    return QStringLiteral("the name \"%1\" cannot be a file name: %2").arg(Shown(name), why);
}

// Empty when the address is sound; `key` then tells duplicates apart.
QString AddressProblem(const QString &address, QString *key) {
    if (address.isEmpty()) return QStringLiteral("the address is empty");
    const AddressCheck check = CheckAddress(address);
    switch (check.Result) {
    case AddressCheck::Verdict::Sound:
        *key = check.Key;
        return {};
    case AddressCheck::Verdict::LeadingZero:
        // LeadingZero only comes from text of digits and dots, so the address is echoed without
        // Shown, and the suggested spelling is the key.
        return QStringLiteral("the address \"%1\" has a leading zero, which some programs read "
                              "as octal: write %2")
            .arg(address, check.Key);
    case AddressCheck::Verdict::NotAnAddress:
        break;
    }
    return QStringLiteral("the address \"%1\" is not an IPv4 address or a host name")
        .arg(Shown(address));
}

class Parser {
public:
    explicit Parser(Inventory &inventory) : inv(inventory) {
        // folder is the inventory's own directory as an absolute path, so the file column is
        // resolved against the inventory, not against the working directory.
        folder = QDir(QFileInfo(inv.Path).absolutePath());
    }

    void Line(int number, const QByteArray &bytes) {
        // Comments are skipped unread: one in another encoding does no harm.
        const QByteArray bare = bytes.trimmed();
        // Blank and comment lines are recognised on the raw bytes before any decoding. Once the
        // header has failed, every further line is ignored so that no entry is checked against a
        // broken header.
        if (bare.isEmpty() || bare.startsWith('#') || headerFailed) return;
        QStringDecoder utf8(QStringDecoder::Utf8);
        const QString line = utf8.decode(bytes);
        const CsvLine csv = SplitCsvLine(line);
        // A decoding error takes precedence over a CSV error on the same line.
        const QString error =
            utf8.hasError() ? QStringLiteral("this line is not UTF-8 text") : csv.Error;
        if (!error.isEmpty()) {
            // A broken header line stops the parse. A broken entry line is only reported, and it
            // does not count toward anyEntry.
            headerFailed = columns == 0;
            return Problem(number, error);
        }
        if (columns == 0)
            Header(number, csv.Fields);
        else
            Entry(number, csv.Fields);
    }

    void End() {
        if (!headerFailed && !anyEntry) Problem(0, QStringLiteral("lists no gateways"));
    }

private:
    void Problem(int line, const QString &text) { inv.Problems.append({inv.Path, line, text}); }

    void Header(int number, const QList<CsvField> &fields) {
        const qsizetype before = inv.Problems.size();
        QStringList unknown;
        for (int i = 0; i < fields.size(); ++i) {
            // Header names are trimmed, even quoted ones, and compared without regard to case, so
            // " Name " matches.
            const QString column = fields[i].Text.trimmed();
            int *index = nullptr;
            const QString lower = column.toLower();
            if (lower == ColumnName)
                index = &nameColumn;
            else if (lower == ColumnAddress)
                index = &addressColumn;
            else if (lower == ColumnFile)
                index = &fileColumn;
            if (column.isEmpty()) {
                Problem(number, QStringLiteral("column %1 has no name").arg(i + 1));
            } else if (!index) {
                unknown.append(QStringLiteral("\"%1\"").arg(Shown(column)));
            } else if (*index >= 0) {
                Problem(number, QStringLiteral("the column \"%1\" is named twice").arg(lower));
            } else {
                *index = i;
            }
        }
        columns = int(fields.size());
        // When none of the three columns is recognised, one message is given; a single field
        // holding a semicolon adds a hint about the separator.
        if (nameColumn < 0 && addressColumn < 0 && fileColumn < 0) {
            QString text = QStringLiteral("the first line that is not a comment must name the "
                                          "columns: name,address,file");
            if (fields.size() == 1 && fields[0].Text.contains(QLatin1Char(';')))
                text += QStringLiteral(" (separated by commas, not semicolons)");
            Problem(number, text);
        } else {
            if (!unknown.isEmpty())
                Problem(number,
                        QStringLiteral("unknown %1 %2: the columns are name, address and file")
                            .arg(QLatin1String(unknown.size() == 1 ? "column" : "columns"),
                                 unknown.join(QStringLiteral(", "))));
            for (const auto &[index, name] : {std::pair{nameColumn, ColumnName},
                                              {addressColumn, ColumnAddress},
                                              {fileColumn, ColumnFile}})
                if (index < 0)
                    Problem(number, QStringLiteral("the column \"%1\" is missing").arg(name));
        }
        // Any empty, unknown, repeated or missing column adds a problem and so fails the header,
        // so a valid header has exactly the three columns.
        headerFailed = inv.Problems.size() > before;
    }

    void Entry(int number, const QList<CsvField> &fields) {
        // anyEntry is set before the field count is checked, so a line with the wrong count still
        // keeps End from reporting an empty list.
        anyEntry = true;
        if (fields.size() != columns)
            return Problem(number, QStringLiteral("%1, the header names %2")
                                       .arg(Plural(fields.size(), "field", "fields"))
                                       .arg(columns));
        const qsizetype before = inv.Problems.size();
        InventoryEntry e;
        e.Line = number;
        // The name keeps its spaces so that NameProblem can refuse a quoted name with surrounding
        // spaces; the address and file are trimmed.
        e.Name = fields[nameColumn].Text;
        e.Address = fields[addressColumn].Text.trimmed();
        e.File = fields[fileColumn].Text.trimmed();

        if (const QString p = NameProblem(e.Name); !p.isEmpty()) {
            Problem(number, p);
        } else if (const int first = names.value(e.Name.toCaseFolded()); first > 0) {
            Problem(
                number,
                QStringLiteral("name \"%1\" is used on line %2 already").arg(e.Name).arg(first));
        } else {
            // Only the first use is stored, so every later duplicate points to that line.
            names.insert(e.Name.toCaseFolded(), number);
        }
        QString key;
        if (const QString p = AddressProblem(e.Address, &key); !p.isEmpty()) {
            Problem(number, p);
        } else if (const int first = addresses.value(key); first > 0) {
            Problem(number, QStringLiteral("address \"%1\" is used on line %2 already")
                                .arg(e.Address)
                                .arg(first));
        } else {
            addresses.insert(key, number);
        }
        // Example: file cfg/../gw1.xml in an inventory at /data/list.csv becomes /data/gw1.xml.
        if (!e.File.isEmpty()) e.File = QDir::cleanPath(folder.absoluteFilePath(e.File));
        // The entry is kept only when this line added no problem; name and address problems are
        // both reported before this decision.
        if (inv.Problems.size() == before) inv.Entries.append(e);
    }

    Inventory &inv;
    QDir folder;
    int columns = 0; // of the header; 0 until it is read
    int nameColumn = -1;
    int addressColumn = -1;
    int fileColumn = -1;
    bool headerFailed = false;
    bool anyEntry = false;
    QHash<QString, int> names;     // case-folded name: its first line
    QHash<QString, int> addresses; // normalised address: its first line
};

} // namespace

QString InventoryProblem::Show() const {
    if (Line > 0) return QStringLiteral("%1:%2: %3").arg(Path).arg(Line).arg(Text);
    return QStringLiteral("%1: %2").arg(Path, Text);
}

Inventory ParseInventory(const QByteArray &text, const QString &path) {
    Inventory inv;
    inv.Path = path;
    QByteArray bytes = text;
    if (bytes.startsWith("\xEF\xBB\xBF")) bytes.remove(0, 3);
    Parser parser(inv);
    // Splitting on newline and then chopping a trailing carriage return reads both LF and CRLF
    // files. A final newline leaves an empty last line, which Parser skips as blank.
    const QList<QByteArray> lines = bytes.split('\n');
    for (int i = 0; i < lines.size(); ++i) {
        QByteArray line = lines[i];
        if (line.endsWith('\r')) line.chop(1);
        parser.Line(i + 1, line);
    }
    parser.End();
    return inv;
}

Inventory ReadInventory(const QString &path) {
    QFile file(path);
    QByteArray bytes;
    // A file that cannot be opened or read yields one line-0 problem and is not parsed at all.
    if (file.open(QIODevice::ReadOnly)) bytes = file.readAll();
    if (file.error() != QFileDevice::NoError) {
        Inventory inv;
        inv.Path = path;
        inv.Problems.append(
            {path, 0, QStringLiteral("cannot be read: %1").arg(file.errorString())});
        return inv;
    }
    return ParseInventory(bytes, path);
}

QList<InventoryProblem> RequireFiles(const Inventory &inventory) {
    // An empty file column passes ParseInventory; this separate check lists each entry that lacks
    // a file, with its line.
    QList<InventoryProblem> problems;
    for (const InventoryEntry &e : inventory.Entries)
        if (e.File.isEmpty())
            problems.append({inventory.Path, e.Line,
                             QStringLiteral("no file is given for \"%1\"").arg(e.Name)});
    return problems;
}
