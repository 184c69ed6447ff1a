#pragma once
// Named values in the gateway's two data areas: where a value lies, how its
// bytes become a number and back, and how it reads as an engineer's unit.
// No widgets: the monitor window, its recording and gx4120-cli share this.

#include <QList>
#include <QString>

#include <cstdint>
#include <optional>
#include <span>

struct ProjectConfig;

constexpr int SignalAreaBytes = 512;

enum class SignalArea { Input, Output };
enum class SignalType { Bit, U8, I8, U16, I16, U32, I32, F32 };
// DeviceNet devices put the low byte first.
enum class ByteOrder { Little, Big };

struct Signal {
    QString Name;
    SignalArea Area = SignalArea::Input;
    int Offset = 0; // first byte in the area, 0..511
    int Bit = 0;    // 0..7, for a bit only
    SignalType Type = SignalType::U8;
    ByteOrder Order = ByteOrder::Little;
    double Scale = 1.0; // value = raw * Scale + ValueOffset
    double ValueOffset = 0.0;
    QString Unit;

    int Size() const;
    double ToValue(double raw) const { return raw * Scale + ValueOffset; }
    bool operator==(const Signal &) const = default;
};

// "bit", "u8", ... "f32"
QString TypeName(SignalType type);
std::optional<SignalType> TypeFromName(const QString &name);
int TypeSize(SignalType type);

using AreaBytes = std::span<const uint8_t, SignalAreaBytes>;
using MutableAreaBytes = std::span<uint8_t, SignalAreaBytes>;

// The signal's raw number as its bytes hold it. Every type fits a double
// exactly; f32 is widened.
double DecodeRaw(const Signal &s, AreaBytes area);

// The raw number as text: whole numbers for the integer types, the
// shortest text that reads back as the same float for f32.
QString RawText(const Signal &s, double raw);
// A scaled value as text, without the noise of binary fractions
// (0.1 * 123 shows as 12.3).
QString ValueText(double value);

// The raw numbers the type holds, and the values they give: the range an
// encoded value must lie in. Lowest first, whatever the scale's sign.
struct ValueRange {
    double Low = 0;
    double High = 0;
};
ValueRange RawRange(SignalType type);
ValueRange ScaledRange(const Signal &s);

// Turns a scaled value into the signal's bytes in area; the other bits of a
// bit's byte are kept. A value between two raw steps takes the nearer one.
// False, with *error saying why and area unchanged, for a value that does
// not fit: "300 does not fit Speed (u8, 0 to 255 rpm)".
bool EncodeValue(const Signal &s, double value, MutableAreaBytes area, QString *error);

// Reads a typed value ("12.5", "-3", "1e3"); nothing for other text.
std::optional<double> ParseValue(const QString &text);

// What keeps a definition from being used, or empty when it is sound:
// the bytes inside the area, a bit 0..7, a finite non-zero scale.
QString DefinitionProblem(const Signal &s);
// Why a name cannot be kept as a settings key, or empty.
QString NameProblem(const QString &name);

// The definition as its settings line holds it, after "NAME=":
// "in,12,0,u16,le,0.1,0,bar" (area, offset, bit, type, byte order,
// scale, offset, unit; the unit is the rest of the line).
QString DefinitionText(const Signal &s);
// Reads a definition line; nothing, with *error, for a bad one.
std::optional<Signal> ParseDefinition(const QString &name, const QString &text, QString *error);

// The device connection whose mapped range holds a signal's bytes.
struct SignalOwner {
    bool Mapped = false;
    uint8_t MacId = 0;
    uint8_t ConnType = 0; // 1..4 as the map numbers them
    QString Text;         // "MAC ID 3, DEVICE 3, COS", or "unmapped"
};
SignalOwner OwnerOf(const Signal &s, const ProjectConfig &config);

// "Add from Map": one u8 signal per byte of every mapped range, named after
// the device and the connection ("DEVICE 3 COS in[0]"), in map order,
// input first. Names already in the list are not added again. The number
// of signals added.
int AddFromMap(QList<Signal> &list, const ProjectConfig &config);
