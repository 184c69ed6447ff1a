/*
 * Reads, writes and describes signals: a typed value at a byte, or at one bit of a byte, in the
 * input or output area, scaled as value = raw * scale + offset. DecodeRaw and EncodeValue gather
 * or spread the value's bytes through ByteAt in the signal's byte order. DefinitionText and
 * ParseDefinition turn a definition into the comma-separated text of the settings file and back,
 * checked by NameProblem and DefinitionProblem. OwnerOf finds the memory-command entry whose range
 * holds a signal, and AddFromMap makes one u8 signal per mapped byte.
 */
#include "signals/Signal.h"

#include "model/MemoryMap.h"
#include "model/ProjectConfig.h"

#include <QLocale>
#include <QSet>

#include <bit>
#include <charconv>
#include <cmath>
#include <limits>

namespace {

struct TypeInfo {
    SignalType Type;
    const char *Name;
    int Size;
};

// Each type's text name and size in bytes; TypeList and TypeFromName go through the types in this
// order.
constexpr TypeInfo Types[] = {
    {SignalType::Bit, "bit", 1}, {SignalType::U8, "u8", 1},   {SignalType::I8, "i8", 1},
    {SignalType::U16, "u16", 2}, {SignalType::I16, "i16", 2}, {SignalType::U32, "u32", 4},
    {SignalType::I32, "i32", 4}, {SignalType::F32, "f32", 4},
};

const TypeInfo &Info(SignalType type) {
    for (const TypeInfo &t : Types)
        if (t.Type == type) return t;
    // A type missing from the table falls back to u8's entry.
    return Types[1];
}

QString TypeList() {
    QStringList names;
    for (const TypeInfo &t : Types)
        names << QLatin1String(t.Name);
    return names.join(QStringLiteral(", "));
}

// Byte i of the number (0 = least significant) lies at this area offset.
int ByteAt(const Signal &s, int i) {
    const int n = s.Size();
    // For example, a big-endian u32 at offset 10 has its least significant byte (i = 0) at 13 and
    // its most significant byte at 10.
    return s.Offset + (s.Order == ByteOrder::Little ? i : n - 1 - i);
}

// Shortest text that reads back as the same number: a definition written
// and read again must not drift.
template <typename T> QString Shortest(T v) {
    char buf[64];
    // Without a format, to_chars gives the shortest text that reads back as the same value, so a
    // scale of 0.1 is written as "0.1" and not with extra digits.
    const auto r = std::to_chars(buf, buf + sizeof buf, v);
    return QString::fromLatin1(buf, r.ptr - buf);
}

std::optional<double> Number(const QString &text) {
    bool ok = false;
    // The C locale always uses '.' as the decimal point, whatever the user's locale is. Infinities
    // and NaN are rejected.
    const double v = QLocale::c().toDouble(text.trimmed(), &ok);
    if (!ok || !std::isfinite(v)) return std::nullopt;
    return v;
}

std::optional<int> Whole(const QString &text) {
    bool ok = false;
    // Base 10 is fixed, so a prefix such as 0x does not parse.
    const int v = text.trimmed().toInt(&ok, 10);
    if (!ok) return std::nullopt;
    return v;
}

QString UnitSuffix(const Signal &s) {
    return s.Unit.isEmpty() ? QString() : QLatin1Char(' ') + s.Unit;
}

} // namespace

int TypeSize(SignalType type) {
    return Info(type).Size;
}

int Signal::Size() const {
    return TypeSize(Type);
}

QString TypeName(SignalType type) {
    return QLatin1String(Info(type).Name);
}

std::optional<SignalType> TypeFromName(const QString &name) {
    for (const TypeInfo &t : Types)
        if (name.trimmed().compare(QLatin1String(t.Name), Qt::CaseInsensitive) == 0) return t.Type;
    return std::nullopt;
}

