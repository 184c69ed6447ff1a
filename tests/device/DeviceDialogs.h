#pragma once
// Driving the Device Configuration dialog as a user does: pick a catalogue
// entry and add it, click grid cells, type into the grid or the cell editor.

#include "platform/ScriptedPrompt.h"
#include "ui/device/ConfiguredIoGrid.h"
#include "ui/device/frmDeviceConf.h"
#include "ui/main/frmNETGW_DNM.h"

#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTreeWidget>
#include <QtTest>

inline frmDeviceConf *DeviceDialog(frmNETGW_DNM &w) {
    return qobject_cast<frmDeviceConf *>(w.ChildWindow("frmDeviceConf"));
}

inline ConfiguredIoGrid *ShownGrid(frmDeviceConf *d) {
    return d->ConfIoGrid[size_t(d->CurrentConnection())];
}

// Adds catalogue entry `position` (1 input, 2 output) to the shown connection.
inline void AddType(frmDeviceConf *d, int position) {
    d->AvailableTypes->setCurrentItem(d->AvailableTypes->topLevelItem(position - 1));
    QTest::mouseClick(d->btmAddConfIO, Qt::LeftButton);
}

inline void ClickCell(frmDeviceConf *d, int row, int col) {
    ConfiguredIoGrid *g = ShownGrid(d);
    QTest::mouseClick(g->viewport(), Qt::LeftButton, {}, g->CellRect(row, col).center());
}

// Keys go where the focus would be: the cell editor while it is open,
// otherwise the grid.
inline QWidget *KeyTarget(frmDeviceConf *d) {
    return d->txtEdit->isVisible() ? static_cast<QWidget *>(d->txtEdit) : ShownGrid(d);
}

inline void TypeKey(frmDeviceConf *d, Qt::Key key) {
    QTest::keyClick(KeyTarget(d), key);
}

inline void TypeChar(frmDeviceConf *d, char c) {
    QTest::keyClick(KeyTarget(d), c);
}

// Types a number into a length cell from the grid: each digit as the user
// types it, the first into the grid, the rest into the editor it opens.
inline void TypeNumber(frmDeviceConf *d, const QString &digits) {
    for (QChar c : digits)
        TypeChar(d, c.toLatin1());
}

// Sets the packet rate box of connection i and leaves it.
inline void SetPacketRate(frmDeviceConf *d, int i, const QString &text) {
    d->DstEPR[size_t(i)]->setText(text);
    d->DstEPR_LostFocus(i);
}

// Asked before OK downloads anything, online.
inline const QString DownloadQuestion =
    QStringLiteral("OK downloads the device configuration: every device on the bus stops until "
                   "the download has ended. Continue?");

// OK answered Yes to that question. The question is checked and taken out
// of the records, so that what the test compares next is what the download
// itself said.
inline void ConfirmedOk(ScriptedPrompt &prompt, frmDeviceConf *d) {
    prompt.AnswerMessage(MsgResult::Yes);
    const int before = int(prompt.Records.size());
    d->CmdBtn_OK_Click();
    QVERIFY(prompt.Records.size() > before);
    QCOMPARE(prompt.Records[before].Text, DownloadQuestion);
    QCOMPARE(prompt.Records[before].Buttons, MsgButtons::YesNo);
    prompt.Records.removeAt(before);
}
