/*
 * Turns comma-separated IPv4 addresses and ranges into a list of addresses, and a list back into
 * sorted runs for messages. Parsing takes two passes: the first checks every entry and adds its
 * size to a running total, refusing past MaxPlantAddresses before anything is expanded; the second
 * expands the spans in the order given and refuses any address already produced. Formatting sorts
 * the addresses and joins each run of consecutive ones as FIRST-LAST.
 */
#include "AddressRange.h"

#include <QSet>

#include <algorithm>
#include <optional>

namespace gxsim {

namespace {

// Four decimal octets and nothing else: QHostAddress also takes "127.1"
// and IPv6, which a range cannot step through.
std::optional<quint32> ParseIpv4(const QString &text) {
    const QStringList parts = text.split('.');
    if (parts.size() != 4) return std::nullopt;
    quint32 value = 0;
    for (const QString &p : parts) {
        // Up to three digits, so leading zeros within that width pass ("010" reads as 10) while
        // "0001" is refused before toUInt sees it.
        if (p.isEmpty() || p.size() > 3) return std::nullopt;
        for (const QChar c : p)
            if (c < '0' || c > '9') return std::nullopt;
        const uint octet = p.toUInt();
        if (octet > 255) return std::nullopt;
        value = value << 8 | octet;
    }
    return value;
}

} // namespace

QList<QHostAddress> ParseAddressRange(const QString &text, QString *error) {
    auto fail = [&](const QString &why) {
        if (error) *error = why;
        return QList<QHostAddress>{};
    };
    if (text.trimmed().isEmpty()) return fail(QStringLiteral("no addresses given"));

    struct Span {
        quint32 first, last;
    };
    QList<Span> spans;
    qint64 total = 0;
    for (const QString &raw : text.split(',')) {
        const QString entry = raw.trimmed();
        if (entry.isEmpty()) return fail(QStringLiteral("empty entry in \"%1\"").arg(text));
        const QStringList ends = entry.split('-');
        if (ends.size() > 2) return fail(QStringLiteral("not a range: %1").arg(entry));
        const auto first = ParseIpv4(ends[0].trimmed());
        // A single address is a span of one, first equal to last.
        const auto last = ends.size() == 2 ? ParseIpv4(ends[1].trimmed()) : first;
        if (!first || !last) return fail(QStringLiteral("not an IPv4 address: %1").arg(entry));
        if (*first > *last) return fail(QStringLiteral("range runs backwards: %1").arg(entry));
        // Counted before expanding: 0.0.0.0-255.255.255.255 must not allocate.
        total += qint64(*last) - *first + 1;
        if (total > MaxPlantAddresses)
            return fail(QStringLiteral("more than %1 addresses").arg(MaxPlantAddresses));
        spans.append({*first, *last});
    }

    QList<QHostAddress> out;
    QSet<quint32> seen;
    for (const Span &s : std::as_const(spans)) {
        for (quint64 a = s.first; a <= s.last; ++a) {
            if (seen.contains(quint32(a)))
                return fail(QStringLiteral("address listed twice: %1")
                                .arg(QHostAddress(quint32(a)).toString()));
            seen.insert(quint32(a));
            out.append(QHostAddress(quint32(a)));
        }
    }
    return out;
}

QString FormatAddressRange(const QList<QHostAddress> &addresses) {
    QList<quint32> sorted;
    for (const QHostAddress &a : addresses)
        sorted.append(a.toIPv4Address());
    std::sort(sorted.begin(), sorted.end());
    QStringList parts;
    for (qsizetype i = 0; i < sorted.size();) {
        qsizetype j = i;
        // Sorted [.1,.2,.3,.5] gives ".1-.3" and ".5"; a repeated address does not extend a run
        // and is written again as its own part.
        while (j + 1 < sorted.size() && sorted[j + 1] == sorted[j] + 1)
            ++j;
        const QString first = QHostAddress(sorted[i]).toString();
        parts << (j == i ? first : first + '-' + QHostAddress(sorted[j]).toString());
        i = j + 1;
    }
    return parts.join(',');
}

} // namespace gxsim
