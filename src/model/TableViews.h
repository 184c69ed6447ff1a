#pragma once
// What the three table windows list: the diagram's nodes, the devices' I/O
// rows and the devices' last known connection status. A snapshot of the
// model as grid text; the windows only put it on screen.

#include <QList>
#include <QString>
#include <QStringList>

struct TableContent {
    // Grid rows as the windows number them: row 0 holds the column titles,
    // data from row 1, empty rows as empty texts. Every row has one text
    // per column.
    QList<QStringList> Rows;
    QList<int> WidthsTwips;

    int RowCount() const { return int(Rows.size()); }
    int ColumnCount() const { return int(WidthsTwips.size()); }
    QString Text(int row, int col) const;
};

// Names of the connections 0..3 as the tables show them.
QString ConnectionTypeName(int connIndex);

// The master, then the devices in diagram order.
TableContent DeviceTableContent();
// Devices by MAC ID, one row per input and per output of each connection
// in use.
TableContent AddressTableContent();
// Devices by MAC ID: the explicit connection, then each connection in use,
// with the status the gateway last reported.
TableContent StatusTableContent();
