/*
 * Models one memory-map area, input or output, as per-byte cells (used flag, owning row, colour)
 * plus address rows, one per device connection with data of the area's direction. BuildRows makes
 * the rows from the configuration. ShowLists places the stored command entries onto them and
 * records each entry it cannot show. AssignByAddress, AssignByCell and AutoMap place rows, and
 * ReleaseRow and ReleaseAll free them. BuildList and BuildListKeeping turn the mapped rows back
 * into a command list that CommitList writes into the configuration. Rows are numbered from 1, a
 * cell owner of 0 means none, and CellChanged and RowChanged report every change.
 */
#include "model/MemoryMap.h"

#include "platform/Prompt.h"

#include <QDateTime>
#include <algorithm>
#include <cmath>

namespace {

const QString Comment = QStringLiteral("Comment");

// Channels of a 0xRRGGBB value: 0x336699 gives red 51, green 102 and blue 153.
int Red(uint32_t c) {
    return int((c >> 16) & 0xFF);
}
int Green(uint32_t c) {
    return int((c >> 8) & 0xFF);
}
int Blue(uint32_t c) {
    return int(c & 0xFF);
}

// Whole decimal number of a digits-only text; -1 when it does not fit an
// address (so it fails the range check like any other large number).
int64_t DigitsValue(const QString &digits) {
    // The caller has already checked that the text holds digits only. Leading zeros keep the value
    // small, so "0000012" still gives 12.
    int64_t v = 0;
    for (const QChar c : digits) {
        v = v * 10 + (c.unicode() - '0');
        if (v > 999999) return -1;
    }
    return v;
}

} // namespace

// Empty text passes, and AssignByAddress relies on that to reach its release branch. Only ASCII
// digits count, so "+5" fails.
bool Number_Check(const QString &text) {
    for (const QChar c : text)
        if (c.unicode() < '0' || c.unicode() > '9') return false;
    return true;
}

QString ConnectionName(int connIndex) {
    static const char *const names[ConnectionsPerDevice] = {"Polling", "Bit-Strobe", "COS",
                                                            "Cyclic"};
    // Indexes 0 to 3 name the connections. Any other index gives an empty string.
    return connIndex >= 0 && connIndex < ConnectionsPerDevice ? QString(names[connIndex])
                                                              : QString();
}

uint8_t ConnTypeFromName(const QString &text) {
    const QString t = text.trimmed();
    for (int i = 0; i < ConnectionsPerDevice; ++i)
        if (t == ConnectionName(i)) return static_cast<uint8_t>(i + 1);
    return 0;
}

// ---------------------------------------------------------------- colours

RowColourSource::RowColourSource(uint32_t seed) : gen(seed) {}

// Seeding from the clock gives different colours on each run. The seeded constructor repeats its
// sequence.
RowColourSource::RowColourSource()
    : RowColourSource(static_cast<uint32_t>(QDateTime::currentMSecsSinceEpoch())) {}

bool RowColourSource::NearWhite(uint32_t rgb) {
    // A free byte is white; a used one must stand out from it at a glance.
    const double luma = 0.299 * Red(rgb) + 0.587 * Green(rgb) + 0.114 * Blue(rgb);
    // Pure yellow 0xFFFF00 has a luma of about 225.9, so it is rejected.
    return luma > 200.0;
}

bool RowColourSource::Distinct(uint32_t a, uint32_t b) {
    const int dr = Red(a) - Red(b), dg = Green(a) - Green(b), db = Blue(a) - Blue(b);
    // Euclidean RGB distance: black against 0x505050 is about 138.6, which counts as distinct.
    return std::sqrt(double(dr * dr + dg * dg + db * db)) >= 120.0;
}

uint32_t RowColourSource::Next() {
    // The range starts at 1, so black is never drawn.
    std::uniform_int_distribution<uint32_t> dist(1, 0xFFFFFF);
    uint32_t c = dist(gen);
    // Rejection keeps the colours uniform over what is allowed; the allowed
    // share is large, so this ends after a few draws.
    while (NearWhite(c) || !Distinct(c, previous))
        c = dist(gen);
    previous = c;
    return c;
}

// ---------------------------------------------------------------- area

MemoryMapArea::MemoryMapArea(MapArea area)
    : Area(area), AddressBase(area == AreaInput ? InputAddressBase : OutputAddressBase) {}

