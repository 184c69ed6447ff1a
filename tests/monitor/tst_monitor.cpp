// The I/O data monitor: display modes, the output editor's key and mouse
// rules, and reading and writing the data areas against the simulator.
// Loopback 127.0.0.150-159.

#include "OnlineBench.h"
#include "link/LinkState.h"
#include "modules/ParaDef.h"
#include "ui/monitor/frmSetAndGetMBVal.h"

#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QRadioButton>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QStyleOptionViewItem>
#include <QTableView>
#include <QtTest>

using gxsim::GatewayState;

namespace {

// Opens the monitor through the main window and makes it the active window. Returns null if the
// child is not a frmSetAndGetMBVal or never becomes active, so every caller checks the pointer.
frmSetAndGetMBVal *OpenMonitor(frmNETGW_DNM &main) {
    main.ShowChildWindow("frmSetAndGetMBVal");
    auto *m = qobject_cast<frmSetAndGetMBVal *>(main.ChildWindow("frmSetAndGetMBVal"));
    if (!m) return nullptr;
    m->activateWindow();
    if (!QTest::qWaitForWindowActive(m)) return nullptr;
    return m;
}

// Matches the frame Set Data sends: 525 bytes, 13 header bytes followed by all 512 output bytes,
// with 16 at byte 7 and zeros at bytes 8 and 9.
bool IsOutputWrite(const QByteArray &f) {
    return f.size() == 525 && quint8(f[7]) == 16 && f[8] == 0 && f[9] == 0;
}

// Matches the 12-byte read request: 4 at byte 7, zeros at bytes 8 and 9, and 1 at byte 10.
bool IsInputRead(const QByteArray &f) {
    return f.size() == 12 && f[7] == 4 && f[8] == 0 && f[9] == 0 && f[10] == 1;
}

int Count(const QList<QByteArray> &frames, bool (*pred)(const QByteArray &)) {
    return int(std::count_if(frames.begin(), frames.end(), pred));
}

} // namespace

class TestMonitor : public QObject {
    Q_OBJECT

    // A window of its own for the rules that need no gateway.
    struct Offline {
        // Shows the main window before opening the monitor. If opening fails, m stays null and
        // each test stops at its QVERIFY.
        Offline() {
            main.show();
            m = OpenMonitor(main);
        }
        // Declared before the window, so it is built first and destroyed last. Tests read the
        // beeps and messages it collected through ps.prompt.
        PromptScope ps;
        frmNETGW_DNM main;
        frmSetAndGetMBVal *m = nullptr;
    };

    // Clicks output cell k, as the user does.
    static void ClickCell(frmSetAndGetMBVal *m, int k) {
        // Cell k sits at row k / 32, column k % 32; for example, 37 is row 1, column 5.
        QTableView *t = m->MSFlex_MBOutput;
        QTest::mouseClick(t->viewport(), Qt::LeftButton, {},
                          t->visualRect(m->OutputTable().index(k / 32, k % 32)).center());
    }

private slots:
    void init() {
        // Runs before each test. The monitor opens showing the last output image, so both images
        // are zeroed here to keep one test's bytes out of the next.
        ResetAll();
        std::fill(std::begin(Link.OutputImage), std::end(Link.OutputImage), uint8_t(0));
        std::fill(std::begin(Link.InputImage), std::end(Link.InputImage), uint8_t(0));
    }

    void byteTexts_data() {
        QTest::addColumn<int>("value");
        QTest::addColumn<QString>("hex");
        QTest::addColumn<QString>("dec");
        // Hexadecimal texts are upper case and carry no leading zero: 0x0A shows as "A", not "0A".
        QTest::newRow("zero") << 0 << "0"
                              << "0";
        QTest::newRow("ten") << 0x0A << "A"
                             << "10";
        QTest::newRow("127") << 0x7F << "7F"
                             << "127";
        QTest::newRow("255") << 0xFF << "FF"
                             << "255";
    }
    void byteTexts() {
        QFETCH(int, value);
        QFETCH(QString, hex);
        QFETCH(QString, dec);
        QCOMPARE(ByteText(uint8_t(value), ByteDisplay::Hex), hex);
        QCOMPARE(ByteText(uint8_t(value), ByteDisplay::Dec), dec);
    }

