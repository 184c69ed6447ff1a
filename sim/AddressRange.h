#pragma once
// The addresses of a simulated plant, written as ranges and single IPv4
// addresses: "127.0.1.1-127.0.1.5,127.0.1.9".

#include <QHostAddress>
#include <QList>
#include <QString>

namespace gxsim {

// One process holds two listening sockets per address; beyond this a plant
// is a typing mistake rather than a test bed.
constexpr int MaxPlantAddresses = 1024;

// Comma-separated entries, each ADDR or FIRST-LAST (any octet may differ,
// FIRST <= LAST), blanks around entries ignored. The addresses in the order
// given; empty with *error set when the text is bad, the list names an
// address twice or holds more than MaxPlantAddresses.
QList<QHostAddress> ParseAddressRange(const QString &text, QString *error);

// The addresses in ascending order, consecutive runs as FIRST-LAST, for
// messages.
QString FormatAddressRange(const QList<QHostAddress> &addresses);

} // namespace gxsim