// Resets the cells and rows without calling CellChanged or RowChanged.
void MemoryMapArea::Clear() {
    CellUsed.fill(0);
    CellRow.fill(0);
    CellColor.fill(BrushColor);
    SelectedRow = 0;
    Rows.clear();
}

// Rows follow MAC order, then connection order. Only the first row of a device carries the MAC and
// device texts for the grid, while every row keeps Mac and Device for lookups. BuildList reads the
// MAC back from the nearest row above that shows one.
void MemoryMapArea::BuildRows(const ProjectConfig &config, RowColourSource &colours) {
    Rows.clear();
    const bool input = Area == AreaInput;
    for (int mac = 0; mac < MaxDevices; ++mac) {
        const DeviceEntry &d = config.Devices[mac];
        if (d.MacId == EmptyMacId) continue;
        bool first = true;
        for (int c = 0; c < ConnectionsPerDevice; ++c) {
            const IoConnection &conn = d.Connections[c];
            if ((input ? conn.InputEntryCount : conn.OutputEntryCount) == 0) continue;
            AddressRow row;
            if (first) {
                row.MacIdText = QString::number(mac);
                row.DeviceText = d.Description;
                first = false;
            }
            row.Comm = ConnectionName(c);
            row.Desc = input ? QStringLiteral("Input") : QStringLiteral("Output");
            row.IType = input ? QStringLiteral("IB") : QStringLiteral("OB");
            row.ILen = QString::number(input ? conn.InputSize : conn.OutputSize);
            row.Color = colours.Next();
            row.Mac = static_cast<uint8_t>(mac);
            row.Device = d.Description;
            row.Connection = c;
            Rows.append(row);
        }
    }
}

void MemoryMapArea::ShowLists(const ProjectConfig &config) {
    const bool input = Area == AreaInput;
    const MemCmdEntry *list = input ? config.InputMemCmds : config.OutputMemCmds;
    const int count =
        std::clamp(input ? config.InputMemCmdCount : config.OutputMemCmdCount, 0, MaxMemCmds);
    const uint8_t direction = input ? 0 : 1;
    std::array<bool, MaxMemCmds> taken{};
    std::array<std::optional<UnshownEntry::Why>, MaxMemCmds> refused{};

    // Rows of a device whose map is invalid are skipped. Their stored entries are dropped in the
    // second loop.
    for (int r = 1; r <= RowCount(); ++r) {
        AddressRow &row = Row(r);
        if (row.Mac >= MaxDevices || config.Devices[row.Mac].MapInvalid) continue;
        const int len = row.Length();
        // Taken and refused entries are excluded, so each stored entry paints at most one row and
        // a refused one is not tried again.
        auto matches = [&](int i, bool sameConnection) {
            const MemCmdEntry &e = list[i];
            return !taken[i] && !refused[i] && e.MacId == row.Mac && e.Direction == direction &&
                   e.Length == len && (!sameConnection || e.ConnType == row.Connection + 1);
        };
        // The entry of this very connection first; an entry of the same size
        // is taken only once, so two equal connections keep their own bytes.
        int found = -1;
        // Pass 0 needs the same connection type as well as MAC, direction and length. Pass 1 drops
        // the connection type.
        for (int pass = 0; pass < 2 && found < 0; ++pass)
            for (int i = 0; i < count && found < 0; ++i)
                if (matches(i, pass == 0)) found = i;
        if (found < 0) continue;
        // File values are 32-bit: the end is computed wide.
        const int64_t start = list[found].StartOffset;
        const int64_t end = start + len;
        // A range outside the area, or over bytes an earlier row holds,
        // cannot be drawn: the row opens unmapped.
        if (len < 1) {
            refused[found] = UnshownEntry::Why::Empty;
            continue;
        }
        if (start < 0 || end > MapAreaBytes) {
            refused[found] = UnshownEntry::Why::OutsideArea;
            continue;
        }
        // Checked against the cells painted by earlier rows, so the first row to claim a byte
        // keeps it.
        bool free = true;
        for (int64_t b = start; b < end && free; ++b)
            free = CellUsed[size_t(b)] == 0;
        if (!free) {
            refused[found] = UnshownEntry::Why::Overlap;
            continue;
        }
        taken[found] = true;
        for (int64_t b = start; b < end; ++b)
            SetCell(int(b), true, static_cast<uint16_t>(r), row.Color);
        // The texts are absolute addresses: start 4 and length 2 give From = AddressBase + 4 and
        // To = AddressBase + 5.
        row.From = QString::number(start + AddressBase);
        row.To = QString::number(end - 1 + AddressBase);
        EmitRow(r);
    }

    // Every entry not taken is either dropped, when its device's map is invalid, or listed as
    // unshown with the first reason that fits.
    Unshown.clear();
    dropped = 0;
    for (int i = 0; i < count; ++i) {
        if (taken[i]) continue;
        const MemCmdEntry &e = list[i];
        const bool device = e.MacId < MaxDevices && config.Devices[e.MacId].MacId != EmptyMacId;
        // A device whose data changed after it was mapped is mapped anew.
        if (e.MacId < MaxDevices && config.Devices[e.MacId].MapInvalid) {
            ++dropped;
            continue;
        }
        UnshownEntry u;
        u.Index = i;
        u.Entry = e;
        if (refused[i]) {
            u.Reason = *refused[i];
        } else if (!device) {
            u.Reason = UnshownEntry::Why::NoDevice;
        } else if (e.Direction != direction) {
            u.Reason = UnshownEntry::Why::WrongDirection;
        } else if (e.Length < 1) {
            u.Reason = UnshownEntry::Why::Empty;
        } else if (e.StartOffset < 0 || int64_t(e.StartOffset) + e.Length > MapAreaBytes) {
            u.Reason = UnshownEntry::Why::OutsideArea;
        } else {
            // When several rows match, the last one wins.
            const AddressRow *own = nullptr;
            for (const AddressRow &row : std::as_const(Rows))
                if (row.Mac == e.MacId && row.Connection + 1 == e.ConnType) own = &row;
            if (!own)
                u.Reason = UnshownEntry::Why::NoConnection;
            else if (!own->Mapped() && own->Length() != e.Length)
                u.Reason = UnshownEntry::Why::LengthMismatch;
            else
                u.Reason = UnshownEntry::Why::SecondEntry;
        }
        Unshown.append(u);
    }
    // The list as opened is kept in shown so that BuildListKeeping can tell whether anything
    // changed.
    BuildList(shown);
}