    void opensWithTheLastOutputValues() {
        Link.OutputImage[0] = 0x7F;
        Link.OutputImage[511] = 0x0A;
        Offline o;
        QVERIFY(o.m);
        frmSetAndGetMBVal *m = o.m;
        QCOMPARE(m->windowTitle(), QString("Set / Get IO Memory Data"));
        // The output table is filled from Link.OutputImage when it opens; the input table stays
        // empty until the first read.
        QCOMPARE(m->OutputTable().Text(0), QString("7F"));
        QCOMPARE(m->OutputTable().Text(511), QString("A"));
        QCOMPARE(m->OutputTable().Text(1), QString("0"));
        QCOMPARE(m->InputTable().Text(0), QString()); // empty until the first read
        // Column headers are plain numbers and row headers use two digits, so row 5 shows as "05".
        QCOMPARE(m->OutputTable().headerData(31, Qt::Horizontal, Qt::DisplayRole).toString(),
                 QString("31"));
        QCOMPARE(m->OutputTable().headerData(5, Qt::Vertical, Qt::DisplayRole).toString(),
                 QString("05"));
        QVERIFY(!m->BtnStop->isEnabled());
        QVERIFY(m->Opt_MBOutput[0]->isChecked() && m->Opt_MBInput[0]->isChecked());
        QVERIFY(m->txtEdit->isHidden());
        // The editor takes two characters in hexadecimal mode; decimal mode raises this to 3.
        QCOMPARE(m->txtEdit->maxLength(), 2);
    }

    void displayModeRewrites() {
        Link.OutputImage[3] = 0xFF;
        Offline o;
        QVERIFY(o.m);
        ByteTable &t = o.m->OutputTable();
        QSignalSpy changed(&t, &QAbstractItemModel::dataChanged);
        t.ResetCellWrites();
        o.m->Opt_MBOutput[1]->click();
        // Switching the mode rewrites all 512 cells but sends one dataChanged, so the view
        // repaints once.
        QCOMPARE(t.CellWrites(), 512);
        QCOMPARE(changed.count(), 1); // one repaint for the whole table
        QCOMPARE(t.Text(3), QString("255"));
        QCOMPARE(o.m->txtEdit->maxLength(), 3);
        t.ResetCellWrites();
        // Choosing the mode that is already shown, by a click or by calling the handler directly,
        // writes no cell.
        o.m->Opt_MBOutput[1]->click();
        o.m->Opt_MBOutput_Click(1);
        QCOMPARE(t.CellWrites(), 0);
        o.m->Opt_MBOutput[0]->click();
        QCOMPARE(t.CellWrites(), 512);
        QCOMPARE(t.Text(3), QString("FF"));
    }

