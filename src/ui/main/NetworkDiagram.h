#pragma once
// The network diagram: row 0 is the master (the gateway), rows 1..NodeCount
// the devices of NodeList. This widget is the diagram's background Frame1;
// the row elements are its children, placed in twips.

#include "modules/ParaDef.h"

#include <QPointer>
#include <QWidget>
#include <array>
#include <cstdint>
#include <vector>

class DiagramHost;
class DiagramElement;

// Device rows that fit below the master without the scroll bar.
constexpr int ScrollFreeRows = 4;

class NetworkDiagram : public QWidget {
    Q_OBJECT
public:
    NetworkDiagram(DiagramHost *host, QWidget *parent = nullptr);
    ~NetworkDiagram() override;

    void ShowMasterNode(uint8_t macId, uint8_t baudCode);
    void AddDeviceNode(uint8_t macId);
    void RemoveSelectedNode();
    // Removes device row `row` as RemoveSelectedNode does, but only while it
    // holds macId; false (nothing changed) otherwise.
    bool RemoveNode(int row, uint8_t macId);
    void ClearDiagram();

    void SetMasterLineColour(LineColour c);
    void SetTrunkColour(int row, LineColour c);
    void SetDropColour(int row, LineColour c);
    // Colour rule for a device's drop line from NetworkRunning and ConnStatus.
    static LineColour DeviceLineColour(uint8_t macId);

    // VScroll1 changed to value (one step of 100 is one row).
    void ScrollTo(int value);
    // A window control outside the diagram that scrolls with the rows.
    void AddScrollingWidget(QWidget *w);

    // What is drawn, for tests and screenshots.
    LineColour MasterLineColour() const;
    LineColour TrunkColour(int row) const;
    LineColour DropColour(int row) const;
    QString Caption(int row) const;
    // The caption as one line, as assistive technology reads it:
    // "DEVICE 1 MACID: 3". Empty for a row that does not exist.
    QString SpokenCaption(int row) const;
    bool FrameVisible(int row) const;
    int RowCount() const; // device rows that exist

    // Appends the row of a device the Insert Device dialog added online: the
    // free-slot frame becomes the row's frame, the drop line starts blue,
    // NodeList and the Devices slot get (macId, description). Shows the
    // scroll bar from 5 rows on; the caller sets its value.
    void InsertDeviceNode(uint8_t macId, const QString &description);
    // Sets device row `row`'s caption from its NodeList entry (the Device
    // Configuration dialog's apply may rename and renumber devices).
    void UpdateDeviceCaption(int row);

    // A row element by name ("Shape1", "BackGroundLabel", "LineImage_M",
    // "LineImage_S1", "LineImage_S2", "MasterImage", "DeviceImage",
    // "DeviceLabel") and row index; the free-slot frame is "Shape1" at
    // NodeCount + 1. nullptr when it does not exist.
    QWidget *Element(const QString &name, int index) const;

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *e) override;
    void mousePressEvent(QMouseEvent *e) override;
    void mouseDoubleClickEvent(QMouseEvent *e) override;
    void wheelEvent(QWheelEvent *e) override;

private:
    friend class DiagramElement;
    enum class Kind { Frame, Background, LineM, Trunk, Drop, MasterImage, DeviceImage, Label };
    struct Row {
        DiagramElement *frame = nullptr;
        DiagramElement *background = nullptr;
        DiagramElement *trunk = nullptr;
        DiagramElement *drop = nullptr;
        DiagramElement *image = nullptr;
        DiagramElement *label = nullptr;
    };

    DiagramElement *NewElement(Kind kind, int index);
    DiagramElement *FrameAt(int row) const;
    int NearestRowAbove(int row) const;
    void CreateRowFrame(int n);
    void CreateRowElements(int n, LineColour drop);
    void DestroyRow(int n);
    void DestroySlotFrame();
    void MoveSelection(int row);
    void UpdateRowBand(int row);
    void NameRow(int row);
    void ShowScrollBarFor(int deviceRows);
    QRect RowBand(const DiagramElement *anyOfRow) const;

    void ElementPressed(Kind kind, int row, Qt::MouseButton button);
    void ElementDoubleClicked(Kind kind, int row);
    void FreeSlotPressed(Qt::MouseButton button);

    DiagramHost *host_;
    std::array<Row, 64> rows_{}; // 0 = master row; created with the widget
    DiagramElement *lineM_ = nullptr;
    DiagramElement *masterImage_ = nullptr;
    DiagramElement *slotFrame_ = nullptr;
    int slotRow_ = 0;
    std::vector<QPointer<QWidget>> scrolling_;
    // Wheel turns and touchpad travel short of a whole row, kept for the next.
    int wheelAngle_ = 0;
    int wheelPixels_ = 0;
};