bool UnshownEntry::Sendable() const {
    // Direction is not checked here. Only the entry's range, MAC ID and connection type have to be
    // valid.
    return Entry.Length >= 1 && Entry.StartOffset >= 0 &&
           int64_t(Entry.StartOffset) + Entry.Length <= MapAreaBytes && Entry.MacId < MaxDevices &&
           Entry.ConnType >= 1 && Entry.ConnType <= ConnectionsPerDevice;
}

// Builds text such as "MAC ID 5 (Valve bank), COS, first to last: outside the area". The
// description is added only when the device exists and has one.
QString MemoryMapArea::UnshownText(const UnshownEntry &u, const ProjectConfig &config) const {
    const MemCmdEntry &e = u.Entry;
    QString text = QStringLiteral("MAC ID %1").arg(e.MacId);
    if (e.MacId < MaxDevices && config.Devices[e.MacId].MacId != EmptyMacId &&
        !config.Devices[e.MacId].Description.isEmpty())
        text += QStringLiteral(" (%1)").arg(config.Devices[e.MacId].Description);
    // A connection type outside the named ones, such as 0, shows as "connection 0".
    const QString conn = ConnectionName(e.ConnType - 1);
    text += QStringLiteral(", ") +
            (conn.isEmpty() ? QStringLiteral("connection %1").arg(e.ConnType) : conn);
    // Computed in 64 bits so that a large stored offset plus the base keeps its value.
    const int64_t first = int64_t(e.StartOffset) + AddressBase;
    if (e.Length >= 1)
        text += QStringLiteral(", %1 to %2").arg(first).arg(first + e.Length - 1);
    else
        text += QStringLiteral(", at %1").arg(first);
    const QString words = Area == AreaInput ? QStringLiteral("input") : QStringLiteral("output");
    switch (u.Reason) {
    case UnshownEntry::Why::NoDevice:
        return text + QStringLiteral(": no device has this MAC ID");
    case UnshownEntry::Why::NoConnection:
        return text + QStringLiteral(": the connection has no %1 data").arg(words);
    case UnshownEntry::Why::WrongDirection:
        return text + QStringLiteral(": marked as an entry of the other area");
    case UnshownEntry::Why::Empty:
        return text + QStringLiteral(": length %1").arg(e.Length);
    case UnshownEntry::Why::OutsideArea:
        return text + QStringLiteral(": outside the area");
    case UnshownEntry::Why::Overlap:
        return text + QStringLiteral(": overlaps an earlier entry");
    case UnshownEntry::Why::SecondEntry:
        return text + QStringLiteral(": a second entry for this connection");
    case UnshownEntry::Why::LengthMismatch: {
        int size = 0;
        // The last matching row's length is shown, the same row ShowLists chose.
        for (const AddressRow &row : Rows)
            if (row.Mac == e.MacId && row.Connection + 1 == e.ConnType) size = row.Length();
        return text + QStringLiteral(": the connection has %1 bytes").arg(size);
    }
    }
    return text;
}