    // The editor's rules: each case clicks a cell (which zeroes it and
    // opens the editor), then types keys into the editor ("box:") or on the
    // table ("table:").
    void editorRules_data() {
        // Rows where click is false put the focus and the current cell on the table without
        // clicking, so the first keys go to the table.
        QTest::addColumn<bool>("decimal");
        QTest::addColumn<int>("initial"); // the byte before the click
        QTest::addColumn<bool>("click");
        QTest::addColumn<QString>("keys"); // "box:..." or "table:..."; \b is Backspace
        QTest::addColumn<QString>("cell");
        QTest::addColumn<QString>("box");
        QTest::addColumn<int>("stored");
        QTest::addColumn<int>("beeps");
        // A click zeroes the cell and the stored byte at once, before any key is typed.
        QTest::newRow("click on 7F stores 0") << false << 0x7F << true << ""
                                              << "0"
                                              << "" << 0 << 0;
        QTest::newRow("hex 7F") << false << 0 << true << "box:7f"
                                << "7F"
                                << "7F" << 0x7F << 0;
        QTest::newRow("hex third digit refused") << false << 0 << true << "box:7F1"
                                                 << "7F"
                                                 << "7F" << 0x7F << 1;
        // The box keeps the typed "05", while the cell shows the stored value 5 without a leading
        // zero.
        QTest::newRow("hex leading zero") << false << 0 << true << "box:05"
                                          << "5"
                                          << "05" << 5 << 0;
        // Decimal input above 255 is stored and shown in the cell as 255, while the box keeps the
        // typed digits.
        QTest::newRow("dec 9 9 9") << true << 0 << true << "box:999"
                                   << "255"
                                   << "999" << 255 << 0;
        QTest::newRow("dec fourth digit refused") << true << 0 << true << "box:1234"
                                                  << "123"
                                                  << "123" << 123 << 1;
        QTest::newRow("dec letter refused") << true << 0 << true << "box:1a"
                                            << "1"
                                            << "1" << 1 << 1;
        QTest::newRow("other key") << false << 0 << true << "box:4g"
                                   << "4"
                                   << "4" << 4 << 1;
        QTest::newRow("box backspace") << false << 0 << true << "box:7f\b"
                                       << "7"
                                       << "7" << 7 << 0;
        // Backspace takes the last digit off the cell's "255", storing 25, while the box drops one
        // of its typed digits to "99".
        QTest::newRow("dec backspace after 999") << true << 0 << true << "box:999\b"
                                                 << "25"
                                                 << "99" << 25 << 0;
        // Escape puts the box's value into the cell and the store.
        QTest::newRow("escape copies the box") << true << 0 << true << "box:77\x1b"
                                               << "77"
                                               << "77" << 77 << 0;
        // On the table, a key on a cell shorter than the editor's limit opens the editor with that
        // character.
        QTest::newRow("table: key on a short cell") << false << 0 << false << "table:c"
                                                    << "C"
                                                    << "C" << 12 << 0;
        // A cell already at two hexadecimal digits refuses another key from the table with a beep,
        // and the editor stays closed.
        QTest::newRow("table: full cell refused") << false << 0x7F << false << "table:1"
                                                  << "7F"
                                                  << "" << 0x7F << 1;
        QTest::newRow("table: backspace on a full cell") << false << 0x7F << false << "table:\b"
                                                         << "7"
                                                         << "7" << 7 << 0;
        // Backspace on a one-digit cell leaves "0" rather than an empty cell.
        QTest::newRow("table: backspace on a short cell") << false << 0x07 << false << "table:\b"
                                                          << "0"
                                                          << "" << 0 << 0;
        QTest::newRow("table: letter in decimal") << true << 0 << false << "table:a"
                                                  << "0"
                                                  << "" << 0 << 1;
        // A key on the table opens the editor, and a later key in the box appends to it: "1" then
        // "2" stores 0x12.
        QTest::newRow("table: then the box") << false << 0 << false << "table:1 box:2"
                                             << "12"
                                             << "12" << 0x12 << 0;
    }
    void editorRules() {
        QFETCH(bool, decimal);
        QFETCH(int, initial);
        QFETCH(bool, click);
        QFETCH(QString, keys);
        QFETCH(QString, cell);
        QFETCH(QString, box);
        QFETCH(int, stored);
        QFETCH(int, beeps);
        // Cell 37 is row 1, column 5, the index the editor's geometry is compared with after the
        // click.
        const int k = 37;
        Link.OutputImage[k] = uint8_t(initial);
        Offline o;
        frmSetAndGetMBVal *m = o.m;
        QVERIFY(m);
        if (decimal) m->Opt_MBOutput[1]->click();
        QTableView *t = m->MSFlex_MBOutput;
        if (click) {
            ClickCell(m, k);
            QVERIFY(m->txtEdit->isVisible());
            QCOMPARE(m->txtEdit->text(), QString());
            // The editor must cover exactly the clicked cell's rectangle in the view.
            QCOMPARE(m->txtEdit->geometry(), t->visualRect(m->OutputTable().index(1, 5)));
        } else {
            t->setFocus();
            t->setCurrentIndex(m->OutputTable().index(k / 32, k % 32));
        }
        for (const QString &part : keys.split(' ', Qt::SkipEmptyParts)) {
            // The "box:" prefix sends keys to the line edit; any other prefix sends them to the
            // table.
            QWidget *target = part.startsWith("box:") ? static_cast<QWidget *>(m->txtEdit) : t;
            // Everything after the colon is typed one character at a time, with "\b" and "\x1b"
            // turned into Backspace and Escape.
            for (const QChar c : part.mid(part.indexOf(':') + 1)) {
                if (c == '\b')
                    QTest::keyClick(target, Qt::Key_Backspace);
                else if (c == '\x1b')
                    QTest::keyClick(target, Qt::Key_Escape);
                else
                    QTest::keyClick(target, c.toLatin1());
            }
        }
        QCOMPARE(m->OutputTable().Text(k), cell);
        // The box text is compared only when a value is expected or the editor is visible; rows
        // expecting an empty box with the editor hidden skip it.
        if (!box.isEmpty() || m->txtEdit->isVisible()) QCOMPARE(m->txtEdit->text(), box);
        QCOMPARE(int(Link.OutputImage[k]), stored);
        // Counts the beeps the prompt recorded, one for each refused key.
        QCOMPARE(o.ps.prompt.Beeps(), beeps);
    }

