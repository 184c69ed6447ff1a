#pragma once
// "Internal Memory Configuration": places each connection's input and
// output data on bytes of the gateway's two data areas. Per area an address
// table (one row per connection) and a grid picture of the 512 bytes; the
// user selects a row and clicks the byte where its data starts or types its
// start address. OK stores the map in the model and sends it to the gateway.

#include "model/MemoryMap.h"

#include <QWidget>
#include <array>
#include <functional>
#include <memory>

class MemoryGrid;
class QFrame;
class QLabel;
class QPushButton;
class QTabWidget;
class QTableWidget;

class frmInternalMem : public QWidget {
    Q_OBJECT
public:
    explicit frmInternalMem(QWidget *mainWindow);
    ~frmInternalMem() override;

    // Address table columns.
    enum Column {
        ColMacId,
        ColDevice,
        ColComm,
        ColDesc,
        ColIType,
        ColILen,
        ColFrom,
        ColTo,
        ColColor
    };
    static constexpr uint32_t SelectedRowColour = 0x6FB7FF; // RGB(111, 183, 255)

    MemoryMapArea &Area(int a) { return *areas[a]; }

    // Controls, indexed by area (0 input, 1 output) where they come in pairs.
    std::array<QTableWidget *, 2> AddressTableGrid{};
    QTabWidget *IOAddress = nullptr;
    std::array<MemoryGrid *, 2> Pic1{}; // PicInput1, PicOutput1
    std::array<QFrame *, 2> Pic2{};     // PicInput2, PicOutput2: the brush swatches
    std::array<QPushButton *, 2> ResetOne{};
    std::array<QPushButton *, 2> ResetAll{};
    std::array<QPushButton *, 2> ChgCol{};
    std::array<QPushButton *, 2> AutoMap{};
    QPushButton *Command1 = nullptr; // OK
    QPushButton *Command2 = nullptr; // Cancel

    // The map is being sent: the window takes no edit and stays open.
    bool Applying() const { return applying; }

public slots:
    // row counts table rows as shown, 0 being the header row.
    void AddressTableGrid_MouseDown(int index, int row, int column);
    void Pic1_MouseDown(int area, int offset);
    void ResetOne_Click(int area);
    void ResetAll_Click(int area);
    void ChgCol_Click(int area);
    void AutoMap_Click(int area);
    void IOAddress_Click(int page);
    void Command1_Click();
    void Command2_Click();

protected:
    void showEvent(QShowEvent *event) override;
    void closeEvent(QCloseEvent *event) override;

private:
    void Form_Load();
    void Form_Unload();
    QWidget *BuildPage(int a);
    void FillTable(int a);
    void ShowRow(int a, int row);
    void SetBrush(int a, uint32_t rgb);
    bool Editable() const;
    void RunPress(const std::function<void()> &handler);
    // Sends one list (or its clear command); false after a failure.
    bool SendList(int a, const MemCmdList &list, uint8_t netId);
    // Entries of the model's lists that no row shows, in both areas.
    int UnshownCount() const;
    QString UnshownList() const;
    void ReportUnshown();
    void ReportUnshownWhenUp(int tries);
    // The lists to send with the unshown entries kept, and which to send
    // at all; false (after saying why) when that cannot be done.
    bool PlanKeeping(MemCmdList lists[2], bool send[2]);

    // Shared so a handler keeps its area alive should the window go away
    // while a prompt it opened is up.
    std::array<std::shared_ptr<MemoryMapArea>, 2> areas;
    uint32_t lastChosenColour = 0; // where the colour chooser starts
    bool loaded = false;
    bool applying = false;
    bool asking = false;
    bool unloaded = false;
    bool pressActive = false;
};
