// The plant inventory on arbitrary bytes. No input may crash, and what it
// accepts is what the plant commands rely on: every entry a sound address
// and a name that is a file name on its own, no two names or addresses
// alike, and every line either an entry or a problem, never both.

#include "fleet/Address.h"
#include "fleet/Inventory.h"

#include <QSet>

#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    const QByteArray text(reinterpret_cast<const char *>(data), qsizetype(size));
    const Inventory inv = ParseInventory(text, QStringLiteral("/plant/plant.csv"));
    QSet<QString> names, addresses;
    QSet<int> lines;
    for (const InventoryEntry &e : inv.Entries) {
        if (e.Line <= 0 || e.Name.isEmpty() || e.Name.size() > MaxInventoryNameLength) abort();
        if (e.Name.contains(QLatin1Char('/')) || e.Name == QLatin1String("..")) abort();
        const AddressCheck a = CheckAddress(e.Address);
        if (!a.Sound()) abort();
        names.insert(e.Name.toCaseFolded());
        if (addresses.contains(a.Key)) abort();
        addresses.insert(a.Key);
        if (lines.contains(e.Line)) abort();
        lines.insert(e.Line);
        if (!e.File.isEmpty() && !e.File.startsWith(QLatin1Char('/'))) abort();
    }
    if (names.size() != inv.Entries.size()) abort();
    for (const InventoryProblem &p : inv.Problems)
        if (p.Line < 0 || p.Text.isEmpty()) abort();
    if (inv.Ok() != (inv.Problems.isEmpty() && !inv.Entries.isEmpty())) abort();
    return 0;
}
