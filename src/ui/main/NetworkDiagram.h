#pragma once
// The network diagram: row 0 is the master (the gateway), rows 1..NodeCount
// the devices of NodeList. This widget is the diagram's background Frame1;
// the row elements are its children, placed in twips.

#include <QWidget>
#include <cstdint>

class DiagramHost;

enum class LineColour { Blue, Green, Red };

class NetworkDiagram : public QWidget {
    Q_OBJECT
public:
    NetworkDiagram(DiagramHost *host, QWidget *parent = nullptr);
    ~NetworkDiagram() override;

    void ShowMasterNode(uint8_t macId, uint8_t baudCode);
    void AddDeviceNode(uint8_t macId);
    void RemoveSelectedNode();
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
    bool FrameVisible(int row) const;
    int RowCount() const; // device rows that exist
};