    // Keys, clicks and shortcuts that would change the editor's box behind
    // the cell's back are refused with a beep; a typed digit goes where the
    // caret is. Each case types "12" (decimal) or "F" (hexadecimal) first.
    void editorRefusesWhatBypassesItsRules_data() {
        // Each action either gets a beep and leaves the box, cell and store as typed, or puts a
        // digit where the caret is.
        QTest::addColumn<bool>("decimal");
        QTest::addColumn<QString>("action");
        QTest::addColumn<QString>("box");
        QTest::addColumn<int>("stored");
        QTest::addColumn<int>("beeps");
        QTest::newRow("Ctrl+V") << true << "Ctrl+V"
                                << "12" << 12 << 1;
        QTest::newRow("Ctrl+X") << true << "Ctrl+X"
                                << "12" << 12 << 1;
        QTest::newRow("Ctrl+Z") << true << "Ctrl+Z"
                                << "12" << 12 << 1;
        QTest::newRow("AltGr character") << true << "AltGr"
                                         << "12" << 12 << 1;
        QTest::newRow("Delete") << true << "Delete"
                                << "12" << 12 << 1;
        QTest::newRow("Shift+Insert") << true << "Shift+Insert"
                                      << "12" << 12 << 1;
        QTest::newRow("middle click") << true << "middle"
                                      << "12" << 12 << 1;
        // A right click is not beeped, but the test separately requires that no context menu
        // opens.
        QTest::newRow("right click") << true << "right"
                                     << "12" << 12 << 0;
        QTest::newRow("digit at the caret") << true << "Left 3"
                                            << "132" << 132 << 0;
        QTest::newRow("hex digit at the caret") << false << "Home 1"
                                                << "1F" << 0x1F << 0;
    }
    void editorRefusesWhatBypassesItsRules() {
        QFETCH(bool, decimal);
        QFETCH(QString, action);
        QFETCH(QString, box);
        QFETCH(int, stored);
        QFETCH(int, beeps);
        const int k = 37;
        Offline o;
        frmSetAndGetMBVal *m = o.m;
        QVERIFY(m);
        if (decimal) m->Opt_MBOutput[1]->click();
        // The clipboard holds "99", so a paste that got through would change the box to something
        // other than the expected text.
        QGuiApplication::clipboard()->setText("99");
        ClickCell(m, k);
        QLineEdit *e = m->txtEdit;
        QVERIFY(e->isVisible());
        // Decimal rows type "12" and hexadecimal rows type "f", which the box shows as "F".
        QTest::keyClicks(e, decimal ? "12" : "f");
        const QPoint centre = e->rect().center();
        if (action == "Ctrl+V") {
            QTest::keyClick(e, Qt::Key_V, Qt::ControlModifier);
        } else if (action == "Ctrl+X") {
            // Selecting everything first means a cut that got through would empty the box.
            e->selectAll();
            QTest::keyClick(e, Qt::Key_X, Qt::ControlModifier);
        } else if (action == "Ctrl+Z") {
            QTest::keyClick(e, Qt::Key_Z, Qt::ControlModifier);
        } else if (action == "AltGr") {
            // AltGr+Q on a German layout, as Windows reports it.
            QTest::sendKeyEvent(QTest::Click, e, Qt::Key_At, QStringLiteral("@"),
                                Qt::ControlModifier | Qt::AltModifier);
        } else if (action == "Delete") {
            // With the caret at the start, a Delete that got through would remove the first digit.
            QTest::keyClick(e, Qt::Key_Home);
            QTest::keyClick(e, Qt::Key_Delete);
        } else if (action == "Shift+Insert") {
            QTest::keyClick(e, Qt::Key_Insert, Qt::ShiftModifier);
        } else if (action == "middle") {
            QTest::mouseClick(e, Qt::MiddleButton, {}, centre);
        } else if (action == "right") {
            // What a right click sends; its menu would offer Paste and Undo.
            QContextMenuEvent menuEvent(QContextMenuEvent::Mouse, centre, e->mapToGlobal(centre));
            // The context menu event is sent straight to the editor, then events are processed so
            // any menu it opens becomes visible.
            QApplication::sendEvent(e, &menuEvent);
            QCoreApplication::processEvents();
            const QList<QWidget *> top = QApplication::topLevelWidgets();
            const bool menuShown = std::any_of(top.begin(), top.end(), [](QWidget *w) {
                return qobject_cast<QMenu *>(w) && w->isVisible();
            });
            // All menus are closed before the assert, so a failing row does not leave a menu open
            // for the following tests.
            for (QWidget *w : top)
                if (qobject_cast<QMenu *>(w)) w->close();
            QVERIFY2(!menuShown, "the editor offers a context menu");
        } else if (action == "Left 3") {
            QTest::keyClick(e, Qt::Key_Left);
            // With the caret moved between "1" and "2", typing 3 gives "132", which the cell shows
            // and stores as 132.
            QTest::keyClick(e, '3');
        } else if (action == "Home 1") {
            QTest::keyClick(e, Qt::Key_Home);
            // Home then 1 puts the digit before "F", giving 0x1F.
            QTest::keyClick(e, '1');
        }
        QCOMPARE(e->text(), box);
        // The cell must show exactly the box text, so no refused action can make the two differ.
        QCOMPARE(m->OutputTable().Text(k), box);
        QCOMPARE(int(Link.OutputImage[k]), stored);
        QCOMPARE(o.ps.prompt.Beeps(), beeps);
    }