double DecodeRaw(const Signal &s, AreaBytes area) {
    // A value that would lie outside the area yields NaN instead of reading beyond the bytes.
    if (s.Offset < 0 || s.Offset + s.Size() > SignalAreaBytes)
        return std::numeric_limits<double>::quiet_NaN();
    // A bit signal reads one bit of the byte at Offset; the & 7 keeps the shift within 0 to 7.
    if (s.Type == SignalType::Bit) return (area[size_t(s.Offset)] >> (s.Bit & 7)) & 1;
    uint32_t v = 0;
    for (int i = 0; i < s.Size(); ++i)
        v |= uint32_t(area[size_t(ByteAt(s, i))]) << (8 * i);
    switch (s.Type) {
    case SignalType::I8:
        // Narrowing to the signed width extends the sign: a byte 0xFF read as i8 gives -1.
        return int8_t(uint8_t(v));
    case SignalType::I16:
        return int16_t(uint16_t(v));
    case SignalType::I32:
        return int32_t(v);
    case SignalType::F32:
        // The 32 bits are reinterpreted as an IEEE float, not converted as an integer.
        return std::bit_cast<float>(v);
    default:
        // This branch covers the unsigned types, u8, u16 and u32, which return v as it is.
        return v;
    }
}

QString RawText(const Signal &s, double raw) {
    // A non-finite raw value is passed to ValueText, so NaN appears as "nan" in both cells.
    if (!std::isfinite(raw)) return ValueText(raw);
    // f32 uses the shortest float text; every other type holds a whole number and is printed
    // without a fraction.
    if (s.Type == SignalType::F32) return Shortest(float(raw));
    return QString::number(qint64(raw));
}

QString ValueText(double value) {
    if (std::isnan(value)) return QStringLiteral("nan");
    // -0 compares equal to 0, so assigning 0 replaces it with +0.
    if (value == 0) value = 0; // no "-0"
    return QString::number(value, 'g', 12);
}

ValueRange RawRange(SignalType type) {
    switch (type) {
    case SignalType::Bit:
        return {0, 1};
    case SignalType::U8:
        return {0, 255};
    case SignalType::I8:
        return {-128, 127};
    case SignalType::U16:
        return {0, 65535};
    case SignalType::I16:
        return {-32768, 32767};
    case SignalType::U32:
        return {0, 4294967295.0};
    case SignalType::I32:
        return {-2147483648.0, 2147483647.0};
    case SignalType::F32:
        break;
    }
    // f32 spans the largest finite float on either side of zero.
    const double m = std::numeric_limits<float>::max();
    return {-m, m};
}

ValueRange ScaledRange(const Signal &s) {
    const ValueRange raw = RawRange(s.Type);
    // A negative scale reverses the ends. For example, a u8 with scale -1 and offset 0 gives a = 0
    // and b = -255, so the range is -255 to 0.
    const double a = s.ToValue(raw.Low), b = s.ToValue(raw.High);
    return {std::min(a, b), std::max(a, b)};
}