QString MemoryMapArea::SelectDeviceMessage() const {
    return Area == AreaInput ? QStringLiteral("Select a DeviceNet input device first.")
                             : QStringLiteral("Select a DeviceNet output device first.");
}

void MemoryMapArea::AssignByAddress() {
    if (!ValidRow(SelectedRow)) return;
    const AddressRow &row = Row(SelectedRow);
    // The last address of the area. The prompt offers AddressBase..last, starting from the row's
    // current From or from the base.
    const int32_t last = AddressBase + MapAreaBytes - 1;
    const QString prompt =
        QStringLiteral("Enter a value between %1 and %2").arg(AddressBase).arg(last);
    const QString initial = row.From.isEmpty() ? QString::number(AddressBase) : row.From;
    const std::optional<QString> answer =
        UserPrompt().InputBox(prompt, QStringLiteral("InputBox"), initial);
    // Cancel leaves the row as it is; only an empty answer releases it.
    if (!answer) return;
    const QString text = answer->trimmed();
    // The digit check comes before the empty check. Since empty text passes it, an empty answer
    // reaches the release below.
    if (!Number_Check(text)) {
        UserPrompt().MsgBox(QStringLiteral("Input Wrong Number!!"), Comment, MsgIcon::Question);
        return;
    }
    if (text.isEmpty()) {
        ReleaseRow(SelectedRow);
        return;
    }
    const int64_t v = DigitsValue(text);
    if (v < AddressBase || v > last) {
        UserPrompt().MsgBox(QStringLiteral("Input Range Error!!"), Comment, MsgIcon::Question);
        return;
    }
    // A row of length 4 entered at last - 2 would need bytes up to last + 1, so it is refused.
    if (v + row.Length() - 1 > last) {
        UserPrompt().MsgBox(QStringLiteral("Out Of Memory!!"), Comment, MsgIcon::Error);
        return;
    }
    UpdateGridAndMemoryVal(static_cast<int>(v - AddressBase));
}

void MemoryMapArea::AssignByCell(int n) {
    if (n < 0 || n >= MapAreaBytes) return;
    if (!ValidRow(SelectedRow)) {
        UserPrompt().MsgBox(SelectDeviceMessage(), Comment, MsgIcon::Question);
        return;
    }
    // This is the same as n + length > MapAreaBytes: a row of length 2 on the area's last cell is
    // refused.
    if (n + Row(SelectedRow).Length() >= MapAreaBytes + 1) {
        UserPrompt().MsgBox(QStringLiteral("Out Of Memory!!!"), QStringLiteral("Error"),
                            MsgIcon::Error);
        return;
    }
    UpdateGridAndMemoryVal(n);
}

bool MemoryMapArea::UpdateGridAndMemoryVal(int start) {
    if (!ValidRow(SelectedRow)) return false;
    const int r = SelectedRow;
    const int len = Row(r).Length();
    if (len < 1 || start < 0 || start + len > MapAreaBytes) return false;

    // Every row that owns a byte of the new range gives it up, so no two
    // rows ever hold the same byte; the question is asked once.
    QList<int> victims;
    // Owners are gathered in byte order. The selected row itself can be among them when the new
    // range overlaps its old one.
    for (int b = start; b < start + len; ++b) {
        if (!CellUsed[b]) continue;
        // Answering No returns before anything changes.
        if (victims.isEmpty() &&
            UserPrompt().MsgBox(QStringLiteral("Really want to replace the old data?"), Comment,
                                MsgIcon::Question, MsgButtons::YesNo) != MsgResult::Yes)
            return false;
        if (!victims.contains(CellRow[b])) victims.append(CellRow[b]);
    }
    for (int v : victims) {
        FreeRowCells(v);
        if (ValidRow(v)) {
            Row(v).From.clear();
            Row(v).To.clear();
            EmitRow(v);
        }
    }
    // Frees the selected row's old range when it was not already freed as one of the owners above.
    if (!victims.contains(r) && Row(r).Mapped()) FreeRowCells(r);

    // Placement by hand paints with BrushColor. ShowLists and AutoMap use the row's own colour.
    for (int b = start; b < start + len; ++b)
        SetCell(b, true, static_cast<uint16_t>(r), BrushColor);
    Row(r).From = QString::number(start + AddressBase);
    Row(r).To = QString::number(start + AddressBase + len - 1);
    EmitRow(r);
    return true;
}