    // Every value whole in decimal mode, whatever the font: each column
    // and row of both tables has the room its delegate asks for "255".
    void decimal255ShownWhole_data() {
        // A value of 0 keeps the platform font; the other rows set a larger application font.
        QTest::addColumn<qreal>("points"); // 0: the platform's font
        QTest::newRow("platform font") << 0.0;
        QTest::newRow("12 pt") << 12.0;
        QTest::newRow("16 pt") << 16.0;
    }
    void decimal255ShownWhole() {
        QFETCH(qreal, points);
        const QFont platform = QApplication::font();
        // The scope guard restores the font even when a QVERIFY returns early, so later tests keep
        // the platform font.
        auto restore = qScopeGuard([&] { QApplication::setFont(platform); });
        if (points > 0) {
            QFont f = platform;
            f.setPointSizeF(points);
            QApplication::setFont(f);
        }
        // Every output byte is 255, and the input table is filled from the same image in decimal,
        // so both tables show "255" in every cell.
        std::fill(std::begin(Link.OutputImage), std::end(Link.OutputImage), uint8_t(255));
        Offline o;
        frmSetAndGetMBVal *m = o.m;
        QVERIFY(m);
        m->Opt_MBInput[1]->click();
        m->Opt_MBOutput[1]->click();
        m->InputTable().ShowBytes(Link.OutputImage, ByteDisplay::Dec);
        for (QTableView *t : {m->MSFlex_MBInput, m->MSFlex_MBOutput}) {
            // The option uses the view's font, so the delegate's size hint matches what it would
            // draw in that view.
            QStyleOptionViewItem opt;
            opt.initFrom(t);
            opt.font = t->font();
            opt.fontMetrics = QFontMetrics(opt.font);
            // When the grid is shown, its line takes one pixel of each column and row, so it is
            // subtracted before comparing with the size hint.
            const int grid = t->showGrid() ? 1 : 0;
            for (int c = 0; c < ByteTableColumns; ++c) {
                // Only the last row is checked, because the fixed section sizes make each row the
                // same height.
                const QModelIndex i = t->model()->index(ByteTableRows - 1, c);
                QCOMPARE(i.data().toString(), QString("255"));
                const QSize need = t->itemDelegate()->sizeHint(opt, i);
                QVERIFY2(t->columnWidth(c) - grid >= need.width(),
                         qPrintable(QStringLiteral("%1 column %2: %3 px for %4")
                                        .arg(t->objectName())
                                        .arg(c)
                                        .arg(t->columnWidth(c) - grid)
                                        .arg(need.width())));
                QVERIFY(t->rowHeight(ByteTableRows - 1) - grid >= need.height());
            }
        }
    }

    void highlightAndEditorPlacement() {
        Offline o;
        frmSetAndGetMBVal *m = o.m;
        QVERIFY(m);
        QTableView *t = m->MSFlex_MBOutput;
        t->setFocus();
        t->setCurrentIndex(m->OutputTable().index(2, 3));
        // Row 2, column 3 is cell 2 × 32 + 3 = 67. Moving right makes it 68, and the old cell
        // loses its background.
        QCOMPARE(m->OutputTable().Highlight(), 67);
        QCOMPARE(m->OutputTable().data(m->OutputTable().index(2, 3), Qt::BackgroundRole),
                 QVariant(QColor(255, 255, 128)));
        QTest::keyClick(t, Qt::Key_Right);
        QCOMPARE(m->OutputTable().Highlight(), 68);
        QVERIFY(!m->OutputTable().data(m->OutputTable().index(2, 3), Qt::BackgroundRole).isValid());
        // The editor takes the focus: the table loses its highlight.
        QTest::keyClick(t, '5');
        QVERIFY(m->txtEdit->isVisible());
        QTRY_COMPARE(m->OutputTable().Highlight(), -1);
        QCOMPARE(Link.OutputImage[68], uint8_t(5));
        // Scrolling hides the editor; so does the editor losing the focus.
        m->MSFlex_MBOutput_Scroll();
        QVERIFY(m->txtEdit->isHidden());
        QCOMPARE(ByteTable::Cell(t->currentIndex()), 68);
        QTest::keyClick(t, Qt::Key_Backspace);
        QCOMPARE(m->OutputTable().Text(68), QString("0"));
    }

