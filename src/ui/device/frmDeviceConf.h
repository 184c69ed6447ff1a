#pragma once
// The Device Configuration dialog: one device at a time, its MAC ID,
// description and four I/O connections (packet rate, sizes, configured I/O
// table). Edits go to working copies of all devices and nodes; OK downloads
// the complete device configuration to the gateway and only then writes the
// copies into the model.

#include "model/DeviceConfig.h"

#include <QWidget>
#include <array>
#include <memory>

class ConfiguredIoGrid;
class QButtonGroup;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QTreeWidget;

class frmDeviceConf : public QWidget {
    Q_OBJECT
public:
    // The dialog for the device of ActiveNode; nullptr (nothing opens) when
    // ActiveNode names no node of the diagram.
    static frmDeviceConf *Create(QWidget *mainWindow);
    explicit frmDeviceConf(QWidget *mainWindow);
    ~frmDeviceConf() override;

    QLineEdit *DstMACID = nullptr;
    QLineEdit *DstDescription = nullptr;
    QComboBox *ActualDevice = nullptr;
    std::array<QRadioButton *, ConnectionsPerDevice> ConnectionType{};
    std::array<QLineEdit *, ConnectionsPerDevice> DstEPR{};
    std::array<QLabel *, ConnectionsPerDevice> DstProdSize{};
    std::array<QLabel *, ConnectionsPerDevice> DstConsSize{};
    std::array<ConfiguredIoGrid *, ConnectionsPerDevice> ConfIoGrid{};
    QLineEdit *txtEdit = nullptr; // the cell editor
    QTreeWidget *AvailableTypes = nullptr;
    QPushButton *btmAddConfIO = nullptr;
    QPushButton *btmDeleteCongIO = nullptr;
    // The bus load estimate of the configuration as edited.
    QLabel *LblBudget = nullptr;
    QPushButton *CmdBtn_OK = nullptr;
    QPushButton *CmdBtn_Cancel = nullptr;

    // State, for the tests.
    const DeviceWorkingCopy &Working() const { return *working; }
    int CurrentConnection() const { return currentConnection; }
    // The slot of the device shown (the MAC ID box's last accepted value).
    uint8_t ShownMac() const { return shownMac; }
    const IoTable &Table(int connection) const { return tables.at(size_t(connection)); }
    bool Applying() const { return applying; }

public slots:
    void CmdBtn_OK_Click();
    void CmdBtn_Cancel_Click();
    void btmAddConfIO_Click();
    void btmDeleteCongIO_Click();
    void ConnectionType_Click(int index);
    void ActualDevice_Click(int index);
    void DstMACID_GotFocus();
    void DstMACID_LostFocus();
    void DstDescription_GotFocus();
    void DstDescription_LostFocus();
    void DstEPR_LostFocus(int index);

public:
    // Dialog operations.
    void ShowConnection(int index);
    void ShowDevice(uint8_t mac);
    void RefillDeviceList();
    void ApplyCosCyclicRule(int c);
    // The grid of CurrentConnection: a press on a cell, a key typed.
    void GridCellPressed(int row, int col);
    void GridKeyTyped(const IoTable::KeyPress &k);
    void GridCurrentChanged(int row, int col);
    void EditorKeyTyped(const IoTable::KeyPress &k);
    void HideEditor();

protected:
    void showEvent(QShowEvent *event) override;
    void closeEvent(QCloseEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void BuildControls();
    void ChooseDevice(uint8_t mac);
    void AddSelectedType();
    int SelectedTypePosition() const;
    void OpenCellEditor(const IoTable::Outcome &o);
    void SyncConnection(int c);
    void ShowBudget();
    IoConnection &Connection(int c);
    bool &MapInvalid();
    int NodeIndexOfMac(int mac) const;

    std::unique_ptr<DeviceWorkingCopy> working;
    std::array<IoTable, ConnectionsPerDevice> tables;
    QWidget *body = nullptr;
    QButtonGroup *connectionGroup = nullptr;
    int currentConnection = 0;
    uint8_t shownMac = 0;
    uint8_t focusMacId = 0;
    QString focusDescription;
    int focusNodeIndex = -1;
    bool applying = false;
    bool asking = false; // the question before the download is open
    bool centred = false;
    bool refilling = false;
};
