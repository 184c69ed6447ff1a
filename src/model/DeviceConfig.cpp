/*
 * Backs the Device Configuration dialog without widgets. TakeWorkingCopy copies the global Project
 * devices and Diagram nodes into a DeviceWorkingCopy, the dialog edits that copy, and
 * WriteBackWorkingCopy puts it back. IoTable keeps the cell texts of one connection's grid and
 * writes every change straight into that connection's IoConnection. LoadRows fills the grid, Add
 * and DeleteCurrentRow change rows and entry counts, and the key handlers edit length cells and
 * then call RecalculateSizes, which sums them into the sizes and the two labels. Every cell and
 * label is read back as a number through LeadingNumber.
 */
#include "model/DeviceConfig.h"

#include <algorithm>
#include <cstdint>

// ---------------------------------------------------------------- catalogue

std::span<const PredefinedDataType> PredefinedDataTypes() {
    // Built once on first use. Add treats index 0 as the input entry and index 1 as the output
    // entry, and LoadRows takes the data-type texts from the same indexes.
    static const std::array<PredefinedDataType, 2> catalogue = {{
        {"BYTE ARRAY", "Input", "1"},
        {"BYTE ARRAY", "Output", "1"},
    }};
    return catalogue;
}

// ---------------------------------------------------------------- working copies

void TakeWorkingCopy(DeviceWorkingCopy &w) {
    // Copies field by field rather than whole entries, so any DeviceEntry field not named here
    // keeps the working copy's own value.
    for (int i = 0; i < MaxDevices; ++i) {
        const DeviceEntry &d = Project.Devices[i];
        DeviceEntry &c = w.Devices[i];
        c.MacId = d.MacId;
        c.Description = d.Description;
        c.MapInvalid = d.MapInvalid;
        std::copy(std::begin(d.Connections), std::end(d.Connections), std::begin(c.Connections));
        w.Nodes[i] = Diagram.NodeList[i];
    }
    // The node count is clamped so that WriteBackWorkingCopy never walks past the node capacity.
    w.NodeCount = std::min<uint8_t>(Diagram.NodeCount, MaxDeviceNodes);
}

void ClearWorkingSlot(DeviceEntry &d) {
    d.MacId = EmptyMacId;
    d.Description.clear();
    d.MapInvalid = false;
    for (IoConnection &c : d.Connections)
        c = IoConnection{};
}

// The guard matters for from == to: without it the slot would be copied onto itself and then
// cleared by ClearWorkingSlot. Out-of-range indexes also leave the copy unchanged.
void MoveWorkingSlot(DeviceWorkingCopy &w, uint8_t from, uint8_t to) {
    if (from == to || from >= MaxDevices || to >= MaxDevices) return;
    DeviceEntry &o = w.Devices[from];
    DeviceEntry &n = w.Devices[to];
    n.Description = o.Description;
    n.MapInvalid = o.MapInvalid;
    std::copy(std::begin(o.Connections), std::end(o.Connections), std::begin(n.Connections));
    // The moved slot takes the MAC ID of its new place, so a slot's MacId always equals its index.
    n.MacId = to;
    ClearWorkingSlot(o);
}

// Nodes are written only from index 1 up to NodeCount and below MaxDevices. Node 0 and the nodes
// past NodeCount keep their current Diagram values.
void WriteBackWorkingCopy(const DeviceWorkingCopy &w) {
    for (int mac = 0; mac < MaxDevices; ++mac) {
        const DeviceEntry &s = w.Devices[mac];
        DeviceEntry &d = Project.Devices[mac];
        d.MacId = s.MacId;
        d.Description = s.Description;
        d.MapInvalid = s.MapInvalid;
        std::copy(std::begin(s.Connections), std::end(s.Connections), std::begin(d.Connections));
    }
    for (int i = 1; i <= w.NodeCount && i < MaxDevices; ++i)
        Diagram.NodeList[i] = w.Nodes[i];
}