    void clearAllSettingThenSetData() {
        GatewayState st;
        // The simulator's output area holds 0x55 and the link image holds 0x33. The table shows
        // "33", so it opens from the image, not from the gateway.
        st.outputArea.fill(0x55);
        OnlineBench b("127.0.0.150", st);
        b.Connect();
        std::fill(std::begin(Link.OutputImage), std::end(Link.OutputImage), uint8_t(0x33));
        frmSetAndGetMBVal *m = OpenMonitor(*b.window);
        QVERIFY(m);
        QCOMPARE(m->OutputTable().Text(100), QString("33"));
        // Command1 zeroes both the table and the link's output image without sending anything.
        m->Command1->click();
        QCOMPARE(m->OutputTable().Text(100), QString("0"));
        QVERIFY(std::all_of(std::begin(Link.OutputImage), std::end(Link.OutputImage),
                            [](uint8_t v) { return v == 0; }));
        // Waiting for the link to go idle and then clearing the log leaves only the frame Set Data
        // sends.
        TheLink().WaitIdle(2000);
        b.sim.clearLog();
        m->Btn_Set->click();
        // The click returns only after the reply, by which time the button is enabled again and no
        // message has been shown.
        QVERIFY(m->Btn_Set->isEnabled());
        QVERIFY(b.Messages().isEmpty());
        const QList<QByteArray> frames = b.sim.receivedFrames();
        QCOMPARE(frames.size(), 1);
        const QByteArray &f = frames[0];
        QCOMPARE(f.size(), 525);
        // The 13-byte header is followed by the 512 zeroed output bytes, and the simulator's
        // output area ends up all zero.
        QCOMPARE(f.left(13), QByteArray::fromHex("00000000000001100000010000"));
        QCOMPARE(f.mid(13), QByteArray(512, '\0'));
        QVERIFY(std::all_of(b.sim.state().outputArea.begin(), b.sim.state().outputArea.end(),
                            [](uint8_t v) { return v == 0; }));
    }

    void getDataShowsTheInputArea() {
        GatewayState st;
        st.inputArea[0] = 0x0A;
        st.inputArea[1] = 0xFF;
        st.inputArea[511] = 0x7F;
        OnlineBench b("127.0.0.151", st);
        b.sim.setDataTickInterval(0);
        b.Connect();
        frmSetAndGetMBVal *m = OpenMonitor(*b.window);
        QVERIFY(m);
        const QColor buttonFace = m->palette().color(QPalette::Button);
        m->BtnGet->click();
        QCOMPARE(m->InputTable().Text(0), QString("A"));
        QCOMPARE(m->InputTable().Text(1), QString("FF"));
        QCOMPARE(m->InputTable().Text(511), QString("7F"));
        // After a read, the input table's background is the button face colour.
        QCOMPARE(m->MSFlex_MBInput->palette().color(QPalette::Base), buttonFace);
        // A new input mode shows at the next read.
        m->Opt_MBInput[1]->click();
        // Changing the input mode alone leaves the shown texts as they are; the next read rewrites
        // them in decimal.
        QCOMPARE(m->InputTable().Text(1), QString("FF"));
        m->BtnGet->click();
        QCOMPARE(m->InputTable().Text(0), QString("10"));
        QCOMPARE(m->InputTable().Text(1), QString("255"));
        QVERIFY(m->BtnGet->isEnabled());
        QVERIFY(b.Messages().isEmpty());
    }