bool EncodeValue(const Signal &s, double value, MutableAreaBytes area, QString *error) {
    auto fail = [&](const QString &why) {
        if (error) *error = why;
        return false;
    };
    // The definition is checked first, so a bad offset cannot index outside the area and a zero
    // scale cannot divide by zero below.
    if (const QString p = DefinitionProblem(s); !p.isEmpty())
        return fail(QStringLiteral("%1 cannot be written: %2").arg(s.Name, p));
    const ValueRange range = ScaledRange(s);
    // One message serves both failures: a non-finite value and a raw value outside the type's
    // range.
    const QString doesNotFit = QStringLiteral("%1 does not fit %2 (%3, %4 to %5%6)")
                                   .arg(ValueText(value), s.Name, TypeName(s.Type),
                                        ValueText(range.Low), ValueText(range.High), UnitSuffix(s));
    if (!std::isfinite(value)) return fail(doesNotFit);
    // This reverses the scaling. For example, the value 25.5 with scale 0.1 and offset 0 gives raw
    // 255; integer types are then rounded to the nearest whole number.
    double raw = (value - s.ValueOffset) / s.Scale;
    if (s.Type != SignalType::F32) raw = std::round(raw);
    const ValueRange rawRange = RawRange(s.Type);
    // The range check comes after rounding. For example, for a u8 with scale 1, the value 255.6
    // rounds to 256 and is refused.
    if (!std::isfinite(raw) || raw < rawRange.Low || raw > rawRange.High) return fail(doesNotFit);

    if (s.Type == SignalType::Bit) {
        uint8_t &b = area[size_t(s.Offset)];
        const uint8_t mask = uint8_t(1u << s.Bit);
        // Only the signal's bit changes; the byte's other bits keep their values.
        b = raw != 0 ? uint8_t(b | mask) : uint8_t(b & ~mask);
        return true;
    }
    uint32_t v = 0;
    switch (s.Type) {
    case SignalType::I8:
    case SignalType::I16:
    case SignalType::I32:
        // Signed values go through int32_t so that v holds their two's-complement bits; the loop
        // below then takes only the low Size() bytes.
        v = uint32_t(int32_t(raw));
        break;
    case SignalType::F32:
        v = std::bit_cast<uint32_t>(float(raw));
        break;
    default:
        v = uint32_t(raw);
        break;
    }
    // Only the signal's own bytes are written, in ByteAt order, so the neighbouring bytes stay as
    // they were.
    for (int i = 0; i < s.Size(); ++i)
        area[size_t(ByteAt(s, i))] = uint8_t(v >> (8 * i));
    return true;
}

std::optional<double> ParseValue(const QString &text) {
    return Number(text);
}

QString DefinitionProblem(const Signal &s) {
    // The first byte is checked before the size, so the message tells a bad start apart from a
    // value that runs past the last byte.
    if (s.Offset < 0 || s.Offset >= SignalAreaBytes)
        return QStringLiteral("byte %1 is outside the area (0 to %2)")
            .arg(s.Offset)
            .arg(SignalAreaBytes - 1);
    if (s.Offset + s.Size() > SignalAreaBytes)
        return QStringLiteral("a %1 at byte %2 passes the area's last byte (%3)")
            .arg(TypeName(s.Type))
            .arg(s.Offset)
            .arg(SignalAreaBytes - 1);
    // Bit is checked for every type, not only for bit signals.
    if (s.Bit < 0 || s.Bit > 7) return QStringLiteral("bit %1 is not 0 to 7").arg(s.Bit);
    // A zero or non-finite scale would make the division in EncodeValue meaningless.
    if (!std::isfinite(s.Scale) || s.Scale == 0)
        return QStringLiteral("the scale %1 cannot turn a value back into bytes")
            .arg(ValueText(s.Scale));
    if (!std::isfinite(s.ValueOffset))
        return QStringLiteral("the offset %1 is not a number").arg(ValueText(s.ValueOffset));
    return {};
}

QString NameProblem(const QString &name) {
    if (name.trimmed().isEmpty()) return QStringLiteral("the name is empty");
    if (name != name.trimmed()) return QStringLiteral("the name begins or ends with a blank");
    if (name.contains(QLatin1Char('='))) return QStringLiteral("the name holds '='");
    const QChar first = name.front();
    if (first == QLatin1Char('[') || first == QLatin1Char(';') || first == QLatin1Char('#'))
        return QStringLiteral("the name begins with '%1'").arg(first);
    for (const QChar c : name) {
        // The settings file is 8-bit text, one line per key.
        if (c.unicode() > 0xFF || c.unicode() < 0x20)
            return QStringLiteral("the name holds a character the settings file cannot keep");
    }
    return {};
}

QString DefinitionText(const Signal &s) {
    // The fields come in the order ParseDefinition reads them, with the unit last, for example
    // "in,4,0,u16,le,0.1,0,mm".
    return QStringList{s.Area == SignalArea::Input ? QStringLiteral("in") : QStringLiteral("out"),
                       QString::number(s.Offset),
                       QString::number(s.Bit),
                       TypeName(s.Type),
                       s.Order == ByteOrder::Little ? QStringLiteral("le") : QStringLiteral("be"),
                       Shortest(s.Scale),
                       Shortest(s.ValueOffset),
                       s.Unit}
        .join(QLatin1Char(','));
}

