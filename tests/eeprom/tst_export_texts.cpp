// What the user is told after an export that did not finish: which blocks of
// the EEPROM hold the image, which one is partly written and to which byte,
// and which keep their old contents.

#include "eeprom/EepromTransfer.h"

#include <QtTest>

// Registering both types lets QTest keep them in data columns and lets QFETCH read them back;
// addColumn and QFETCH need this for any custom type.
Q_DECLARE_METATYPE(TransferResult)
Q_DECLARE_METATYPE(ExportState::Stage)

class TestExportTexts : public QObject {
    Q_OBJECT
private slots:
    // Each row gives the result, the stage reached, the counters stored in ExportState, the doubt
    // flag, and the full text expected back; an empty text means the user is shown no message at
    // all.
    void failureText_data() {
        QTest::addColumn<TransferResult>("result");
        QTest::addColumn<ExportState::Stage>("stage");
        QTest::addColumn<int>("blocks");
        QTest::addColumn<int>("bytes");
        QTest::addColumn<bool>("doubt");
        QTest::addColumn<QString>("text");
        using S = ExportState::Stage;
        const auto T = TransferResult::Timeout;
        const auto A = TransferResult::Aborted;
        const QString partly = "The EEPROM is now partly written: ";
        // Every timeout text that reports a partly written EEPROM starts with the result name and
        // a blank line; stopped exports start with "The export was stopped." instead.
        const QString timeout = "Timeout\n\n" + partly;

        // Until a byte may have reached the EEPROM (stage Starting, or Writing with zero blocks,
        // zero bytes and no doubt), a timeout gives only the result name, and a stop gives an
        // empty text because nothing changed.
        QTest::newRow("handshake") << T << S::Starting << 0 << 0 << false << "Timeout";
        QTest::newRow("stopped in the handshake") << A << S::Starting << 0 << 0 << false << "";
        QTest::newRow("nothing stored yet") << T << S::Writing << 0 << 0 << false << "Timeout";
        QTest::newRow("stopped, nothing stored") << A << S::Writing << 0 << 0 << false << "";
        QTest::newRow("four blocks whole")
            << T << S::Writing << 4 << 0 << false
            << timeout + "blocks 0 to 9 of 16 were written. Blocks 10 to 28 keep their old "
                         "contents.";
        QTest::newRow("stopped inside block 9")
            << A << S::Writing << 3 << 100 << false
            << "The export was stopped.\n\n" + partly +
                   "blocks 0 to 8 of 16 were written. Block 9 is partly written: bytes 0 to 99 "
                   "were written, bytes 100 to 255 keep their old contents. Blocks 10 to 28 keep "
                   "their old contents.";
        // With the doubt flag set, the partial block gains a middle clause for the one byte whose
        // write went unanswered, between the written range and the range that keeps its old
        // contents.
        QTest::newRow("a byte unanswered")
            << T << S::Writing << 2 << 98 << true
            << timeout + "blocks 0 to 1 of 16 were written. Block 8 is partly written: bytes 0 "
                         "to 97 were written, byte 98 may have been, bytes 99 to 255 keep their "
                         "old contents. Blocks 9 to 28 keep their old contents.";
        // Doubt with zero bytes turns "is partly written" into "may be partly written", since not
        // even the first byte is known to have landed.
        QTest::newRow("first byte unanswered")
            << T << S::Writing << 0 << 0 << true
            << timeout + "none of the 16 blocks was written whole. Block 0 may be partly "
                         "written: byte 0 may have been written, bytes 1 to 255 keep their old "
                         "contents. Blocks 1 to 28 keep their old contents.";
        QTest::newRow("one byte")
            << T << S::Writing << 0 << 1 << false
            << timeout + "none of the 16 blocks was written whole. Block 0 is partly written: "
                         "byte 0 was written, bytes 1 to 255 keep their old contents. Blocks 1 "
                         "to 28 keep their old contents.";
        QTest::newRow("last byte of a block unanswered")
            << T << S::Writing << 1 << 255 << true
            << timeout + "block 0 of 16 was written. Block 1 is partly written: bytes 0 to 254 "
                         "were written, byte 255 may have been. Blocks 8 to 28 keep their old "
                         "contents.";
        QTest::newRow("last block all but its last byte")
            << T << S::Writing << 15 << 255 << false
            << timeout + "blocks 0 to 25 of 16 were written. Block 28 is partly written: bytes "
                         "0 to 254 were written, byte 255 keeps its old contents.";
        QTest::newRow("last block untouched")
            << T << S::Writing << 15 << 0 << false
            << timeout + "blocks 0 to 25 of 16 were written. Block 28 keeps its old contents.";
        // Once the stage is past writing, the block counters no longer shape the text; the stage
        // and the result choose the sentence, and a timeout appends the result name.
        QTest::newRow("read-back fails")
            << T << S::Verifying << 16 << 0 << false
            << "The image was written; reading it back failed at block 9: Timeout";
        QTest::newRow("read-back stopped")
            << A << S::Verifying << 16 << 0 << false
            << "The image was written; reading it back was stopped at block 9.";
        QTest::newRow("quit unanswered") << T << S::Leaving << 16 << 0 << false
                                         << "The image was written; leaving the EEPROM mode "
                                            "failed: Timeout";
    }
    // Only the fields set below are taken from the row; everything else in ExportState keeps the
    // value its default construction gives it.
    void failureText() {
        QFETCH(TransferResult, result);
        QFETCH(ExportState::Stage, stage);
        QFETCH(int, blocks);
        QFETCH(int, bytes);
        QFETCH(bool, doubt);
        QFETCH(QString, text);
        ExportState s;
        s.At = stage;
        s.BlocksWritten = blocks;
        s.BytesWritten = bytes;
        s.ByteInDoubt = doubt;
        // VerifyBlock is set only for the read-back rows, and those expected texts name block 9.
        if (stage == ExportState::Stage::Verifying) s.VerifyBlock = 9;
        // The whole string is compared, so any change to wording, punctuation or the blank lines
        // in ExportFailureText breaks these rows.
        QCOMPARE(ExportFailureText(result, s), text);
    }
};

// The text function needs no widgets, so a core application without a GUI is enough.
QTEST_GUILESS_MAIN(TestExportTexts)
#include "tst_export_texts.moc"