QString DeviceListItemText(uint8_t mac, const QString &description) {
    // Pads with zeros to two digits: mac 5 gives "05  " followed by the description, and mac 12
    // gives "12  ".
    return QStringLiteral("%1  ").arg(int(mac), 2, 10, QChar('0')) + description;
}

int DeviceListItemMac(const QString &itemText) {
    bool ok = false;
    // "05  Valve bank" gives 5. Text whose first two characters are not a number, such as "ab",
    // gives -1.
    const int mac = itemText.left(2).trimmed().toInt(&ok);
    return ok ? mac : -1;
}

// Skips spaces only, then reads ASCII digits up to the first other character. " 12ab" gives 12,
// and both "" and "-5" give 0. Digits outside ASCII end the scan. Once the value passes INT32_MAX
// the scan stops and returns INT32_MAX, so longer digit strings cannot overflow.
int64_t LeadingNumber(const QString &text) {
    int64_t v = 0;
    int i = 0;
    while (i < text.size() && text[i] == QChar(' '))
        ++i;
    for (; i < text.size() && text[i].isDigit() && text[i].unicode() < 128; ++i) {
        v = v * 10 + (text[i].unicode() - '0');
        if (v > INT32_MAX) return INT32_MAX;
    }
    return v;
}

// ---------------------------------------------------------------- configured I/O table

namespace {
const QString Input = QStringLiteral("Input");
const QString Output = QStringLiteral("Output");

// Narrowing to int keeps the value, because LeadingNumber never returns more than INT32_MAX.
int CellNumber(const QString &text) {
    return int(LeadingNumber(text));
}
} // namespace

const std::array<QString, IoTable::ColumnCount> &IoTable::Headers() {
    static const std::array<QString, ColumnCount> headers = {
        "", "Data Type", "Description", "I Type", "I Len", "I Addr.", "O Type", "O Len", "O Addr."};
    return headers;
}

const std::array<int, IoTable::ColumnCount> &IoTable::WidthsTwips() {
    static const std::array<int, ColumnCount> widths = {300, 1150, 1000, 600, 500,
                                                        600, 600,  550,  600};
    return widths;
}

IoTable::IoTable() {
    // Row 0 always holds the headers. RemoveRow and SetCurrent never touch it.
    rows[0] = Headers();
}

const QString &IoTable::Cell(int row, int col) const {
    // Out-of-range requests get a reference to a static empty string, so the returned reference
    // stays valid after the call.
    static const QString none;
    if (row < 0 || row >= RowCount || col < 0 || col >= ColumnCount) return none;
    return rows[row][col];
}

void IoTable::SetCurrent(int row, int col) {
    // Keeps the current cell off the header row and the number column. SetCurrent(0, 0) gives (1,
    // 1), and SetCurrent(20, 20) gives (10, 8).
    currentRow = std::clamp(row, 1, RowCount - 1);
    currentCol = std::clamp(col, 1, ColumnCount - 1);
}

bool IoTable::IsLengthCell(int row, int col) const {
    if (row < 1 || row >= RowCount) return false;
    const QString &dir = rows[row][ColDescription];
    // The description cell decides the direction. Only the length column of that direction counts,
    // so column 7 of an "Input" row is not editable.
    return (col == ColInputLength && dir == Input) || (col == ColOutputLength && dir == Output);
}

void IoTable::RemoveRow(int row) {
    if (row < 1 || row >= RowCount) return;
    // Shifts every later row up by one, number column included, and blanks the last row. The table
    // therefore keeps RowCount rows.
    std::move(rows.begin() + row + 1, rows.end(), rows.begin() + row);
    rows[RowCount - 1] = Row{};
}

void IoTable::ClearRows() {
    // Each removal pulls the later rows up, so removing row 1 twice drops the first two data rows.
    RemoveRow(1);
    RemoveRow(1);
}

