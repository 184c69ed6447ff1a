#pragma once
// The device configuration as the Device Configuration dialog edits it,
// without any widget: the catalogue of predefined connection data types, the
// working copies of the devices and nodes, and the configured I/O table of
// one connection with its length editing rules.

#include "model/ProjectConfig.h"

#include <QString>
#include <array>
#include <span>

// ---------------------------------------------------------------- catalogue

struct PredefinedDataType {
    QString DataType;      // "Data Type" column
    QString DirectionText; // "Descriptions" column: "Input" or "Output"
    QString DefaultLength; // "Data Length" column, a decimal number
};

// The built-in catalogue, in list order. Position 1 (index 0) is the input
// entry; every other position counts as output, whatever its texts say.
std::span<const PredefinedDataType> PredefinedDataTypes();

// ---------------------------------------------------------------- working copies

// Copies of Devices and NodeList taken when the dialog opens. Nothing here
// reaches the model before the gateway has acknowledged the whole apply.
struct DeviceWorkingCopy {
    DeviceEntry Devices[MaxDevices];
    DiagramNode Nodes[MaxDevices];
    uint8_t NodeCount = 0;
};

// MacId, Description, MapInvalid and the connections of every slot, all 64
// nodes and NodeCount. AllocateChoiceByte is not copied.
void TakeWorkingCopy(DeviceWorkingCopy &w);
// The empty slot: MacId 255, no description, connections reset.
void ClearWorkingSlot(DeviceEntry &d);
// Slot `to` takes the description, MapInvalid and connections of slot
// `from` under its own MAC ID; slot `from` is cleared.
void MoveWorkingSlot(DeviceWorkingCopy &w, uint8_t from, uint8_t to);
// Devices (all 64 slots, AllocateChoiceByte kept) and NodeList[1..NodeCount]
// from the working copy.
void WriteBackWorkingCopy(const DeviceWorkingCopy &w);

// The device list's item: the MAC ID with at least two digits, two blanks,
// the description as stored ("05  Valve bank").
QString DeviceListItemText(uint8_t mac, const QString &description);
// The MAC ID an item names: its first two characters; -1 when they are no number.
int DeviceListItemMac(const QString &itemText);

// The numeric value of a text as the dialog reads its boxes and cells: the
// leading decimal digits after blanks, 0 when there are none.
int64_t LeadingNumber(const QString &text);

// ---------------------------------------------------------------- configured I/O table

// The configured I/O table of one connection: 11 rows (row 0 the header) by
// 9 columns (column 0 the row numbers) of cell texts, the current cell and
// the connection's two size labels. Every change is written at once into the
// connection's working copy and marks the device's map invalid.
class IoTable {
public:
    static constexpr int RowCount = 11;
    static constexpr int ColumnCount = 9;
    enum Column {
        ColNumber = 0,
        ColDataType = 1,
        ColDescription = 2,
        ColInputType = 3,
        ColInputLength = 4,
        ColInputAddress = 5,
        ColOutputType = 6,
        ColOutputLength = 7,
        ColOutputAddress = 8,
    };
    // Header texts and widths in twips, by column.
    static const std::array<QString, ColumnCount> &Headers();
    static const std::array<int, ColumnCount> &WidthsTwips();

    IoTable();

    const QString &Cell(int row, int col) const;
    int CurrentRow() const { return currentRow; }
    int CurrentCol() const { return currentCol; }
    void SetCurrent(int row, int col);

    // The two size labels ("Produced connection size", "Consumed connection
    // size"): running values that the length edits add up.
    QString ProducedLabel = "0";
    QString ConsumedLabel = "0";

    // Column 4 of an "Input" row or column 7 of an "Output" row: the only
    // cells the user edits.
    bool IsLengthCell(int row, int col) const;
    bool CurrentIsLengthCell() const { return IsLengthCell(currentRow, currentCol); }

    // Rows 1 and 2 blank; the table keeps its 11 rows.
    void ClearRows();
    // The connection's input row, then its output row; the current cell
    // ends on the last row's length cell. Sets the labels of the rows loaded.
    void LoadRows(const IoConnection &c);

    // Adds the catalogue entry at `position` (1-based). False when the
    // connection already has a row of that direction: nothing changes.
    bool Add(int position, IoConnection &c, bool &mapInvalid);

    enum class DeleteCheck {
        NoData,  // "No Data in Configured Table"
        NoEntry, // "No Entry Selected."
        Blank,   // a blank row: nothing to do, no message
        Ask,     // ask DeleteQuestion(), then DeleteCurrentRow()
    };
    DeleteCheck CheckDelete(const IoConnection &c) const;
    QString DeleteQuestion() const;
    // Removes the current row; the rows below move up under the numbers of
    // their new places.
    void DeleteCurrentRow(IoConnection &c, bool &mapInvalid);

    // Sums the length cells into the sizes and labels.
    void RecalculateSizes(IoConnection &c, bool &mapInvalid);
    // Produced label not 0 or consumed label above 0.
    bool HasData() const;

    // ---- length editing ----
    enum class Key { Digit, Backspace, Delete, Escape, Other };
    struct KeyPress {
        Key key = Key::Other;
        QChar digit; // for Key::Digit
    };
    struct Outcome {
        bool Beep = false;
        bool OpenEditor = false; // lay the editor over the current cell
        QString EditorText;      // the editor's text afterwards
        int Caret = 0;           // the editor's caret afterwards
        bool EditorChanged = false;
    };
    // The editor's text for the current cell: its value, or "" when empty.
    QString EditorTextForCurrent() const;
    // A mouse press on the current length cell restarts its value at 0.
    Outcome RestartCurrentCell(IoConnection &c, bool &mapInvalid);
    // A key typed while the grid itself has the focus on a length cell.
    Outcome GridKey(const KeyPress &k, IoConnection &c, bool &mapInvalid);
    // A key typed in the cell editor over the current length cell, whose
    // text and caret are given.
    Outcome EditorKey(const KeyPress &k, const QString &editorText, int caret, IoConnection &c,
                      bool &mapInvalid);

private:
    using Row = std::array<QString, ColumnCount>;
    void RemoveRow(int row);
    void SetCurrentCellText(const QString &text);

    std::array<Row, RowCount> rows;
    int currentRow = 1;
    int currentCol = 1;
};
