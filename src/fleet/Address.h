#pragma once
// The one rule for a gateway's address, typed on the command line or written
// in an inventory: a dotted IPv4 address of four decimal parts, or a host
// name. Anything else is refused before a socket sees it, because the socket
// layer reads "10.1" as 10.0.0.1 and "010" as 8, and a mistyped address
// would otherwise go to name lookup and come back as "host not found".

#include <QString>

struct AddressCheck {
    enum class Verdict {
        Sound,
        NotAnAddress,
        LeadingZero, // four decimal parts, one written with a leading zero
    };
    Verdict Result = Verdict::NotAnAddress;
    // Sound: what tells two spellings of one gateway apart (the host name in
    // lower case, or the IPv4 address). LeadingZero: the address without them.
    QString Key;
    bool Sound() const { return Result == Verdict::Sound; }
};

AddressCheck CheckAddress(const QString &address);
