#pragma once
// The editing state of the memory map: per data area, an address table with
// one row per connection and the 512 byte cells those rows own, plus the
// rules every edit obeys. The "From"/"To" texts of the rows are the source
// of truth; the cells mirror them for drawing and overlap checks. No
// widgets: the window shows this state and forwards clicks to it.

#include "model/ProjectConfig.h"

#include <QList>
#include <QString>
#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <random>

constexpr int MapAreaBytes = 512;
constexpr int MapGridColumns = 32;
constexpr int MapGridRows = 16;
constexpr int32_t InputAddressBase = 30001;
constexpr int32_t OutputAddressBase = 40001;

enum MapArea : int { AreaInput = 0, AreaOutput = 1 };

// True for an empty text or one made of the digits 0..9 only.
bool Number_Check(const QString &text);

// "Polling", "Bit-Strobe", "COS", "Cyclic" by Connections index.
QString ConnectionName(int connIndex);
// The memory-map connection number 1..4 of a trimmed "Comm." text; 0 for
// any other text.
uint8_t ConnTypeFromName(const QString &text);

// Row colours: random, never near white (a used byte must not look free)
// and clearly different from the colour of the row above.
class RowColourSource {
public:
    explicit RowColourSource(uint32_t seed);
    // Seeded from the clock.
    RowColourSource();
    uint32_t Next(); // 0xRRGGBB

    static bool NearWhite(uint32_t rgb);
    static bool Distinct(uint32_t a, uint32_t b);

private:
    std::mt19937 gen;
    uint32_t previous = 0xFFFFFF;
};

// One data row of an address table: the texts of its columns, and what it
// stands for.
struct AddressRow {
    QString MacIdText;  // "MAC ID": only on the device's first row
    QString DeviceText; // "Device": only on the device's first row
    QString Comm;       // "Polling", "Bit-Strobe", "COS", "Cyclic"
    QString Desc;       // "Input" / "Output"
    QString IType;      // "IB" / "OB"
    QString ILen;       // the connection's size in this direction
    QString From;       // first address of the mapping, or empty
    QString To;         // last address of the mapping, or empty
    uint32_t Color = 0xFFFFFF;

    // The device and connection of the row, on every row (tool tips, Auto Map).
    uint8_t Mac = EmptyMacId;
    QString Device;
    int Connection = ConnPolling;

    int Length() const { return ILen.toInt(); }
    bool Mapped() const { return !From.isEmpty(); }
};

// A memory command list as rebuilt from a table, ready to be committed.
struct MemCmdList {
    MemCmdEntry Entries[MaxMemCmds];
    int32_t Count = 0;
    // Devices whose map is valid again once the list is committed.
    std::array<bool, MaxDevices> Remapped{};
};

// An entry of the model's list that no row of the table shows. A list
// rebuilt from the table leaves it out, so applying the map removes it
// from the gateway. Entries of devices whose map is invalid are not
// among them: they are dropped on purpose.
struct UnshownEntry {
    enum class Why {
        NoDevice,       // no device with its MAC ID
        NoConnection,   // the device's connection has no data in this area
        WrongDirection, // its direction byte names the other area
        Empty,          // length 0 or less
        OutsideArea,    // its bytes pass the area's end
        Overlap,        // over bytes an earlier entry holds
        SecondEntry,    // its connection shows another entry
        LengthMismatch, // not the connection's size
    };
    int Index = 0; // in the model's list
    MemCmdEntry Entry;
    Why Reason = Why::NoDevice;

    // The gateway takes it back in a list: its bytes inside the area, a
    // device MAC ID and a connection number 1..4.
    bool Sendable() const;
};

class MemoryMapArea {
public:
    explicit MemoryMapArea(MapArea area);

    const MapArea Area;
    const int32_t AddressBase; // 30001 or 40001

    std::array<uint8_t, MapAreaBytes> CellUsed{};
    // Table row owning the byte (1-based), 0 = none. 16 bits: a table can
    // have 256 data rows.
    std::array<uint16_t, MapAreaBytes> CellRow{};
    std::array<uint32_t, MapAreaBytes> CellColor{};
    int16_t SelectedRow = 0;
    uint32_t BrushColor = 0xFFFFFF;

    // Data rows; table row r (1-based, row 0 is the header) is Rows[r - 1].
    QList<AddressRow> Rows;
    int RowCount() const { return static_cast<int>(Rows.size()); }
    bool ValidRow(int r) const { return r >= 1 && r <= RowCount(); }
    AddressRow &Row(int r) { return Rows[r - 1]; }
    const AddressRow &Row(int r) const { return Rows[r - 1]; }

    // The view redraws what these name; both may be left unset.
    std::function<void(int offset)> CellChanged;
    std::function<void(int row)> RowChanged;

    // Every cell free and painted with the brush colour, no rows.
    void Clear();
    // One row per connection with data in this area's direction, devices by
    // ascending MAC ID, each row with its colour from colours.
    void BuildRows(const ProjectConfig &config, RowColourSource &colours);
    // Shows the model's list for this area on the rows: cells and texts.
    // Fills Unshown with what no row shows.
    void ShowLists(const ProjectConfig &config);
    QList<UnshownEntry> Unshown;
    // "MAC ID 3 (Scale), Polling, 30011 to 30018: overlaps an earlier entry"
    QString UnshownText(const UnshownEntry &u, const ProjectConfig &config) const;

    // The typed start address of the selected row (asks with the input box).
    void AssignByAddress();
    // A click on byte n of the grid.
    void AssignByCell(int n);
    // Assigns the selected row's bytes from start on; false when nothing
    // changed (the replace question answered No).
    bool UpdateGridAndMemoryVal(int start);
    // Frees the bytes of a mapped row and empties its "From" and "To".
    void ReleaseRow(int row);
    // "Reset All" after its question: no selection, no mapping.
    void ReleaseAll();

    struct AutoMapResult {
        int Placed = 0;
        int Unplaced = 0;
        bool LimitReached = false; // some stayed unmapped as the list was full
    };
    // Places every unmapped row, in table order, at the lowest free range
    // that fits, in the row's own colour. Mapped rows stay where they are;
    // no more than a list's 100 mappings are made.
    AutoMapResult AutoMap();

    int MappedRowCount() const;
    // The list this table stands for; false (list partly filled) when more
    // rows are mapped than a list holds.
    bool BuildList(MemCmdList &out) const;

    // What applying sends for this area when its unshown entries are to
    // stay on the gateway.
    enum class KeepPlan {
        Send,       // out: the rows' list, then the unshown entries
        Skip,       // nothing to change here: send nothing, the gateway keeps its list
        TooMany,    // rows and unshown entries together exceed a list
        CannotSend, // changed, but an unshown entry cannot go back to the gateway
    };
    KeepPlan BuildListKeeping(MemCmdList &out) const;

    // Owner of byte n as the grid's tool tip names it: "MAC ID 5, Scale,
    // Polling", or empty for a free byte.
    QString OwnerText(int n) const;
    QString AddressText(int n) const { return QString::number(AddressBase + n); }

private:
    MemCmdList shown; // the rows' list right after ShowLists
    int dropped = 0;  // entries of devices whose map is invalid
    void FreeRowCells(int row);
    void SetCell(int n, bool used, uint16_t row, uint32_t colour);
    void EmitRow(int row);
    QString SelectDeviceMessage() const;
};

// Replaces the model's list for the area with a rebuilt one and clears
// MapInvalid of the devices mapped in it.
void CommitList(MapArea area, const MemCmdList &list, ProjectConfig &config);