    // A second click on a button that is waiting sends nothing more.
    void secondClickDuringTheWait_data() {
        QTest::addColumn<bool>("get");
        QTest::newRow("Get Data") << true;
        QTest::newRow("Set Data") << false;
    }
    void secondClickDuringTheWait() {
        QFETCH(bool, get);
        OnlineBench b("127.0.0.152", GatewayState());
        b.Connect();
        frmSetAndGetMBVal *m = OpenMonitor(*b.window);
        QVERIFY(m);
        TheLink().WaitIdle(2000);
        b.sim.clearLog();
        // Delays the reply to the next request by 500 ms, so the button is still waiting when the
        // timer fires 100 ms later.
        b.sim.delayReply(b.sim.requestCount() + 1, 500);
        QPushButton *button = get ? m->BtnGet : m->Btn_Set;
        bool disabledDuringWait = false;
        // Runs inside the first click's wait. It records that the button is disabled and calls the
        // click handler a second time.
        QTimer::singleShot(100, m, [&] {
            disabledDuringWait = !button->isEnabled();
            get ? m->BtnGet_Click() : m->Btn_Set_Click();
        });
        button->click();
        QVERIFY(disabledDuringWait);
        QVERIFY(button->isEnabled());
        QVERIFY(b.Messages().isEmpty());
        // Waiting a further 100 ms after the reply gives a late second frame time to reach the log
        // before the count is checked.
        QTest::qWait(100);
        QCOMPARE(b.sim.receivedFrames().size(), 1);
    }

    void noGateway() {
        Offline o;
        QVERIFY(o.m);
        o.m->BtnGet->click();
        o.m->Btn_Set->click();
        // With no gateway, Get Data and Set Data each show the same connection message.
        QCOMPARE(o.ps.prompt.Messages(), QStringList({"Fail to connect with Master !!!",
                                                      "Fail to connect with Master !!!"}));
        // Auto shows a third message, enables its button again and returns AutoState to 0.
        o.m->BtnAuto->click();
        QTRY_VERIFY(o.m->BtnAuto->isEnabled());
        QCOMPARE(o.ps.prompt.Messages().size(), 3);
        QCOMPARE(o.m->AutoState, uint8_t(0));
    }

    void getDataWithoutReply() {
        OnlineBench b("127.0.0.153", GatewayState());
        b.Connect();
        frmSetAndGetMBVal *m = OpenMonitor(*b.window);
        QVERIFY(m);
        b.sim.setResponding(false);
        QElapsedTimer t;
        t.start();
        m->BtnGet->click();
        // With the simulator silent, the click blocks for at least 3000 ms before the error
        // message appears and the button is enabled again.
        QVERIFY(t.elapsed() >= 3000);
        QCOMPARE(b.Messages(), QStringList{"Get Master Response Commands Error!!!"});
        QVERIFY(m->BtnGet->isEnabled());
    }

    // "Auto" refreshes every third tick without waiting in a tick; while it
    // runs no other read or write can take its reply.
    void autoRefresh() {
        GatewayState st;
        st.inputArea[3] = 0x42;
        OnlineBench b("127.0.0.154", st);
        b.Connect();
        frmSetAndGetMBVal *m = OpenMonitor(*b.window);
        QVERIFY(m);
        // The main window's Timer2 stays stopped while the monitor is open.
        QVERIFY(!b.window->Timer2()->isActive());
        TheLink().WaitIdle(2000);
        b.sim.clearLog();
        m->BtnAuto->click();
        QVERIFY(m->BtnStop->isEnabled());
        QVERIFY(!m->BtnAuto->isEnabled());
        QVERIFY(!m->BtnGet->isEnabled());
        QVERIFY(!m->Btn_Set->isEnabled());
        // The monitor ticks every 200 ms and reads every third tick, so one read goes out about
        // every 600 ms.
        QCOMPARE(m->Timer1->interval(), 200);
        // While Auto runs, calling the Get and Set handlers sends nothing; every frame logged
        // afterwards is an input read, and none is an output write.
        m->BtnGet_Click();
        m->Btn_Set_Click();
        // Up to 2 s for the first value plus 1.9 s more allows between 2 and 5 reads, at about one
        // per 600 ms.
        QVERIFY(WaitUntil([&] { return m->InputTable().Text(3) == "42"; }, 2000));
        QTest::qWait(1900);
        m->BtnStop->click();
        const QList<QByteArray> frames = b.sim.receivedFrames();
        QCOMPARE(Count(frames, IsOutputWrite), 0);
        QCOMPARE(Count(frames, IsInputRead), frames.size());
        QVERIFY2(frames.size() >= 2 && frames.size() <= 5,
                 qPrintable(QString::number(frames.size())));
        QVERIFY(m->BtnGet->isEnabled() && m->Btn_Set->isEnabled() && m->BtnAuto->isEnabled());
        QVERIFY(!m->BtnStop->isEnabled());
        QVERIFY(!m->Timer1->isActive());
        QVERIFY(b.Messages().isEmpty());

        // Closing restarts the poller.
        m->close();
        QTRY_VERIFY(!b.window->ChildWindow("frmSetAndGetMBVal"));
        // Once the monitor has closed, the main window's Timer2 is running again.
        QVERIFY(b.window->Timer2()->isActive());
    }