std::optional<Signal> ParseDefinition(const QString &name, const QString &text, QString *error) {
    auto fail = [&](const QString &why) -> std::optional<Signal> {
        if (error) *error = why;
        return std::nullopt;
    };
    // The name is checked before any field is parsed.
    if (const QString p = NameProblem(name); !p.isEmpty()) return fail(p);
    // The unit is the rest of the line: it may hold commas.
    constexpr int Fields = 7;
    QStringList f;
    qsizetype at = 0;
    // Only the first seven fields are split at commas; whatever follows the seventh comma is left
    // for the unit. For example, "in,4,0,u16,le,0.1,0,mm, dry" gives the unit "mm, dry".
    while (f.size() < Fields) {
        const qsizetype comma = text.indexOf(QLatin1Char(','), at);
        if (comma < 0) {
            f << text.mid(at);
            // Setting at past the end marks that no comma followed, so there is no unit.
            at = text.size() + 1;
            break;
        }
        f << text.mid(at, comma - at);
        at = comma + 1;
    }
    if (f.size() < Fields)
        return fail(QStringLiteral("has %1 of the fields area,byte,bit,type,order,scale,offset"
                                   "[,unit]")
                        .arg(f.size()));
    for (QString &field : f)
        field = field.trimmed();

    Signal s;
    s.Name = name;
    // The area and the byte order are matched without regard to case.
    if (f[0].compare(QLatin1String("in"), Qt::CaseInsensitive) == 0)
        s.Area = SignalArea::Input;
    else if (f[0].compare(QLatin1String("out"), Qt::CaseInsensitive) == 0)
        s.Area = SignalArea::Output;
    else
        return fail(QStringLiteral("the area \"%1\" is neither in nor out").arg(f[0]));
    const auto offset = Whole(f[1]);
    if (!offset) return fail(QStringLiteral("the byte \"%1\" is not a whole number").arg(f[1]));
    s.Offset = *offset;
    const auto bit = Whole(f[2]);
    if (!bit) return fail(QStringLiteral("the bit \"%1\" is not a whole number").arg(f[2]));
    s.Bit = *bit;
    const auto type = TypeFromName(f[3]);
    if (!type)
        return fail(QStringLiteral("the type \"%1\" is not one of %2").arg(f[3], TypeList()));
    s.Type = *type;
    if (f[4].compare(QLatin1String("le"), Qt::CaseInsensitive) == 0)
        s.Order = ByteOrder::Little;
    else if (f[4].compare(QLatin1String("be"), Qt::CaseInsensitive) == 0)
        s.Order = ByteOrder::Big;
    else
        return fail(QStringLiteral("the byte order \"%1\" is neither le nor be").arg(f[4]));
    const auto scale = Number(f[5]);
    if (!scale) return fail(QStringLiteral("the scale \"%1\" is not a number").arg(f[5]));
    s.Scale = *scale;
    const auto valueOffset = Number(f[6]);
    if (!valueOffset) return fail(QStringLiteral("the offset \"%1\" is not a number").arg(f[6]));
    s.ValueOffset = *valueOffset;
    // at lies within the text only when a comma ended the seventh field; everything after that
    // comma, trimmed, becomes the unit.
    if (at <= text.size()) s.Unit = text.mid(at).trimmed();
    // The final check catches fields that parse but do not fit, such as bit 9 or a u32 starting at
    // the area's last byte.
    if (const QString p = DefinitionProblem(s); !p.isEmpty()) return fail(p);
    return s;
}

