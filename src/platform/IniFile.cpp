#include "platform/IniFile.h"

#include <QFile>
#include <QSaveFile>

#include <limits>

namespace {

bool SameName(const QString &a, const QString &b) {
    return a.compare(b, Qt::CaseInsensitive) == 0;
}

// The index key of a name matched without regard to case.
QString Folded(const QString &name) {
    return name.toCaseFolded();
}

// The first of several equal names is the one found.
void IndexFirst(QHash<QString, qsizetype> &index, const QString &name, qsizetype at) {
    const QString key = Folded(name);
    if (!index.contains(key)) index.insert(key, at);
}

QString Cut(const QString &s, int bufferSize) {
    if (bufferSize == IniFile::NoLimit) return s;
    return s.left(qMax(0, bufferSize - 1));
}

// A value cannot span lines: a line break inside it would start a new key or
// section when the file is read back.
QString OneLine(QString s) {
    s.replace(QLatin1Char('\r'), QLatin1Char(' '));
    s.replace(QLatin1Char('\n'), QLatin1Char(' '));
    return s;
}

// Only spaces and tabs surround names and values: bytes such as 0xA0 are
// text in an 8-bit file.
QString TrimBlanks(const QString &s) {
    qsizetype from = 0, to = s.size();
    while (from < to && (s[from] == QLatin1Char(' ') || s[from] == QLatin1Char('\t')))
        ++from;
    while (to > from && (s[to - 1] == QLatin1Char(' ') || s[to - 1] == QLatin1Char('\t')))
        --to;
    return s.mid(from, to - from);
}

bool IsBlank(const QString &s) {
    return TrimBlanks(s).isEmpty();
}

// The section name of a header line, or a null string for any other line.
QString HeaderName(const QString &text) {
    const QString t = TrimBlanks(text);
    if (!t.startsWith(QLatin1Char('['))) return {};
    const qsizetype close = t.indexOf(QLatin1Char(']'));
    if (close < 0) return {};
    QString name = TrimBlanks(t.mid(1, close - 1));
    return name.isNull() ? QString(QLatin1String("")) : name;
}

} // namespace

IniFile::IniFile(const QString &path) {
    Load(path);
}

bool IniFile::Load(const QString &p) {
    path = p;
    sections.clear();
    SectionsChanged();
    unreadable = false;
    error.clear();
    QFile f(path);
    if (!f.exists()) return true;
    if (!f.open(QIODevice::ReadOnly)) {
        unreadable = true;
        error = f.errorString();
        return false;
    }
    const QByteArray bytes = f.readAll();
    if (f.error() != QFileDevice::NoError) {
        unreadable = true;
        error = f.errorString();
        return false;
    }
    SetText(bytes);
    return true;
}

IniFile::Line IniFile::ParseLine(const QString &text) {
    Line line{text, {}, {}};
    const QString t = TrimBlanks(text);
    if (t.isEmpty() || t.startsWith(QLatin1Char(';')) || t.startsWith(QLatin1Char('#')))
        return line;
    const qsizetype eq = text.indexOf(QLatin1Char('='));
    if (eq < 0) return line;
    line.Key = TrimBlanks(text.left(eq));
    if (!line.Key.isEmpty()) line.Value = TrimBlanks(text.mid(eq + 1));
    return line;
}

IniFile::Line IniFile::KeyLine(const QString &key, const QString &value) {
    return ParseLine(OneLine(key) + QLatin1Char('=') + OneLine(value));
}

void IniFile::SetText(const QByteArray &bytes) {
    sections.clear();
    SectionsChanged();
    QByteArray data = bytes;
    if (data.startsWith("\xEF\xBB\xBF")) data.remove(0, 3);
    sections.append(Section{});
    // Lines end in CRLF, LF or a lone CR.
    const char *const begin = data.constData();
    const char *const endOfData = begin + data.size();
    for (const char *p = begin; p < endOfData;) {
        const char *stop = p;
        while (stop < endOfData && *stop != '\r' && *stop != '\n')
            ++stop;
        const QString text = QString::fromLatin1(p, stop - p);
        p = stop;
        if (p < endOfData && *p == '\r') ++p;
        if (p < endOfData && *p == '\n') ++p;

        const QString header = HeaderName(text);
        if (!header.isNull()) {
            Section s;
            s.Name = header;
            s.Header = true;
            s.Lines.append(Line{text, {}, {}});
            sections.append(std::move(s));
        } else {
            sections.last().Lines.append(ParseLine(text));
        }
    }
}

IniFile::Section *IniFile::Find(const QString &name) {
    return const_cast<Section *>(std::as_const(*this).Find(name));
}

const IniFile::Section *IniFile::Find(const QString &name) const {
    if (!sectionsIndexed) {
        sectionIndex.clear();
        for (qsizetype i = 0; i < sections.size(); ++i)
            if (sections.at(i).Header) IndexFirst(sectionIndex, sections.at(i).Name, i);
        sectionsIndexed = true;
    }
    const auto it = sectionIndex.constFind(Folded(name));
    return it == sectionIndex.cend() ? nullptr : &sections.at(*it);
}

qsizetype IniFile::FindKey(const Section &s, const QString &key) {
    if (!s.KeysIndexed) {
        s.KeyIndex.clear();
        for (qsizetype i = 0; i < s.Lines.size(); ++i)
            if (!s.Lines.at(i).Key.isEmpty()) IndexFirst(s.KeyIndex, s.Lines.at(i).Key, i);
        s.KeysIndexed = true;
    }
    return s.KeyIndex.value(Folded(key), -1);
}