    // "Stop" and "Auto" again while a read is out: the old read keeps the
    // link until its reply, the new one is sent after it, and only the new
    // reply is shown.
    void autoRestartedWhileAReadIsOut() {
        GatewayState st;
        st.inputArea[0] = 1;
        OnlineBench b("127.0.0.236", st);
        b.sim.setDataTickInterval(0);
        b.Connect();
        frmSetAndGetMBVal *m = OpenMonitor(*b.window);
        QVERIFY(m);
        TheLink().WaitIdle(2000);
        QList<qint64> readsAt;
        QElapsedTimer clock;
        clock.start();
        // Logs when each input read reaches the simulator, measured from one clock, so the gap
        // between the first two reads can be checked.
        connect(&b.sim, &gxsim::GatewaySimulator::requestReceived, m,
                [&](int, const QByteArray &f) {
                    if (IsInputRead(f)) readsAt << clock.elapsed();
                });
        QStringList shown;
        // Records cell 0's text at each change of the input table, so any value that was ever
        // shown can be found later.
        connect(&m->InputTable(), &QAbstractItemModel::dataChanged, m,
                [&] { shown << m->InputTable().Text(0); });
        constexpr int Late = 1500;
        // Only the first read's reply is held back, by Late milliseconds.
        b.sim.delayReply(b.sim.requestCount() + 1, Late);

        m->BtnAuto->click();
        QVERIFY(WaitUntil([&] { return readsAt.size() == 1; }, 2000));
        // The late reply carries 1; every read after it finds 2.
        b.sim.state().inputArea[0] = 2;
        m->BtnStop->click();
        m->BtnAuto->click();
        // Right after the restart, the link is still busy with the first read, whose reply has not
        // come yet.
        QVERIFY(TheLink().Busy());
        QVERIFY(WaitUntil([&] { return m->InputTable().Text(0) == "2"; }, 5000));
        m->BtnStop->click();

        // The first value shown is the new read's 2; the late reply's 1 is never shown.
        QCOMPARE(shown.first(), QString("2"));
        QVERIFY(!shown.contains("1"));
        QVERIFY(readsAt.size() >= 2);
        // The second read leaves only after the first reply, so the reads are at least Late apart,
        // less 50 ms of slack.
        QVERIFY2(readsAt[1] - readsAt[0] >= Late - 50,
                 qPrintable(QString::number(readsAt[1] - readsAt[0])));
        QVERIFY(b.Messages().isEmpty());
        QCOMPARE(m->AutoState, uint8_t(0));
    }

    void autoAgainstASilentGateway() {
        OnlineBench b("127.0.0.155", GatewayState());
        b.Connect();
        frmSetAndGetMBVal *m = OpenMonitor(*b.window);
        QVERIFY(m);
        TheLink().WaitIdle(2000);
        b.sim.setResponding(false);
        QElapsedTimer t;
        t.start();
        m->BtnAuto->click();
        // Waits up to 6 s for the error message, which must come between 3 and 4 s after Auto was
        // clicked.
        QVERIFY(WaitUntil([&] { return !b.Messages().isEmpty(); }, 6000));
        const qint64 took = t.elapsed();
        QVERIFY2(took >= 3000 && took < 4000, qPrintable(QString::number(took)));
        QCOMPARE(b.Messages(), QStringList{"Get Master Response Commands Error!!!"});
        // After the error, Auto is stopped: Auto and Get Data are enabled again, Stop is disabled
        // and AutoState is 0.
        QVERIFY(m->BtnAuto->isEnabled());
        QVERIFY(m->BtnGet->isEnabled());
        QVERIFY(!m->BtnStop->isEnabled());
        QCOMPARE(m->AutoState, uint8_t(0));
        // Waits 500 ms more to confirm that no second error message follows.
        QTest::qWait(500);
        QCOMPARE(b.Messages().size(), 1);
    }
};

QTEST_MAIN(TestMonitor)
#include "tst_monitor.moc"
