/*
 * Builds the cell text of three tables (diagram devices, I/O addresses and connection status) from
 * the global Diagram, Project and Gateway state. Each function fills a Builder, whose grid starts
 * with the title row and column widths in twips, writes data from row 1 down, keeps about
 * SpareRows empty rows below the rows written, and moves the finished TableContent out with Take.
 */
#include "model/TableViews.h"

#include "model/ProjectConfig.h"

namespace {

// Rows left empty below the last row used.
constexpr int SpareRows = 20;

class Builder {
public:
    Builder(const QStringList &titles, const QList<int> &widths) {
        t.WidthsTwips = widths;
        t.Rows.append(titles);
    }
    void SetRowCount(int n) {
        while (t.RowCount() < n)
            t.Rows.append(QStringList(t.ColumnCount(), QString()));
        // The title row is never removed, so a count below 1 leaves one row.
        while (t.RowCount() > n && t.RowCount() > 1)
            t.Rows.removeLast();
    }
    void Set(int row, int col, const QString &text) {
        // A write below the last row grows the grid rather than failing.
        if (row >= t.RowCount()) SetRowCount(row + 1);
        t.Rows[row][col] = text;
    }
    // Moves the grid out, so the builder is left empty and Take is meant to be called once.
    TableContent Take() { return std::move(t); }

private:
    TableContent t;
};

QString Number(int v) {
    return QString::number(v);
}

// A status code the gateway reports as 255 means "none" and is shown empty.
QString Code(uint8_t v) {
    return v == 255 ? QString() : Number(v);
}

void PutStatus(Builder &b, int row, const ConnStatusRecord &r) {
    // Only a Started value of 1 shows as Yes; any other value shows No.
    b.Set(row, 3, r.Started == 1 ? "Yes" : "No");
    b.Set(row, 4, Code(r.ConnState));
    b.Set(row, 5, Code(r.ResultCode));
}

} // namespace

QString TableContent::Text(int row, int col) const {
    // Out-of-range cells read as an empty string rather than failing.
    if (row < 0 || row >= RowCount() || col < 0 || col >= ColumnCount()) return {};
    return Rows[row][col];
}

QString ConnectionTypeName(int connIndex) {
    static const char *const names[ConnectionsPerDevice] = {"Polling", "Bit-Strobe", "COS",
                                                            "Cyclic"};
    return connIndex >= 0 && connIndex < ConnectionsPerDevice ? names[connIndex] : QString();
}

TableContent DeviceTableContent() {
    Builder b({"MAC ID", "Description"}, {700, 6300});
    b.SetRowCount(Diagram.NodeCount + SpareRows);
    // Node i always lands on row i+1, so a node with EmptyMacId leaves its row blank instead of
    // closing the gap; writes past the preset count grow the grid through Set.
    for (int i = 0; i <= Diagram.NodeCount && i < MaxDevices; ++i) {
        const DiagramNode &node = Diagram.NodeList[i];
        if (node.MacId == EmptyMacId) continue;
        b.Set(i + 1, 0, Number(node.MacId));
        b.Set(i + 1, 1, node.Description);
    }
    return b.Take();
}

TableContent AddressTableContent() {
    Builder b({"MAC ID", "Device", "Comm.", "Desc.", "I Type", "I Len", "I Addr.", "O Type",
               "O Len", "O Addr."},
              {700, 1150, 1000, 800, 600, 500, 600, 650, 550, 600});
    // The MAC ID and description share a row with the device's first I/O row. For example, a
    // device at row 1 with a Polling input and output fills rows 1 and 2, leaves row 3 empty, and
    // the next device starts at row 4.
    int r = 1;
    b.SetRowCount(r + SpareRows);
    for (const DeviceEntry &d : Project.Devices) {
        if (d.MacId == EmptyMacId) continue;
        b.Set(r, 0, Number(d.MacId));
        b.Set(r, 1, d.Description);
        const int first = r;
        for (int k = 0; k < ConnectionsPerDevice; ++k) {
            const IoConnection &c = d.Connections[k];
            if (c.InputEntryCount != 0) {
                b.Set(r, 2, ConnectionTypeName(k));
                b.Set(r, 3, "Input");
                b.Set(r, 4, "IB");
                b.Set(r, 5, Number(c.InputSize));
                b.Set(r, 6, Number(c.InputOffset));
                ++r;
            }
            if (c.OutputEntryCount != 0) {
                b.Set(r, 2, ConnectionTypeName(k));
                b.Set(r, 3, "Output");
                b.Set(r, 7, "OB");
                b.Set(r, 8, Number(c.OutputSize));
                b.Set(r, 9, Number(c.OutputOffset));
                ++r;
            }
            // Restores the spare rows after each connection, since the rows above may have grown
            // past them.
            b.SetRowCount(r + SpareRows);
        }
        // A device without I/O rows still used its own row.
        if (r == first) ++r;
        ++r; // one empty row between devices
    }
    return b.Take();
}

TableContent StatusTableContent() {
    Builder b({"MAC ID", "Device", "Comm.", "Start Device", "Conn. Status.", "Result"},
              {700, 1300, 1000, 1000, 1000, 600});
    int t = 1;
    b.SetRowCount(t + SpareRows);
    for (int m = 0; m < MaxDevices; ++m) {
        const DeviceEntry &d = Project.Devices[m];
        if (d.MacId == EmptyMacId) continue;
        // Block 0 is the explicit connection and block k+1 belongs to connection k, matched to the
        // device by its index m.
        const ConnStatusRecord(&status)[StatusBlocksPerDevice] = Gateway.ConnStatus[m];
        b.Set(t, 0, Number(d.MacId));
        b.Set(t, 1, d.Description);
        b.Set(t, 2, "Explicit");
        PutStatus(b, t, status[0]);
        ++t;
        b.SetRowCount(t + SpareRows);
        bool connectionRows = false;
        for (int k = 0; k < ConnectionsPerDevice; ++k) {
            if (!d.Connections[k].InUse()) continue;
            b.Set(t, 2, ConnectionTypeName(k));
            PutStatus(b, t, status[k + 1]);
            ++t;
            connectionRows = true;
            b.SetRowCount(t + SpareRows);
        }
        // One empty row after the device's rows; two when it had only its
        // explicit row.
        t += connectionRows ? 1 : 2;
    }
    return b.Take();
}
