/*
 * Classifies a typed gateway address as a host name, a four-part dotted IPv4 address, or such an
 * address written with a leading zero, and gives each accepted form a key for spotting duplicates.
 * Text made only of digits and dots is always judged as IPv4 and never falls back to the host-name
 * rules.
 */
#include "fleet/Address.h"

#include <QHostAddress>
#include <QStringList>

#include <algorithm>

namespace {

constexpr int MaxHostNameLength = 253;
constexpr int MaxHostLabelLength = 63;

bool IsDigit(QChar c) {
    return c >= QLatin1Char('0') && c <= QLatin1Char('9');
}

bool AllDigits(const QString &s) {
    return !s.isEmpty() && std::all_of(s.begin(), s.end(), IsDigit);
}

// Each label must be 1 to 63 ASCII letters, digits or hyphens and must not start or end with a
// hyphen, so an empty label from ".." or a trailing dot fails.
bool IsHostName(const QString &a) {
    if (a.size() > MaxHostNameLength) return false;
    const QStringList labels = a.split(QLatin1Char('.'));
    for (const QString &label : labels) {
        if (label.isEmpty() || label.size() > MaxHostLabelLength) return false;
        if (label.front() == QLatin1Char('-') || label.back() == QLatin1Char('-')) return false;
        for (QChar c : label) {
            const bool ok = (c >= QLatin1Char('a') && c <= QLatin1Char('z')) ||
                            (c >= QLatin1Char('A') && c <= QLatin1Char('Z')) || IsDigit(c) ||
                            c == QLatin1Char('-');
            if (!ok) return false;
        }
    }
    // A numeric last label is a mistyped IPv4 address, never a host.
    return !AllDigits(labels.back());
}

} // namespace

AddressCheck CheckAddress(const QString &address) {
    AddressCheck check;
    if (address.isEmpty()) return check;
    const bool dotted = std::all_of(address.begin(), address.end(),
                                    [](QChar c) { return IsDigit(c) || c == QLatin1Char('.'); });
    if (!dotted) {
        if (!IsHostName(address)) return check;
        check.Result = AddressCheck::Verdict::Sound;
        check.Key = address.toLower();
        return check;
    }
    const QStringList parts = address.split(QLatin1Char('.'));
    // "10.1" splits into two parts and is refused here.
    if (parts.size() != 4) return check;
    bool leadingZero = false;
    QStringList decimal;
    for (const QString &part : parts) {
        if (part.isEmpty() || part.size() > 3 || part.toInt() > 255) return check;
        leadingZero = leadingZero || (part.size() > 1 && part.front() == QLatin1Char('0'));
        decimal.append(QString::number(part.toInt()));
    }
    if (leadingZero) {
        check.Result = AddressCheck::Verdict::LeadingZero;
        check.Key = decimal.join(QLatin1Char('.'));
        return check;
    }
    QHostAddress ip;
    // QHostAddress makes the final check and supplies the key in its own text form.
    if (!ip.setAddress(address) || ip.protocol() != QAbstractSocket::IPv4Protocol) return check;
    check.Result = AddressCheck::Verdict::Sound;
    check.Key = ip.toString();
    return check;
}
