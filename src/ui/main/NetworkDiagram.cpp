#include "ui/main/NetworkDiagram.h"

// Placeholder until the diagram lands.
NetworkDiagram::NetworkDiagram(DiagramHost *, QWidget *parent) : QWidget(parent)
{
    setObjectName("Frame1");
}
NetworkDiagram::~NetworkDiagram() = default;
void NetworkDiagram::ShowMasterNode(uint8_t, uint8_t) {}
void NetworkDiagram::AddDeviceNode(uint8_t) {}
void NetworkDiagram::RemoveSelectedNode() {}
void NetworkDiagram::ClearDiagram() {}
void NetworkDiagram::SetMasterLineColour(LineColour) {}
void NetworkDiagram::SetTrunkColour(int, LineColour) {}
void NetworkDiagram::SetDropColour(int, LineColour) {}
LineColour NetworkDiagram::DeviceLineColour(uint8_t) { return LineColour::Blue; }
void NetworkDiagram::ScrollTo(int) {}
void NetworkDiagram::AddScrollingWidget(QWidget *) {}
LineColour NetworkDiagram::MasterLineColour() const { return LineColour::Blue; }
LineColour NetworkDiagram::TrunkColour(int) const { return LineColour::Blue; }
LineColour NetworkDiagram::DropColour(int) const { return LineColour::Blue; }
QString NetworkDiagram::Caption(int) const { return {}; }
bool NetworkDiagram::FrameVisible(int) const { return false; }
int NetworkDiagram::RowCount() const { return 0; }