IniFile::Section &IniFile::FindOrAppend(const QString &name) {
    if (Section *s = Find(name)) return *s;
    Section s;
    s.Name = OneLine(name);
    s.Header = true;
    s.Lines.append(Line{QLatin1Char('[') + s.Name + QLatin1Char(']'), {}, {}});
    sections.append(std::move(s));
    if (sectionsIndexed) IndexFirst(sectionIndex, sections.last().Name, sections.size() - 1);
    return sections.last();
}

bool IniFile::HasSection(const QString &section) const {
    return Find(section) != nullptr;
}

QList<IniFile::SectionView> IniFile::Outline() const {
    QList<SectionView> out;
    int line = 0;
    for (const Section &s : sections) {
        SectionView v;
        v.Name = s.Name;
        v.Header = s.Header;
        v.Line = s.Header ? line + 1 : 0;
        for (qsizetype i = 0; i < s.Lines.size(); ++i) {
            const Line &l = s.Lines.at(i);
            if (!l.Key.isEmpty()) v.Keys.append({l.Key, l.Value, line + int(i) + 1});
        }
        line += int(s.Lines.size());
        // The unnamed part before the first header is there even when empty.
        if (s.Header || !v.Keys.isEmpty()) out.append(std::move(v));
    }
    return out;
}

int IniFile::LineOf(const QString &section, const QString &key) const {
    int line = 0;
    for (const Section &s : sections) {
        if (s.Header && SameName(s.Name, section)) {
            for (qsizetype i = 0; i < s.Lines.size(); ++i) {
                const Line &l = s.Lines.at(i);
                if (!key.isEmpty() && !l.Key.isEmpty() && SameName(l.Key, key))
                    return line + int(i) + 1;
            }
            return line + 1;
        }
        line += int(s.Lines.size());
    }
    return 0;
}

QString IniFile::ReadString(const QString &section, const QString &key, const QString &def,
                            int bufferSize) const {
    if (const Section *s = Find(section))
        if (const qsizetype i = FindKey(*s, key); i >= 0)
            // A cut can end in blanks, which the next read of a saved copy
            // would drop: the text read must be the text that reads back.
            return TrimBlanks(Cut(s->Lines.at(i).Value, bufferSize));
    return Cut(def, bufferSize);
}

QStringList IniFile::Keys(const QString &section, int bufferSize) const {
    QStringList keys;
    const Section *s = Find(section);
    if (!s) return keys;
    // Room for names and their separators; the last place is the list's end.
    qsizetype room = bufferSize == NoLimit ? std::numeric_limits<qsizetype>::max() : bufferSize - 1;
    for (const Line &l : s->Lines) {
        if (l.Key.isEmpty()) continue;
        if (l.Key.size() + 1 <= room) {
            keys.append(l.Key);
            room -= l.Key.size() + 1;
            continue;
        }
        if (room > 1) keys.append(l.Key.left(room - 1));
        break;
    }
    return keys;
}

void IniFile::ReplaceSection(const QString &section, const Entries &entries) {
    Section &s = FindOrAppend(section);
    // Blank lines after the last entry separate it from the next section:
    // keep them there.
    qsizetype trailingBlanks = 0;
    for (qsizetype i = s.Lines.size() - 1; i >= 1 && IsBlank(s.Lines.at(i).Text); --i)
        ++trailingBlanks;
    QList<Line> lines;
    lines.append(s.Lines.first());
    for (const auto &e : entries)
        lines.append(KeyLine(e.first, e.second));
    lines.append(s.Lines.mid(s.Lines.size() - trailingBlanks));
    s.Lines = std::move(lines);
    s.KeysIndexed = false;

    // Later copies of the section would otherwise keep stale keys in the file.
    const Section *keep = &s;
    if (sections.removeIf([&](const Section &o) {
            return &o != keep && o.Header && SameName(o.Name, section);
        }) > 0)
        SectionsChanged();
}

void IniFile::DeleteSection(const QString &section) {
    if (sections.removeIf([&](const Section &s) { return s.Header && SameName(s.Name, section); }) >
        0)
        SectionsChanged();
}

void IniFile::WriteString(const QString &section, const QString &key, const QString &value) {
    Section &s = FindOrAppend(section);
    Line line = KeyLine(key, value);
    if (const qsizetype i = FindKey(s, key); i >= 0) {
        // A key whose name changed on the way in (a line break in it) is
        // found under another name now.
        if (Folded(line.Key) != Folded(s.Lines.at(i).Key)) s.KeysIndexed = false;
        s.Lines[i] = std::move(line);
        return;
    }
    qsizetype at = s.Lines.size();
    while (at > 1 && IsBlank(s.Lines.at(at - 1).Text))
        --at;
    // Only blank lines follow: no indexed key moves.
    if (s.KeysIndexed && !line.Key.isEmpty()) IndexFirst(s.KeyIndex, line.Key, at);
    s.Lines.insert(at, std::move(line));
}

QByteArray IniFile::ToBytes() const {
    QByteArray out;
    for (const Section &s : sections) {
        for (const Line &l : s.Lines) {
            out += l.Text.toLatin1();
            out += "\r\n";
        }
    }
    return out;
}

bool IniFile::Save() {
    return SaveAs(path);
}

bool IniFile::SaveAs(const QString &p) {
    error.clear();
    if (unreadable && p == path) {
        // Writing now would drop whatever the unread file holds.
        error = QStringLiteral("the existing file could not be read");
        return false;
    }
    QSaveFile f(p);
    if (!f.open(QIODevice::WriteOnly)) {
        error = f.errorString();
        return false;
    }
    const QByteArray bytes = ToBytes();
    if (f.write(bytes) != bytes.size()) {
        error = f.errorString();
        f.cancelWriting();
        return false;
    }
    if (!f.commit()) {
        error = f.errorString();
        return false;
    }
    return true;
}