void MemoryMapArea::ReleaseRow(int row) {
    if (!ValidRow(row)) return;
    AddressRow &r = Row(row);
    // A row that is not mapped is left alone and no RowChanged is sent.
    if (r.From.isEmpty() || r.To.isEmpty()) return;
    FreeRowCells(row);
    r.From.clear();
    r.To.clear();
    EmitRow(row);
}

void MemoryMapArea::ReleaseAll() {
    const int wasSelected = SelectedRow;
    // The selection is cleared and its row repainted first. CellRow is zeroed before the rows are
    // reported.
    SelectedRow = 0;
    if (ValidRow(wasSelected)) EmitRow(wasSelected);
    CellRow.fill(0);
    for (int r = 1; r <= RowCount(); ++r) {
        if (!Row(r).Mapped()) continue;
        Row(r).From.clear();
        Row(r).To.clear();
        EmitRow(r);
    }
    // CellColor is kept, and CellChanged fires only for cells that were used.
    for (int n = 0; n < MapAreaBytes; ++n) {
        const bool wasUsed = CellUsed[n];
        CellUsed[n] = 0;
        if (wasUsed && CellChanged) CellChanged(n);
    }
}

MemoryMapArea::AutoMapResult MemoryMapArea::AutoMap() {
    AutoMapResult result;
    int mapped = MappedRowCount();
    for (int r = 1; r <= RowCount(); ++r) {
        AddressRow &row = Row(r);
        const int len = row.Length();
        if (row.Mapped() || len < 1) continue;
        // Lowest start of a run of len free bytes.
        int start = -1;
        // Once the mapped rows reach MaxMemCmds, every further unmapped row counts as unplaced and
        // LimitReached is set.
        if (mapped >= MaxMemCmds) {
            result.LimitReached = true;
        } else {
            int run = 0;
            for (int b = 0; b < MapAreaBytes && start < 0; ++b) {
                // First fit: with cells 0-1 used, 2-4 free and 5 used, a length of 3 reaches a run
                // of 3 at b = 4, so start = 2.
                run = CellUsed[b] ? 0 : run + 1;
                if (run == len) start = b - len + 1;
            }
        }
        if (start < 0) {
            ++result.Unplaced;
            continue;
        }
        for (int b = start; b < start + len; ++b)
            SetCell(b, true, static_cast<uint16_t>(r), row.Color);
        row.From = QString::number(start + AddressBase);
        row.To = QString::number(start + AddressBase + len - 1);
        EmitRow(r);
        ++mapped;
        ++result.Placed;
    }
    return result;
}

int MemoryMapArea::MappedRowCount() const {
    int n = 0;
    // Mapped() adds 1 for each mapped row.
    for (const AddressRow &r : Rows)
        n += r.Mapped();
    return n;
}

bool MemoryMapArea::BuildList(MemCmdList &out) const {
    out.Count = 0;
    out.Remapped.fill(false);
    // Entries follow the row order. The MAC comes from the nearest row above that shows one,
    // otherwise from the row itself.
    int deviceMac = -1; // MAC ID of the nearest row above that shows one
    for (const AddressRow &row : Rows) {
        if (!row.MacIdText.isEmpty()) deviceMac = row.MacIdText.toInt();
        if (row.From.isEmpty()) continue;
        // With more mapped rows than MaxMemCmds this returns false, and out holds the first
        // MaxMemCmds entries.
        if (out.Count >= MaxMemCmds) return false;
        MemCmdEntry &e = out.Entries[out.Count++];
        const int mac = deviceMac >= 0 ? deviceMac : row.Mac;
        e.MacId = static_cast<uint8_t>(mac);
        if (mac >= 0 && mac < MaxDevices) out.Remapped[mac] = true;
        e.ConnType = ConnTypeFromName(row.Comm);
        const int from = row.From.toInt();
        e.StartOffset = from - AddressBase;
        // From = AddressBase + 4 and To = AddressBase + 7 give StartOffset 4 and Length 4.
        e.Length = row.To.toInt() - from + 1;
        e.Direction = Area == AreaInput ? 0 : 1;
    }
    return true;
}

