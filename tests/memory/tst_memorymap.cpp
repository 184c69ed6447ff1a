// The memory-map edit rules without a window: the address check, typed and
// clicked assignments, overlaps, release, showing and rebuilding the lists,
// Auto Map and the row colours.

#include "MapFixtures.h"
#include "TestSupport.h"

#include <QtTest>
#include <memory>
#include <optional>

// Exercises the memory-map editing rules of MemoryMapArea for one input or output area, with no
// window involved. Each test builds its own ProjectConfig from the fixture helpers, calls Open on
// an area, sets SelectedRow, then drives AssignByAddress, AssignByCell, UpdateGridAndMemoryVal,
// AutoMap or ReleaseAll. Inspections follow on rows, cell arrays, the unshown-entry list and the
// built command list. A PromptScope scripts the input and message boxes, so each answer must be
// queued before the call that asks. The macro registers std::optional<QString> with Qt's metatype
// system, which addColumn and QFETCH need; an empty optional plays the Cancel button.
Q_DECLARE_METATYPE(std::optional<QString>)

namespace {

// One device per given input length, MAC IDs 1, 2, ..., one Polling
// connection each (output lengths alike when output is set).
std::unique_ptr<ProjectConfig> Devices(std::initializer_list<int> lengths, bool output = false) {
    auto cfg = std::make_unique<ProjectConfig>();
    // MAC IDs start at 1, so tests that add entries for these devices name MAC 1 for the first
    // length, 2 for the second, and so on.
    int mac = 1;
    for (int len : lengths) {
        // The length goes in the input slot, or in the output slot when output is set, with zero
        // in the other: Devices({4}, true) gives one Polling connection with 0 input and 4 output
        // bytes.
        AddDevice(*cfg, mac, QStringLiteral("Dev%1").arg(mac),
                  {{ConnPolling, output ? 0 : len, output ? len : 0}});
        ++mac;
    }
    return cfg;
}

// Collects area-relative offsets whose CellUsed is non-zero, in ascending order, so results
// compare directly against Range.
QList<int> UsedBytes(const MemoryMapArea &a) {
    QList<int> used;
    for (int n = 0; n < MapAreaBytes; ++n)
        if (a.CellUsed[n]) used << n;
    return used;
}

// Both ends are included, so Range(2, 9) holds 8 values; from greater than to gives an empty list.
QList<int> Range(int from, int to) {
    QList<int> r;
    for (int i = from; i <= to; ++i)
        r << i;
    return r;
}

// Rows of one area map to disjoint byte sets, and the cells agree with texts.
bool Consistent(const MemoryMapArea &a) {
    // Zero-initialised; row numbers start at 1, so 0 marks a byte no row owns.
    std::array<int, MapAreaBytes> owner{};
    for (int r = 1; r <= a.RowCount(); ++r) {
        const AddressRow &row = a.Row(r);
        if (!row.Mapped()) continue;
        // From and To hold address texts, so subtracting AddressBase gives offsets; in the input
        // area "30001" is offset 0.
        const int from = row.From.toInt() - a.AddressBase;
        const int to = row.To.toInt() - a.AddressBase;
        // A row whose address span disagrees with its own length fails, e.g. From 30001, To 30004
        // with length 8.
        if (to - from + 1 != row.Length()) return false;
        for (int b = from; b <= to; ++b) {
            // A byte already claimed by an earlier row means two rows overlap.
            if (owner[b] != 0) return false;
            owner[b] = r;
        }
    }
    // Each cell must be used exactly when some row owns it, and a used cell's CellRow must name
    // that row.
    for (int b = 0; b < MapAreaBytes; ++b)
        if ((a.CellUsed[b] != 0) != (owner[b] != 0) || (owner[b] && a.CellRow[b] != owner[b]))
            return false;
    return true;
}

using Why = UnshownEntry::Why;

// Pairs each unshown entry's index in the config's entry list with its reason, keeping the order
// of Unshown.
QList<QPair<int, Why>> Reasons(const MemoryMapArea &a) {
    QList<QPair<int, Why>> r;
    for (const UnshownEntry &u : a.Unshown)
        r.append({u.Index, u.Reason});
    return r;
}

} // namespace

