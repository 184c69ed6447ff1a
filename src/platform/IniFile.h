#pragma once
// INI (profile) file access. The whole file is held in memory: construct (or
// Load) once, read and change it, then Save once. Section and key names are
// matched without regard to case; lines the program does not touch (comments,
// blank lines, odd lines, other sections) are written back as they were.
//
// The text is 8-bit: bytes map one to one onto Latin-1 characters, so any
// byte sequence survives a read and a write unchanged. Lines may end in CRLF
// or LF; the file is written with CRLF.

#include <QHash>
#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>

class IniFile {
public:
    // No limit on a value's length.
    static constexpr int NoLimit = -1;
    using Entries = QList<QPair<QString, QString>>;

    IniFile() = default;
    // Loads path; a missing file is an empty one.
    explicit IniFile(const QString &path);

    // (Re)reads the file. A missing file gives an empty document and true;
    // false when the file exists but cannot be read (the document is then
    // empty and Save refuses to overwrite the file).
    bool Load(const QString &path);
    QString Path() const { return path; }

    // The value of key in section (spaces around it removed), or def when the
    // key is absent. Like the profile functions, the result holds at most
    // bufferSize - 1 characters; longer values are cut.
    QString ReadString(const QString &section, const QString &key, const QString &def = {},
                       int bufferSize = NoLimit) const;

    // The key names of section in file order. bufferSize limits the listing
    // as the profile functions do: every name takes its length plus one
    // separator and the listing ends with one more; a name that does not fit
    // is cut and ends the list.
    QStringList Keys(const QString &section, int bufferSize = NoLimit) const;

    bool HasSection(const QString &section) const;

    // One key line and one section as the file holds them, for checks that
    // must see what the lookups above pass over: later copies of a section
    // or a key, and keys before the first section header.
    struct KeyLineView {
        QString Key;
        QString Value; // whole, not cut
        int Line = 0;  // 1-based
    };
    struct SectionView {
        QString Name;        // empty for the lines before the first header
        bool Header = false; // false only for those lines
        int Line = 0;        // of the header; 0 without one
        QList<KeyLineView> Keys;
    };
    // Every section in file order, copies of one name included.
    QList<SectionView> Outline() const;
    // The 1-based line of key in section as the file was read; with an
    // empty key, or a key the section lacks, the section's header line.
    // 0 when the section is not there.
    int LineOf(const QString &section, const QString &key = {}) const;

    // Replaces everything inside section with key=value lines; a new section
    // is appended at the end of the file.
    void ReplaceSection(const QString &section, const Entries &entries);
    // Removes section (every copy of it) with all its lines.
    void DeleteSection(const QString &section);
    // Sets one key: an existing key keeps its place, a new key goes after the
    // last line of its section, a new section at the end of the file.
    void WriteString(const QString &section, const QString &key, const QString &value);

    // The file's text as Save writes it.
    QByteArray ToBytes() const;
    // Writes a complete new file next to the old one and renames it over it,
    // so a failed write leaves the old file as it was. False on failure, with
    // ErrorString() saying why.
    bool Save();
    bool SaveAs(const QString &path);
    QString ErrorString() const { return error; }

    // Parses text as file content (used by Load).
    void SetText(const QByteArray &bytes);

private:
    struct Line {
        QString Text;  // as read or written, without line end
        QString Key;   // trimmed key name; empty when not a key line
        QString Value; // trimmed value of a key line
    };
    struct Section {
        QString Name; // empty for the lines before the first header
        bool Header = false;
        QList<Line> Lines; // header line first when Header is set
        // Folded key name -> the first line with that key, built when first
        // needed after the lines changed: a settings file's 100-entry lists
        // would otherwise be searched line by line for every entry.
        mutable QHash<QString, qsizetype> KeyIndex;
        mutable bool KeysIndexed = false;
    };

    static Line ParseLine(const QString &text);
    static Line KeyLine(const QString &key, const QString &value);
    Section *Find(const QString &name);
    const Section *Find(const QString &name) const;
    Section &FindOrAppend(const QString &name);
    // Index of the first line with key in s, or -1.
    static qsizetype FindKey(const Section &s, const QString &key);
    // Sections come or go: the name index is built anew when next needed.
    void SectionsChanged() { sectionsIndexed = false; }

    QString path;
    QList<Section> sections;
    // Folded section name -> the first section with that name.
    mutable QHash<QString, qsizetype> sectionIndex;
    mutable bool sectionsIndexed = false;
    bool unreadable = false;
    QString error;
};