// A direction with no entries leaves its row and its label untouched. The output row goes to row 2
// after an input row and to row 1 when there is no input. Unlike Add, the labels are set to the
// sizes here rather than added to.
void IoTable::LoadRows(const IoConnection &c) {
    if (c.InputEntryCount != 0) {
        Row &r = rows[1];
        r[ColNumber] = "1";
        r[ColDataType] = PredefinedDataTypes()[0].DataType;
        r[ColDescription] = Input;
        r[ColInputType] = "IB";
        r[ColInputLength] = QString::number(c.InputSize);
        r[ColInputAddress] = QString::number(c.InputOffset);
        ProducedLabel = QString::number(c.InputSize);
        SetCurrent(1, ColInputLength);
    }
    if (c.OutputEntryCount != 0) {
        const int n = c.InputEntryCount != 0 ? 2 : 1;
        Row &r = rows[n];
        r[ColNumber] = QString::number(n);
        r[ColDataType] = PredefinedDataTypes()[1].DataType;
        r[ColDescription] = Output;
        r[ColOutputType] = "OB";
        r[ColOutputLength] = QString::number(c.OutputSize);
        r[ColOutputAddress] = QString::number(c.OutputOffset);
        ConsumedLabel = QString::number(c.OutputSize);
        SetCurrent(n, ColOutputLength);
    }
}

bool IoTable::Add(int position, IoConnection &c, bool &mapInvalid) {
    const auto catalogue = PredefinedDataTypes();
    // Only catalogue positions count. Position 0 or a position past the end is refused without
    // changes.
    if (position < 1 || position > int(catalogue.size())) return false;
    const PredefinedDataType &t = catalogue[position - 1];
    const bool input = position == 1;
    if ((input && c.InputEntryCount != 0) || (!input && c.OutputEntryCount != 0)) return false;
    // At most one row per direction: a third row has no place.
    if (c.EntryCount >= RowCount - 1) return false;

    // The new row goes right after the used ones: with only an input row (EntryCount 1), an output
    // is written to row 2 and numbered "2".
    c.EntryCount = uint8_t(c.EntryCount + 1);
    const int r = c.EntryCount;
    Row &row = rows[r];
    row[ColNumber] = QString::number(r);
    row[ColDataType] = t.DataType;
    // The default length "1" becomes 1, and that value is stored both as the connection's size and
    // added to the label.
    const int length = CellNumber(t.DefaultLength);
    if (input) {
        row[ColDescription] = Input;
        row[ColInputType] = "IB";
        row[ColInputLength] = t.DefaultLength;
        row[ColInputAddress] = "0";
        c.InputEntryCount = 1;
        c.InputOffset = 0;
        c.InputSize = length;
        // The label is a running sum kept within int16_t. "0" plus the default 1 gives "1".
        ProducedLabel = QString::number(int16_t(CellNumber(ProducedLabel) + length));
        SetCurrent(r, ColInputLength);
    } else {
        row[ColDescription] = Output;
        row[ColOutputType] = "OB";
        row[ColOutputLength] = t.DefaultLength;
        row[ColOutputAddress] = "0";
        c.OutputEntryCount = 1;
        c.OutputOffset = 0;
        c.OutputSize = length;
        ConsumedLabel = QString::number(int16_t(CellNumber(ConsumedLabel) + length));
        SetCurrent(r, ColOutputLength);
    }
    // mapInvalid is set only when a row was actually added. Every refusal returns before this
    // point.
    mapInvalid = true;
    return true;
}

IoTable::DeleteCheck IoTable::CheckDelete(const IoConnection &c) const {
    // The checks run in this order. With two entries and the current row at 3, the result is
    // NoEntry. A row with text only in its number cell is Blank.
    if (c.EntryCount == 0) return DeleteCheck::NoData;
    if (currentRow > c.EntryCount) return DeleteCheck::NoEntry;
    const Row &r = rows[currentRow];
    if (std::all_of(r.begin() + 1, r.end(), [](const QString &s) { return s.isEmpty(); }))
        return DeleteCheck::Blank;
    return DeleteCheck::Ask;
}

QString IoTable::DeleteQuestion() const {
    // With the current row numbered "2", this gives "Are You Sure To Delete Row 2 Data?".
    return "Are You Sure To Delete Row " + rows[currentRow][ColNumber] + " Data?";
}