SignalOwner OwnerOf(const Signal &s, const ProjectConfig &config) {
    const bool input = s.Area == SignalArea::Input;
    const MemCmdEntry *entries = input ? config.InputMemCmds : config.OutputMemCmds;
    // The count is clamped to 0 through MaxMemCmds, so an out-of-range count cannot read beyond
    // the entry arrays.
    const int count =
        std::clamp(input ? config.InputMemCmdCount : config.OutputMemCmdCount, 0, MaxMemCmds);
    SignalOwner o;
    o.Text = QStringLiteral("unmapped");
    for (int i = 0; i < count; ++i) {
        const MemCmdEntry &e = entries[i];
        // The whole value must lie in one connection's range.
        if (s.Offset < e.StartOffset || s.Offset + s.Size() > e.StartOffset + e.Length) continue;
        o.Mapped = true;
        o.MacId = e.MacId;
        o.ConnType = e.ConnType;
        QStringList parts{QStringLiteral("MAC ID %1").arg(e.MacId)};
        // The description is added only when MacId indexes a device slot that is in use and has a
        // non-empty description.
        if (e.MacId < MaxDevices && config.Devices[e.MacId].MacId != EmptyMacId &&
            !config.Devices[e.MacId].Description.trimmed().isEmpty())
            parts << config.Devices[e.MacId].Description.trimmed();
        // ConnectionName is given ConnType - 1; when it returns no name, the text falls back to
        // "connection N".
        const QString conn = ConnectionName(e.ConnType - 1);
        parts << (conn.isEmpty() ? QStringLiteral("connection %1").arg(e.ConnType) : conn);
        o.Text = parts.join(QStringLiteral(", "));
        // The first entry that holds the whole value is the owner.
        break;
    }
    return o;
}

int AddFromMap(QList<Signal> &list, const ProjectConfig &config) {
    // Names are compared case-folded, and the list's existing names are taken first, so a new name
    // never repeats one even when only the case differs.
    QSet<QString> taken;
    for (const Signal &s : std::as_const(list))
        taken.insert(s.Name.toCaseFolded());
    int added = 0;
    for (const SignalArea area : {SignalArea::Input, SignalArea::Output}) {
        const bool input = area == SignalArea::Input;
        const MemCmdEntry *entries = input ? config.InputMemCmds : config.OutputMemCmds;
        const int count =
            std::clamp(input ? config.InputMemCmdCount : config.OutputMemCmdCount, 0, MaxMemCmds);
        for (int i = 0; i < count; ++i) {
            const MemCmdEntry &e = entries[i];
            QString device;
            if (e.MacId < MaxDevices && config.Devices[e.MacId].MacId != EmptyMacId)
                device = config.Devices[e.MacId].Description.trimmed();
            if (device.isEmpty()) device = QStringLiteral("MAC ID %1").arg(e.MacId);
            // A description may hold what a settings key cannot.
            device.replace(QLatin1Char('='), QLatin1Char('-'));
            QString conn = ConnectionName(e.ConnType - 1);
            if (conn.isEmpty()) conn = QStringLiteral("connection %1").arg(e.ConnType);
            for (int j = 0; j < e.Length; ++j) {
                const int offset = e.StartOffset + j;
                // Bytes outside the area are skipped.
                if (offset < 0 || offset >= SignalAreaBytes) continue;
                Signal s;
                // For example, an entry for MAC ID 5 with no device description and an unnamed
                // connection 2 gives "MAC ID 5 connection 2 in[0]", where j counts bytes within
                // the entry.
                s.Name =
                    QStringLiteral("%1 %2 %3[%4]")
                        .arg(device, conn, input ? QStringLiteral("in") : QStringLiteral("out"))
                        .arg(j);
                s.Area = area;
                s.Offset = offset;
                s.Type = SignalType::U8;
                // A name that NameProblem refuses, or that is already taken, is skipped without
                // notice; the returned count includes only the signals added.
                if (!NameProblem(s.Name).isEmpty() || taken.contains(s.Name.toCaseFolded()))
                    continue;
                taken.insert(s.Name.toCaseFolded());
                list << s;
                ++added;
            }
        }
    }
    return added;
}