// Each private slot is one test run by QTEST_MAIN; a slot ending in _data supplies the rows for
// the slot of the same name.
class TestMemoryMap : public QObject {
    Q_OBJECT
private slots:
    void numberCheck_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("ok");
        // An empty text passes the check; the assignment tests treat an empty answer as releasing
        // the row.
        QTest::newRow("empty") << "" << true;
        QTest::newRow("address") << "30001" << true;
        QTest::newRow("leading zeros") << "030001" << true;
        QTest::newRow("letter") << "3000a" << false;
        QTest::newRow("sign") << "-1" << false;
        QTest::newRow("decimal point") << "1.5" << false;
        QTest::newRow("inner blank") << "300 01" << false;
        // Only ASCII 0 to 9 count as digits: the full-width first character makes the text fail.
        QTest::newRow("other digit form") << QString::fromUtf8("３0001") << false;
    }
    void numberCheck() {
        QFETCH(QString, text);
        QFETCH(bool, ok);
        QCOMPARE(Number_Check(text), ok);
    }

    // A typed start address on the selected (only) row.
    void typedAddress_data() {
        QTest::addColumn<int>("area");
        QTest::addColumn<int>("length");
        QTest::addColumn<std::optional<QString>>("answer");
        QTest::addColumn<QString>("from"); // expected From, empty for none
        QTest::addColumn<QString>("to");
        QTest::addColumn<QString>("message"); // expected message, empty for none
        // An empty optional is scripted as Cancel, which must leave the row untouched.
        const std::optional<QString> cancel;
        auto row = [](const char *name, int area, int len, std::optional<QString> answer,
                      const char *from, const char *to, const char *message) {
            QTest::newRow(name) << area << len << answer << QString(from) << QString(to)
                                << QString(message);
        };
        // The input area runs from 30001 to 30512 (512 bytes), so a one-byte row at 30512 ends at
        // 30512.
        row("last byte", AreaInput, 1, "30512", "30512", "30512", "");
        row("last two bytes", AreaInput, 2, "30511", "30511", "30512", "");
        // Two bytes from 30512 would end at 30513, past the area, which gives the out-of-memory
        // message rather than a range error.
        row("two from the last", AreaInput, 2, "30512", "", "", "Out Of Memory!!");
        row("below the area", AreaInput, 1, "30000", "", "", "Input Range Error!!");
        row("above the area", AreaInput, 1, "30513", "", "", "Input Range Error!!");
        row("first byte", AreaInput, 8, "30001", "30001", "30008", "");
        // Leading zeros and surrounding blanks are dropped; the stored From is the plain number.
        row("leading zeros", AreaInput, 8, "030011", "30011", "30018", "");
        row("blanks around", AreaInput, 8, "  30011 ", "30011", "30018", "");
        // All digits pass the number check, so a value too large for an int is reported as a range
        // error, not as a wrong number.
        row("huge number", AreaInput, 1, "99999999999999999999", "", "", "Input Range Error!!");
        row("letter", AreaInput, 1, "3000a", "", "", "Input Wrong Number!!");
        row("inner blank", AreaInput, 1, "300 11", "", "", "Input Wrong Number!!");
        // A blank answer counts as empty: the row is released, with no message.
        row("blank answer", AreaInput, 1, " ", "", "", "");
        row("cancel", AreaInput, 1, cancel, "", "", "");
        row("output first", AreaOutput, 4, "40001", "40001", "40004", "");
        row("output last", AreaOutput, 1, "40512", "40512", "40512", "");
        row("output too long", AreaOutput, 2, "40512", "", "", "Out Of Memory!!");
        row("output below", AreaOutput, 1, "40000", "", "", "Input Range Error!!");
        // The output area is 40001 to 40512, so an input-area address is out of range there.
        row("input address in output", AreaOutput, 1, "30001", "", "", "Input Range Error!!");
        row("output above", AreaOutput, 1, "40513", "", "", "Input Range Error!!");
    }
    void typedAddress() {
        QFETCH(int, area);
        QFETCH(int, length);
        QFETCH(std::optional<QString>, answer);
        QFETCH(QString, from);
        QFETCH(QString, to);
        QFETCH(QString, message);
        PromptScope ps;
        // One device whose single connection has the given length in the area's direction, giving
        // exactly one row.
        const auto cfg = Devices({length}, area == AreaOutput);
        MemoryMapArea a(static_cast<MapArea>(area));
        Open(a, *cfg);
        QCOMPARE(a.RowCount(), 1);
        a.SelectedRow = 1;
        // The answer must be queued before AssignByAddress, which opens the input box during the
        // call.
        ps.prompt.AnswerInput(answer);
        a.AssignByAddress();

        // The first record is always the input box, whose text names the bounds of the area being
        // edited.
        const ScriptedPrompt::Record &box = ps.prompt.Records.first();
        QCOMPARE(box.kind, ScriptedPrompt::Kind::Input);
        QCOMPARE(box.Title, QString("InputBox"));
        QCOMPARE(box.Text, area == AreaInput ? QString("Enter a value between 30001 and 30512")
                                             : QString("Enter a value between 40001 and 40512"));
        QCOMPARE(a.Row(1).From, from);
        QCOMPARE(a.Row(1).To, to);
        QCOMPARE(ps.prompt.Messages(), message.isEmpty() ? QStringList() : QStringList{message});
        if (!message.isEmpty()) {
            const ScriptedPrompt::Record &m = ps.prompt.Records.last();
            QCOMPARE(m.Title, QString("Comment"));
            // Out-of-memory uses the error icon; range and wrong-number messages use the question
            // icon.
            QCOMPARE(m.Icon, message.startsWith("Out") ? MsgIcon::Error : MsgIcon::Question);
        }
        // When the address is accepted, the used cells are exactly From to To minus the base; a
        // refused address leaves none.
        const int base = a.AddressBase;
        QCOMPARE(UsedBytes(a),
                 from.isEmpty() ? QList<int>() : Range(from.toInt() - base, to.toInt() - base));
    }

    void inputBoxOffersTheRowsStart() {
        PromptScope ps;
        const auto cfg = Devices({8});
        MemoryMapArea a(AreaInput);
        Open(a, *cfg);
        a.SelectedRow = 1;
        ps.prompt.AnswerInput("30101");
        a.AssignByAddress();
        // An unmapped row is offered the area's first address, 30001.
        QCOMPARE(ps.prompt.LastInputDefault, QString("30001"));
        // Nothing is queued, so the scripted box answers Cancel; the offered default is now the
        // row's start, 30101, and the mapping stays.
        a.AssignByAddress(); // unscripted: Cancel
        QCOMPARE(ps.prompt.LastInputDefault, QString("30101"));
        QCOMPARE(a.Row(1).From, QString("30101"));
    }

    void clickedCell_data() {
        QTest::addColumn<int>("area");
        QTest::addColumn<int>("selected");
        QTest::addColumn<int>("cell");
        QTest::addColumn<QString>("from");
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("title");
        // A two-byte row clicked at cell 510 fills 510 and 511, the last two bytes, and starts at
        // 30511.
        QTest::newRow("510, two bytes") << int(AreaInput) << 1 << 510 << "30511"
                                        << ""
                                        << "";
        // At 511 the second byte would be 512, past the area; this path's message carries three
        // exclamation marks and the title Error.
        QTest::newRow("511, two bytes") << int(AreaInput) << 1 << 511 << ""
                                        << "Out Of Memory!!!"
                                        << "Error";
        QTest::newRow("first") << int(AreaInput) << 1 << 0 << "30001"
                               << ""
                               << "";
        // SelectedRow 0 means no row is chosen, and the message names the area's direction.
        QTest::newRow("no row selected") << int(AreaInput) << 0 << 5 << ""
                                         << "Select a DeviceNet input device first."
                                         << "Comment";
        QTest::newRow("output, no row selected") << int(AreaOutput) << 0 << 5 << ""
                                                 << "Select a DeviceNet output device first."
                                                 << "Comment";
        QTest::newRow("output 510") << int(AreaOutput) << 1 << 510 << "40511"
                                    << ""
                                    << "";
    }
    void clickedCell() {
        QFETCH(int, area);
        QFETCH(int, selected);
        QFETCH(int, cell);
        QFETCH(QString, from);
        QFETCH(QString, message);
        QFETCH(QString, title);
        PromptScope ps;
        const auto cfg = Devices({2}, area == AreaOutput);
        MemoryMapArea a(static_cast<MapArea>(area));
        Open(a, *cfg);
        // SelectedRow is a 16-bit value, so the row number is narrowed to int16_t.
        a.SelectedRow = static_cast<int16_t>(selected);
        // An arbitrary brush colour, checked below to prove the clicked cells are painted with it.
        a.BrushColor = 0x123456;
        a.AssignByCell(cell);
        QCOMPARE(a.Row(1).From, from);
        QCOMPARE(ps.prompt.Messages(), message.isEmpty() ? QStringList() : QStringList{message});
        if (!message.isEmpty()) QCOMPARE(ps.prompt.Records.last().Title, title);
        if (!from.isEmpty()) {
            // The clicked cell becomes the row's first byte; the two-byte row fills cell and cell
            // + 1.
            QCOMPARE(UsedBytes(a), Range(cell, cell + 1));
            QCOMPARE(a.CellColor[cell], 0x123456u);
            // CellRow holds the owning row number, starting at 1.
            QCOMPARE(a.CellRow[cell + 1], uint16_t(1));
        }
    }

    // Rows A (0..3) and B (4..7) mapped; row C (8 bytes) placed at 2 covers
    // bytes of both.
    void overlapAsksOnceAndReleasesEveryOverlappedRow_data() {
        QTest::addColumn<bool>("yes");
        QTest::newRow("No") << false;
        QTest::newRow("Yes") << true;
    }
    void overlapAsksOnceAndReleasesEveryOverlappedRow() {
        QFETCH(bool, yes);
        PromptScope ps;
        // MAC 1 and 2 have four-byte rows and MAC 3 an eight-byte row, so the rows are A, B and C
        // in that order.
        const auto cfg = Devices({4, 4, 8});
        // The last two arguments are MAC ID and connection type; type 1 is Polling, as the row
        // texts in showListsRules confirm.
        AddEntry(*cfg, AreaInput, 0, 4, 1, 1);
        AddEntry(*cfg, AreaInput, 4, 4, 2, 1);
        MemoryMapArea a(AreaInput);
        Open(a, *cfg);
        QCOMPARE(a.Row(1).From, QString("30001"));
        QCOMPARE(a.Row(2).From, QString("30005"));
        const auto cellsBefore = a.CellUsed;
        const auto coloursBefore = a.CellColor;
        QList<int> redrawn;
        // Records every cell the area reports redrawn, to check which bytes were repainted.
        a.CellChanged = [&](int n) { redrawn << n; };

        a.SelectedRow = 3;
        a.BrushColor = 0x00AA00;
        ps.prompt.AnswerMessage(yes ? MsgResult::Yes : MsgResult::No);
        // Placing row C at offset 2 covers 2 to 9, i.e. bytes 2 and 3 of A and 4 to 7 of B; the
        // return value says whether the placement was made.
        QCOMPARE(a.UpdateGridAndMemoryVal(2), yes);
        // Only one Yes/No question is asked, even though two rows are hit.
        QCOMPARE(ps.prompt.Messages(), QStringList{"Really want to replace the old data?"});
        QCOMPARE(ps.prompt.Records.first().Buttons, MsgButtons::YesNo);
        // On No, cells, colours and rows are unchanged and no cell is redrawn.
        if (!yes) {
            QCOMPARE(a.CellUsed, cellsBefore);
            QCOMPARE(a.CellColor, coloursBefore);
            QCOMPARE(a.Row(1).From, QString("30001"));
            QCOMPARE(a.Row(2).To, QString("30008"));
            QVERIFY(a.Row(3).From.isEmpty());
            QVERIFY(redrawn.isEmpty());
            return;
        }
        // On Yes each overlapped row is released in full, not just its overlapped bytes.
        QVERIFY(a.Row(1).From.isEmpty() && a.Row(1).To.isEmpty());
        QVERIFY(a.Row(2).From.isEmpty() && a.Row(2).To.isEmpty());
        QCOMPARE(a.Row(3).From, QString("30003"));
        QCOMPARE(a.Row(3).To, QString("30010"));
        QCOMPARE(UsedBytes(a), Range(2, 9));
        // Bytes 0 and 1 were A's but lie outside C, so they are redrawn as freed.
        QVERIFY(redrawn.contains(0) && redrawn.contains(1)); // freed bytes drawn empty
        QVERIFY(Consistent(a));
        MemCmdList list;
        // After the release only row C is mapped, so the list holds one entry, at offset 2.
        QVERIFY(a.BuildList(list));
        QCOMPARE(list.Count, 1);
        QCOMPARE(list.Entries[0].StartOffset, 2);
    }

    void remappingFreesTheOldBytes() {
        PromptScope ps;
        const auto cfg = Devices({4});
        AddEntry(*cfg, AreaInput, 0, 4, 1, 1);
        MemoryMapArea a(AreaInput);
        Open(a, *cfg);
        QList<int> redrawn;
        a.CellChanged = [&](int n) { redrawn << n; };
        a.SelectedRow = 1;
        // Moving the row from 0..3 to the free range 100..103 asks nothing, since no other row is
        // hit.
        QVERIFY(a.UpdateGridAndMemoryVal(100));
        QVERIFY(ps.prompt.Records.isEmpty());
        QCOMPARE(UsedBytes(a), Range(100, 103));
        QCOMPARE(a.Row(1).From, QString("30101"));
        for (int n : Range(0, 3))
            QVERIFY(redrawn.contains(n));
        // Eight redraws: the four freed cells and the four newly painted ones.
        QCOMPARE(redrawn.size(), 8);
    }

    void emptyAnswerReleases_data() {
        QTest::addColumn<bool>("mapped");
        QTest::newRow("mapped row") << true;
        QTest::newRow("unmapped row") << false;
    }
    void emptyAnswerReleases() {
        QFETCH(bool, mapped);
        PromptScope ps;
        const auto cfg = Devices({4, 2});
        // The second device's row at 20..21 must survive the release of row 1.
        AddEntry(*cfg, AreaInput, 20, 2, 2, 1);
        if (mapped) AddEntry(*cfg, AreaInput, 10, 4, 1, 1);
        MemoryMapArea a(AreaInput);
        Open(a, *cfg);
        int rowsChanged = 0;
        a.RowChanged = [&](int) { ++rowsChanged; };
        a.SelectedRow = 1;
        ps.prompt.AnswerInput("");
        a.AssignByAddress();
        QVERIFY(a.Row(1).From.isEmpty() && a.Row(1).To.isEmpty());
        QCOMPARE(UsedBytes(a), Range(20, 21)); // the other row keeps its bytes
        // RowChanged fires only when a mapping was actually released; an empty answer on an
        // unmapped row changes nothing.
        QCOMPARE(rowsChanged, mapped ? 1 : 0);
        QVERIFY(ps.prompt.Messages().isEmpty());
    }

    void cancelKeepsTheMapping() {
        PromptScope ps;
        const auto cfg = Devices({4});
        AddEntry(*cfg, AreaInput, 10, 4, 1, 1);
        MemoryMapArea a(AreaInput);
        Open(a, *cfg);
        a.SelectedRow = 1;
        ps.prompt.AnswerInput(std::nullopt);
        a.AssignByAddress();
        QCOMPARE(a.Row(1).From, QString("30011"));
        QCOMPARE(UsedBytes(a), Range(10, 13));
    }

    void showListsRules() {
        auto cfg = std::make_unique<ProjectConfig>();
        // 3: Polling and COS of the same size, listed COS first.
        AddDevice(*cfg, 3, "Twins", {{ConnPolling, 4, 0}, {ConnCos, 4, 0}});
        // Type 3 is COS; the COS entry is listed before the Polling one, yet rows follow the
        // device's connection order.
        AddEntry(*cfg, AreaInput, 40, 4, 3, 3);
        AddEntry(*cfg, AreaInput, 0, 4, 3, 1);
        // 5: map invalid; its entry is ignored.
        AddDevice(*cfg, 5, "Stale", {{ConnPolling, 2, 2}});
        // A device marked MapInvalid gets rows, but its entries are neither shown nor listed as
        // unshown.
        cfg->Devices[5].MapInvalid = true;
        AddEntry(*cfg, AreaInput, 50, 2, 5, 1);
        AddEntry(*cfg, AreaOutput, 50, 2, 5, 1);
        // 7: entry of another length, and one past the area's end.
        AddDevice(*cfg, 7, "Wrong", {{ConnPolling, 6, 0}, {ConnBitStrobe, 8, 0}});
        // Entry of 5 bytes for a 6-byte Polling connection: a length mismatch.
        AddEntry(*cfg, AreaInput, 60, 5, 7, 1);
        // 508 + 8 = 516 bytes, past the 512-byte area; type 2 is the eight-byte connection.
        AddEntry(*cfg, AreaInput, 508, 8, 7, 2);
        // 9: output only; an entry that overlaps device 3's bytes.
        AddDevice(*cfg, 9, "Out", {{ConnCyclic, 0, 3}});
        AddEntry(*cfg, AreaOutput, 100, 3, 9, 4);
        // Device 9 has no input data, so this entry is reported as lacking a connection rather
        // than as an overlap.
        AddEntry(*cfg, AreaInput, 2, 3, 9, 4);

        MemoryMapArea in(AreaInput), out(AreaOutput);
        Open(in, *cfg);
        Open(out, *cfg);
        // Input rows: two for device 3, one for 5, two for 7; device 9 has only output, so it gets
        // an output row and no input row.
        QCOMPARE(in.RowCount(), 5);
        QCOMPARE(out.RowCount(), 2);
        // Each twin keeps its own bytes.
        QCOMPARE(in.Row(1).Comm, QString("Polling"));
        QCOMPARE(in.Row(1).From, QString("30001"));
        QCOMPARE(in.Row(2).Comm, QString("COS"));
        QCOMPARE(in.Row(2).From, QString("30041"));
        QCOMPARE(in.Row(2).To, QString("30044"));
        QVERIFY(in.Row(3).From.isEmpty());  // MapInvalid
        QVERIFY(in.Row(4).From.isEmpty());  // no entry of length 6
        QVERIFY(in.Row(5).From.isEmpty());  // past the end
        QVERIFY(out.Row(1).From.isEmpty()); // MapInvalid
        QCOMPARE(out.Row(2).From, QString("40101"));
        QCOMPARE(out.Row(2).To, QString("40103"));
        QVERIFY(Consistent(in));
        // Cells of a mapped row take that row's colour.
        QCOMPARE(in.CellColor[0], in.Row(1).Color);

        // Rows: MAC ID and device only on a device's first row.
        QCOMPARE(in.Row(1).MacIdText, QString("3"));
        QCOMPARE(in.Row(1).DeviceText, QString("Twins"));
        QVERIFY(in.Row(2).MacIdText.isEmpty() && in.Row(2).DeviceText.isEmpty());
        QCOMPARE(in.Row(1).Desc, QString("Input"));
        QCOMPARE(in.Row(1).IType, QString("IB"));
        QCOMPARE(out.Row(2).Desc, QString("Output"));
        QCOMPARE(out.Row(2).IType, QString("OB"));
        QCOMPARE(out.Row(2).ILen, QString("3"));
        QCOMPARE(in.OwnerText(0), QString("MAC ID 3, Twins, Polling"));
        QCOMPARE(in.OwnerText(40), QString("MAC ID 3, Twins, COS"));
        // Offset 4 lies between the two twins' ranges, so it has no owner text.
        QVERIFY(in.OwnerText(4).isEmpty());

        // What no row shows is listed, bar the entries of the invalid map.
        QCOMPARE(Reasons(in),
                 (QList<QPair<int, Why>>{
                     {3, Why::LengthMismatch}, {4, Why::OutsideArea}, {5, Why::NoConnection}}));
        QVERIFY(out.Unshown.isEmpty());
        // UnshownText shows the MAC ID, the device name in brackets, the connection, the address
        // span and the reason.
        QCOMPARE(in.UnshownText(in.Unshown[0], *cfg),
                 QString("MAC ID 7 (Wrong), Polling, 30061 to 30065: the connection has 6 bytes"));
        QCOMPARE(in.UnshownText(in.Unshown[2], *cfg),
                 QString("MAC ID 9 (Out), Cyclic, 30003 to 30005: the connection has no input "
                         "data"));
    }

    // Every entry a row cannot show is named with its reason, whatever its
    // numbers: a start near the 32-bit limit is outside the area, not a
    // wrapped sum.
    void unshownEntries() {
        auto cfg = std::make_unique<ProjectConfig>();
        AddDevice(*cfg, 1, "Scale", {{ConnPolling, 4, 0}, {ConnCos, 2, 0}});
        AddDevice(*cfg, 2, "Valve", {{ConnPolling, 4, 0}});
        AddEntry(*cfg, AreaInput, 0, 4, 1, 1);                       // 0 shown
        AddEntry(*cfg, AreaInput, 2, 4, 2, 1);                       // 1 over device 1's bytes
        AddEntry(*cfg, AreaInput, 20, 0, 1, 3);                      // 2 length 0
        AddEntry(*cfg, AreaInput, 100, 4, 1, 1);                     // 3 Polling again
        AddEntry(*cfg, AreaInput, 200, 2, 40, 1);                    // 4 no such device
        AddEntry(*cfg, AreaInput, 300, 2, 70, 1);                    // 5 not even a MAC ID
        // INT32_MAX - 1 is 2147483646; plus 30001 gives 2147513647, printed unwrapped, so the
        // arithmetic is done wider than 32 bits.
        AddEntry(*cfg, AreaInput, INT32_MAX - 1, 2, 1, 3);           // 6 would wrap
        // 65535 + 30001 = 95536, far past 30512.
        AddEntry(*cfg, AreaInput, 65535, 4, 2, 1);                   // 7 the largest a file holds
        // Written directly because the last field, direction 1, marks an output entry, which
        // AddEntry would not produce here; the count is raised by hand.
        cfg->InputMemCmds[cfg->InputMemCmdCount] = {40, 2, 1, 3, 1}; // 8 output direction
        ++cfg->InputMemCmdCount;
        AddEntry(*cfg, AreaInput, 50, 2, 1, 9); // 9 no such connection

        MemoryMapArea in(AreaInput);
        Open(in, *cfg);
        QCOMPARE(in.Row(1).From, QString("30001"));
        QVERIFY(in.Row(2).From.isEmpty() && in.Row(3).From.isEmpty());
        QVERIFY(Consistent(in));
        QCOMPARE(Reasons(in), (QList<QPair<int, Why>>{{1, Why::Overlap},
                                                      {2, Why::Empty},
                                                      {3, Why::SecondEntry},
                                                      {4, Why::NoDevice},
                                                      {5, Why::NoDevice},
                                                      {6, Why::OutsideArea},
                                                      {7, Why::OutsideArea},
                                                      {8, Why::WrongDirection},
                                                      {9, Why::NoConnection}}));
        QStringList texts;
        for (const UnshownEntry &u : in.Unshown)
            texts << in.UnshownText(u, *cfg);
        QCOMPARE(texts, (QStringList{
                            "MAC ID 2 (Valve), Polling, 30003 to 30006: overlaps an earlier entry",
                            "MAC ID 1 (Scale), COS, at 30021: length 0",
                            "MAC ID 1 (Scale), Polling, 30101 to 30104: a second entry for this "
                            "connection",
                            "MAC ID 40, Polling, 30201 to 30202: no device has this MAC ID",
                            "MAC ID 70, Polling, 30301 to 30302: no device has this MAC ID",
                            "MAC ID 1 (Scale), COS, 2147513647 to 2147513648: outside the area",
                            "MAC ID 2 (Valve), Polling, 95536 to 95539: outside the area",
                            "MAC ID 1 (Scale), COS, 30041 to 30042: marked as an entry of the "
                            "other area",
                            "MAC ID 1 (Scale), connection 9, 30051 to 30052: the connection has "
                            "no input data"}));
        // Indices here count within Unshown: 0 is the overlapping entry, which can be kept; empty,
        // unknown-MAC, outside and unknown-connection entries cannot.
        QCOMPARE(in.Unshown[0].Sendable(), true);
        QCOMPARE(in.Unshown[1].Sendable(), false); // length 0
        QCOMPARE(in.Unshown[4].Sendable(), false); // MAC ID 70
        QCOMPARE(in.Unshown[5].Sendable(), false); // outside
        QCOMPARE(in.Unshown[8].Sendable(), false); // connection 9
    }

    // Keeping the unshown entries: an area left as it opened is not sent;
    // a changed one, or one holding an invalid map's entry, sends its rows,
    // then the entries, if the gateway can take them back and a list holds
    // them all.
    void keepingUnshownEntries_data() {
        QTest::addColumn<bool>("edit");
        QTest::addColumn<bool>("empty");    // a length-0 entry among the unshown
        QTest::addColumn<bool>("stale");    // an entry of a device whose map is invalid
        QTest::addColumn<int>("extraRows"); // rows beyond the first, all mapped
        QTest::addColumn<int>("plan");
        QTest::addColumn<int>("count");
        using P = MemoryMapArea::KeepPlan;
        // Left unchanged, the area is skipped; the list still holds the one shown row.
        QTest::newRow("unchanged") << false << true << false << 0 << int(P::Skip) << 1;
        // The invalid map's entry forces sending: the shown row plus the two kept entries, without
        // the invalid map's entry itself.
        QTest::newRow("unchanged, invalid map held")
            << false << false << true << 0 << int(P::Send) << 3;
        // Mapping Valve's row adds a second row entry, so two rows plus two kept entries make 4.
        QTest::newRow("changed") << true << false << false << 0 << int(P::Send) << 4;
        // A length-0 entry cannot be kept, so the plan is CannotSend and only the two rows are in
        // the list.
        QTest::newRow("changed with length 0")
            << true << true << false << 0 << int(P::CannotSend) << 2;
        // 2 + 96 rows plus 2 kept entries reach exactly 100, the most a list holds; 97 extra rows
        // make 101.
        QTest::newRow("changed, 100 in all") << true << false << false << 96 << int(P::Send) << 100;
        QTest::newRow("changed, 101 in all")
            << true << false << false << 97 << int(P::TooMany) << 0;
    }
    void keepingUnshownEntries() {
        QFETCH(bool, edit);
        QFETCH(bool, empty);
        QFETCH(bool, stale);
        QFETCH(int, extraRows);
        QFETCH(int, plan);
        QFETCH(int, count);
        PromptScope ps;
        auto cfg = std::make_unique<ProjectConfig>();
        AddDevice(*cfg, 1, "Scale", {{ConnPolling, 4, 0}});
        AddDevice(*cfg, 2, "Valve", {{ConnPolling, 1, 0}});
        for (int i = 0; i < extraRows; ++i)
            AddDevice(*cfg, 3 + i % 60, "More", {{i / 60, 1, 0}});
        AddEntry(*cfg, AreaInput, 0, 4, 1, 1);
        // Offset 2 lies inside Scale's 0..3, so Valve's first entry is unshown as an overlap.
        AddEntry(*cfg, AreaInput, 2, 1, 2, 1); // overlaps: unshown
        if (empty)
            AddEntry(*cfg, AreaInput, 20, 0, 2, 3);
        else
            AddEntry(*cfg, AreaInput, 30, 1, 2, 1); // a second one: unshown
        if (stale) {
            AddDevice(*cfg, 63, "Moved", {{ConnPolling, 1, 0}});
            cfg->Devices[63].MapInvalid = true;
            AddEntry(*cfg, AreaInput, 200, 1, 63, 1);
        }
        MemoryMapArea in(AreaInput);
        Open(in, *cfg);
        QCOMPARE(in.Unshown.size(), 2);
        if (edit) {
            in.SelectedRow = 2;
            // Row 2 is Valve's Polling row, mapped to offset 10, which marks the area as changed.
            QVERIFY(in.UpdateGridAndMemoryVal(10));
        }
        for (int r = 3; r <= 2 + extraRows; ++r) {
            in.SelectedRow = int16_t(r);
            // Each extra row gets its own free byte from offset 103 upward.
            QVERIFY(in.UpdateGridAndMemoryVal(100 + r));
        }
        MemCmdList list;
        // The returned plan is compared as an int against the row's expected KeepPlan.
        QCOMPARE(int(in.BuildListKeeping(list)), plan);
        if (plan == int(MemoryMapArea::KeepPlan::TooMany)) return;
        QCOMPARE(list.Count, count);
        if (plan != int(MemoryMapArea::KeepPlan::Send)) return;
        // The rows first, in table order; then the kept entries as they were.
        QCOMPARE(list.Entries[0].StartOffset, 0);
        if (edit) QCOMPARE(list.Entries[1].StartOffset, 10);
        // Kept entries come after the rows, in their original order: offset 2 then 30.
        QCOMPARE(list.Entries[count - 2].StartOffset, 2);
        QCOMPARE(list.Entries[count - 1].StartOffset, 30);
        // Remapped is indexed by MAC ID and marks MAC 2 only when its row was mapped anew; the
        // invalid map's MAC 63 is not marked.
        QCOMPARE(list.Remapped[2], edit);
        QVERIFY(!list.Remapped[63]);
    }

    void rebuildAndCommit() {
        PromptScope ps;
        auto cfg = std::make_unique<ProjectConfig>();
        AddDevice(*cfg, 5, "Scale", {{ConnPolling, 8, 0}, {ConnCyclic, 2, 0}});
        AddDevice(*cfg, 6, "Drive", {{ConnBitStrobe, 1, 0}});
        // Both devices start with invalid maps, so Open shows no mapping.
        cfg->Devices[5].MapInvalid = true;
        cfg->Devices[6].MapInvalid = true;
        MemoryMapArea a(AreaInput);
        Open(a, *cfg);
        // Only the device's second row is mapped.
        a.SelectedRow = 2;
        // Row 2 is Scale's Cyclic connection: 2 bytes at offset 10.
        QVERIFY(a.UpdateGridAndMemoryVal(10));
        MemCmdList list;
        QVERIFY(a.BuildList(list));
        QCOMPARE(list.Count, 1);
        const MemCmdEntry &e = list.Entries[0];
        QCOMPARE(e.MacId, uint8_t(5));
        // Cyclic is connection type 4; direction 0 is input.
        QCOMPARE(e.ConnType, uint8_t(4));
        QCOMPARE(e.StartOffset, 10);
        QCOMPARE(e.Length, 2);
        QCOMPARE(e.Direction, uint8_t(0));

        // A stale count of 7 must be replaced, not added to.
        cfg->InputMemCmdCount = 7;
        CommitList(AreaInput, list, *cfg);
        QCOMPARE(cfg->InputMemCmdCount, 1);
        QCOMPARE(cfg->InputMemCmds[0].MacId, uint8_t(5));
        // Committing clears MapInvalid only for devices with a mapped row; device 6 keeps its
        // flag.
        QVERIFY(!cfg->Devices[5].MapInvalid);
        QVERIFY(cfg->Devices[6].MapInvalid); // not mapped, not touched
        // Committing the input list leaves the output list empty.
        QCOMPARE(cfg->OutputMemCmdCount, 0);

        // Reopened, the row shows the same mapping.
        MemoryMapArea again(AreaInput);
        Open(again, *cfg);
        QCOMPARE(again.Row(2).From, QString("30011"));
        QCOMPARE(again.Row(2).To, QString("30012"));
    }

    // 64 devices with four connections: 256 rows, beyond a one-byte row
    // number, and more mappings than a list holds.
    void twoHundredFiftySixRows() {
        PromptScope ps;
        auto cfg = std::make_unique<ProjectConfig>();
        for (int mac = 0; mac < MaxDevices; ++mac)
            AddDevice(
                *cfg, mac, QString("D%1").arg(mac),
                {{ConnPolling, 2, 0}, {ConnBitStrobe, 2, 0}, {ConnCos, 2, 0}, {ConnCyclic, 2, 0}});
        MemoryMapArea a(AreaInput);
        Open(a, *cfg);
        // 64 devices times four connections gives 256 rows, beyond what a one-byte row number
        // holds.
        QCOMPARE(a.RowCount(), 256);
        a.SelectedRow = 256;
        QVERIFY(a.UpdateGridAndMemoryVal(510));
        // CellRow is 16-bit, so row 256 is stored whole.
        QCOMPARE(a.CellRow[511], uint16_t(256));
        QCOMPARE(a.OwnerText(510), QString("MAC ID 63, D63, Cyclic"));

        // One row is already mapped, so AutoMap places 99 more until 100 mapped rows reach
        // MaxMemCmds; the other 156 of the remaining 255 stay unplaced.
        const auto r = a.AutoMap();
        QCOMPARE(r.Placed, 99);
        QCOMPARE(r.Unplaced, 156);
        QVERIFY(r.LimitReached);
        QCOMPARE(a.MappedRowCount(), MaxMemCmds);
        QVERIFY(Consistent(a));
        MemCmdList list;
        QVERIFY(a.BuildList(list));
        QCOMPARE(list.Count, MaxMemCmds);
        // Entry 99 is the hand-mapped row 256, last in table order though mapped first, showing
        // the list follows row order.
        QCOMPARE(list.Entries[99].MacId, uint8_t(63)); // the last row, mapped first

        // One more mapped by hand: the list refuses, and writes no further.
        a.SelectedRow = 200;
        // Offset 300 is still free after the 99 two-byte rows, which fill 0 to 197.
        QVERIFY(a.UpdateGridAndMemoryVal(300));
        QCOMPARE(a.MappedRowCount(), MaxMemCmds + 1);
        // With 101 mapped rows BuildList fails and leaves the count at the limit, writing nothing
        // past it.
        QVERIFY(!a.BuildList(list));
        QCOMPARE(list.Count, MaxMemCmds);
    }

    void autoMapFillsTheLowestFreeRanges() {
        PromptScope ps;
        const auto cfg = Devices({4, 8, 2, 500, 3});
        // Row 1 keeps 2..5, leaving only 0..1 free below it.
        AddEntry(*cfg, AreaInput, 2, 4, 1, 1); // row 1 at 2..5 stays
        MemoryMapArea a(AreaInput);
        Open(a, *cfg);
        // Rows are placed in table order, each at the lowest free range that fits.
        const auto r = a.AutoMap();
        QCOMPARE(r.Placed, 3);
        QCOMPARE(r.Unplaced, 1);
        QVERIFY(!r.LimitReached);
        QVERIFY(ps.prompt.Records.isEmpty());
        QCOMPARE(a.Row(1).From, QString("30003"));
        // Bytes 0..1 are too small for 8, so row 2 takes 6..13.
        QCOMPARE(a.Row(2).From, QString("30007")); // 8 bytes do not fit before row 1
        // Row 3 fits the two free bytes 0..1.
        QCOMPARE(a.Row(3).From, QString("30001")); // 2 bytes do
        // Bytes 14..511 are only 498 free bytes, fewer than 500.
        QVERIFY(a.Row(4).From.isEmpty());          // 500 bytes fit nowhere
        // Row 5 takes the next free range, 14..16.
        QCOMPARE(a.Row(5).From, QString("30015"));
        QCOMPARE(a.CellColor[6], a.Row(2).Color);
        QVERIFY(Consistent(a));
    }

    void releaseAll() {
        const auto cfg = Devices({4, 4});
        AddEntry(*cfg, AreaInput, 0, 4, 1, 1);
        AddEntry(*cfg, AreaInput, 8, 4, 2, 1);
        MemoryMapArea a(AreaInput);
        Open(a, *cfg);
        a.SelectedRow = 2;
        QList<int> rows;
        a.RowChanged = [&](int r) { rows << r; };
        // ReleaseAll clears the selection, every mapped row and every cell, and reports each
        // released row through RowChanged.
        a.ReleaseAll();
        QCOMPARE(a.SelectedRow, int16_t(0));
        QVERIFY(UsedBytes(a).isEmpty());
        QVERIFY(!a.Row(1).Mapped() && !a.Row(2).Mapped());
        QVERIFY(rows.contains(1) && rows.contains(2));
        QVERIFY(std::all_of(a.CellRow.begin(), a.CellRow.end(), [](uint16_t r) { return !r; }));
    }

    void rowColours() {
        // A fixed seed makes the colour sequence repeatable.
        RowColourSource colours(12345);
        uint32_t previous = colours.Next();
        for (int i = 0; i < 20000; ++i) {
            const uint32_t c = colours.Next();
            // Each colour is a non-zero 24-bit value, never near white, and distinct from the one
            // just before.
            QVERIFY(c <= 0xFFFFFF && c != 0);
            QVERIFY2(!RowColourSource::NearWhite(c), qPrintable(QString::number(c, 16)));
            QVERIFY(RowColourSource::Distinct(c, previous));
            previous = c;
        }
        QVERIFY(RowColourSource::NearWhite(0xFFFFFF));
        // A colour close to white on every channel counts as near white.
        QVERIFY(RowColourSource::NearWhite(0xF0F0E0));
        QVERIFY(!RowColourSource::NearWhite(0xFF0000));
        // Channels differing by 5 each (0x10 to 0x15, 0x20 to 0x25, 0x30 to 0x35) are too close to
        // count as distinct.
        QVERIFY(!RowColourSource::Distinct(0x102030, 0x152535));
    }
};

// QTEST_MAIN supplies main, running every private slot; the .moc include is needed because the
// Q_OBJECT class is declared in this .cpp.
QTEST_MAIN(TestMemoryMap)
#include "tst_memorymap.moc"