void IoTable::DeleteCurrentRow(IoConnection &c, bool &mapInvalid) {
    const int r = currentRow;
    // Does nothing when there are no entries or the current row is past the used ones, so
    // CheckDelete's answers are not needed for this method to stay in range.
    if (c.EntryCount == 0 || r < 1 || r > c.EntryCount) return;
    c.EntryCount = uint8_t(c.EntryCount - 1);
    // Any row whose description is not "Input" is handled as output.
    if (rows[r][ColDescription] == Input) {
        if (c.InputEntryCount > 0) c.InputEntryCount = uint8_t(c.InputEntryCount - 1);
        // The size is the label minus the deleted length: a label of "5" and a row length of "3"
        // give 2 for both the label and InputSize.
        const int16_t v = int16_t(CellNumber(ProducedLabel) - CellNumber(rows[r][ColInputLength]));
        ProducedLabel = QString::number(v);
        c.InputSize = v;
    } else {
        if (c.OutputEntryCount > 0) c.OutputEntryCount = uint8_t(c.OutputEntryCount - 1);
        const int16_t v = int16_t(CellNumber(ConsumedLabel) - CellNumber(rows[r][ColOutputLength]));
        ConsumedLabel = QString::number(v);
        c.OutputSize = v;
    }
    mapInvalid = true;

    // The rows below move up; the number column stays where it is.
    for (int k = r; k < RowCount - 1; ++k)
        for (int col = 1; col < ColumnCount; ++col)
            rows[k][col] = rows[k + 1][col];
    for (int col = 1; col < ColumnCount; ++col)
        rows[RowCount - 1][col].clear();
    // Keeps the current row inside the used range when the very last row was deleted.
    if (r == RowCount - 1) currentRow = r - 1;
    // The blank row after the last used one goes, with its number.
    RemoveRow(c.EntryCount + 1);
}

// Each direction is summed separately over rows 1..EntryCount. A direction with no rows keeps its
// earlier size and label. An input row of length "12" gives InputSize 12 and the label "12".
// mapInvalid is set whenever any row is counted, even when the sums did not change.
void IoTable::RecalculateSizes(IoConnection &c, bool &mapInvalid) {
    int16_t in = 0;
    int16_t out = 0;
    for (int r = 1; r <= c.EntryCount && r < RowCount; ++r) {
        if (rows[r][ColDescription] == Input) {
            in = int16_t(in + CellNumber(rows[r][ColInputLength]));
            c.InputSize = in;
            ProducedLabel = QString::number(in);
            mapInvalid = true;
        } else if (rows[r][ColDescription] == Output) {
            out = int16_t(out + CellNumber(rows[r][ColOutputLength]));
            c.OutputSize = out;
            ConsumedLabel = QString::number(out);
            mapInvalid = true;
        }
    }
}

bool IoTable::HasData() const {
    // The labels are read through LeadingNumber, so a label such as "-3" counts as 0 here.
    return CellNumber(ProducedLabel) != 0 || CellNumber(ConsumedLabel) > 0;
}

// ---- length editing

void IoTable::SetCurrentCellText(const QString &text) {
    // Writes without a range check. This relies on currentRow and currentCol being kept in range,
    // which SetCurrent's clamping and their initial value of 1 do.
    rows[currentRow][currentCol] = text;
}

QString IoTable::EditorTextForCurrent() const {
    const QString &cell = rows[currentRow][currentCol];
    // Drops leading zeros, so a cell holding "007" gives "7". An empty cell gives "".
    return cell.isEmpty() ? QString() : QString::number(CellNumber(cell));
}

IoTable::Outcome IoTable::RestartCurrentCell(IoConnection &c, bool &mapInvalid) {
    Outcome o;
    // Outside a length cell the result is the default Outcome: no beep, no editor and no
    // recalculation.
    if (!CurrentIsLengthCell()) return o;
    // The cell is emptied first so the editor opens empty with the caret at 0. The cell itself
    // then holds "0" for the recalculation.
    SetCurrentCellText(QString());
    o.OpenEditor = true;
    o.EditorText = EditorTextForCurrent();
    o.Caret = int(o.EditorText.size());
    o.EditorChanged = true;
    SetCurrentCellText("0");
    RecalculateSizes(c, mapInvalid);
    return o;
}