namespace {
// Compares in order, so the same entries in another order count as different.
bool SameEntries(const MemCmdList &a, const MemCmdList &b) {
    if (a.Count != b.Count) return false;
    for (int i = 0; i < a.Count; ++i) {
        const MemCmdEntry &x = a.Entries[i], &y = b.Entries[i];
        if (x.StartOffset != y.StartOffset || x.Length != y.Length || x.MacId != y.MacId ||
            x.ConnType != y.ConnType || x.Direction != y.Direction)
            return false;
    }
    return true;
}
} // namespace

MemoryMapArea::KeepPlan MemoryMapArea::BuildListKeeping(MemCmdList &out) const {
    if (!BuildList(out)) return KeepPlan::TooMany;
    if (Unshown.isEmpty()) return KeepPlan::Send;
    // Left as it opened, the gateway's list needs nothing; but an invalid
    // map's entries still have to go.
    if (dropped == 0 && SameEntries(out, shown)) return KeepPlan::Skip;
    for (const UnshownEntry &u : Unshown)
        if (!u.Sendable()) return KeepPlan::CannotSend;
    // The unshown entries are appended after the rows' entries so that the gateway keeps them. The
    // combined count must still fit.
    if (out.Count + Unshown.size() > MaxMemCmds) return KeepPlan::TooMany;
    for (const UnshownEntry &u : Unshown)
        out.Entries[out.Count++] = u.Entry;
    return KeepPlan::Send;
}

QString MemoryMapArea::OwnerText(int n) const {
    // Gives an empty string for a cell out of range, a free cell or a cell whose owner number is
    // no valid row. Otherwise the text looks like "MAC ID 5, Valve bank, COS".
    if (n < 0 || n >= MapAreaBytes || !CellUsed[n] || !ValidRow(CellRow[n])) return {};
    const AddressRow &row = Row(CellRow[n]);
    QString text = QStringLiteral("MAC ID %1").arg(row.Mac);
    if (!row.Device.isEmpty()) text += QStringLiteral(", ") + row.Device;
    return text + QStringLiteral(", ") + row.Comm;
}

void MemoryMapArea::FreeRowCells(int row) {
    // Only bytes the row really holds: its texts and its cells agree, but a
    // byte another row owns is never freed on their word.
    if (!ValidRow(row)) return;
    const AddressRow &r = Row(row);
    const int from = r.From.toInt() - AddressBase;
    // The range is clamped to the area, and freed cells keep their colour.
    for (int b = std::max(0, from); b < std::min(MapAreaBytes, from + r.Length()); ++b)
        if (CellRow[b] == row) SetCell(b, false, 0, CellColor[b]);
}

void MemoryMapArea::SetCell(int n, bool used, uint16_t row, uint32_t colour) {
    // There is no range check, so callers pass a cell inside the area.
    CellUsed[n] = used ? 1 : 0;
    CellRow[n] = row;
    CellColor[n] = colour;
    if (CellChanged) CellChanged(n);
}

void MemoryMapArea::EmitRow(int row) {
    if (RowChanged) RowChanged(row);
}

void CommitList(MapArea area, const MemCmdList &list, ProjectConfig &config) {
    const bool input = area == AreaInput;
    MemCmdEntry *dst = input ? config.InputMemCmds : config.OutputMemCmds;
    // Stored entries past the new count are left as they were. Only the count hides them.
    const int count = std::clamp(list.Count, 0, MaxMemCmds);
    for (int i = 0; i < count; ++i)
        dst[i] = list.Entries[i];
    (input ? config.InputMemCmdCount : config.OutputMemCmdCount) = count;
    // Every MAC that received an entry in this list gets its map marked valid again.
    for (int mac = 0; mac < MaxDevices; ++mac)
        if (list.Remapped[mac]) config.Devices[mac].MapInvalid = false;
}