IoTable::Outcome IoTable::GridKey(const KeyPress &k, IoConnection &c, bool &mapInvalid) {
    Outcome o;
    if (!CurrentIsLengthCell()) return o;
    // The text is copied because the cell is overwritten below.
    const QString cell = rows[currentRow][currentCol];
    switch (k.key) {
    case Key::Backspace:
        // A cell of one character becomes "0" and no editor opens. "25" becomes "2" and the editor
        // opens on it.
        if (cell.size() < 2) {
            SetCurrentCellText("0");
        } else {
            SetCurrentCellText(cell.left(cell.size() - 1));
            o.OpenEditor = true;
        }
        break;
    case Key::Digit:
        // A cell with three characters refuses the digit and returns before any recalculation.
        // Otherwise the digit replaces the whole cell rather than being appended, so typing 7 over
        // "12" gives "7".
        if (cell.size() > 2) {
            o.Beep = true;
            return o;
        }
        SetCurrentCellText(QString(k.digit));
        o.OpenEditor = true;
        break;
    case Key::Delete:
        // Deleting forward types no character.
        return o;
    // Escape and other keys beep but still recalculate the sizes.
    case Key::Escape:
    case Key::Other:
        o.Beep = true;
        break;
    }
    if (o.OpenEditor) {
        o.EditorText = EditorTextForCurrent();
        o.Caret = int(o.EditorText.size());
        o.EditorChanged = true;
    }
    RecalculateSizes(c, mapInvalid);
    return o;
}

IoTable::Outcome IoTable::EditorKey(const KeyPress &k, const QString &editorText, int caret,
                                    IoConnection &c, bool &mapInvalid) {
    Outcome o;
    o.EditorText = editorText;
    // A caret beyond the text is clamped to its end before any key is handled.
    o.Caret = std::clamp(caret, 0, int(editorText.size()));
    if (!CurrentIsLengthCell()) return o;
    // The cell always holds a plain number and the editor mirrors it, so a
    // position in the one is the same position in the other.
    auto valueText = [](const QString &t) {
        return t.isEmpty() ? QStringLiteral("0") : QString::number(CellNumber(t));
    };
    switch (k.key) {
    case Key::Digit: {
        // The editor takes at most three characters. A fourth digit beeps, so a length cell never
        // exceeds 999.
        if (editorText.size() > 2) {
            o.Beep = true;
            return o; // no recalculation for a refused fourth digit
        }
        // The digit is appended and the result re-read: editor "0" plus '5' gives "5", with the
        // caret at its end.
        const QString cell = valueText(editorText + k.digit);
        SetCurrentCellText(cell);
        o.EditorText = cell;
        o.Caret = int(cell.size());
        o.EditorChanged = true;
        break;
    }
    case Key::Backspace:
    case Key::Delete: {
        // Backspace removes the character before the caret and Delete the one at it. Editor "123"
        // with the caret at 1 and Backspace gives "23" with the caret at 0. A position outside the
        // text changes nothing but still recalculates.
        const int p = k.key == Key::Backspace ? o.Caret - 1 : o.Caret;
        if (p >= 0 && p < editorText.size()) {
            QString rest = editorText;
            rest.remove(p, 1);
            SetCurrentCellText(valueText(rest));
            // An emptied editor stays empty, so the next digit replaces the 0.
            o.EditorText = rest.isEmpty() ? QString() : valueText(rest);
            o.Caret = std::clamp(p, 0, int(o.EditorText.size()));
            o.EditorChanged = true;
        }
        break;
    }
    case Key::Escape:
        // Escape writes the editor's value into the cell but leaves the editor text as it was.
        SetCurrentCellText(valueText(editorText));
        break;
    case Key::Other:
        o.Beep = true;
        break;
    }
    RecalculateSizes(c, mapInvalid);
    return o;
}
