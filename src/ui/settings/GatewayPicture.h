#pragma once
// The gateway as the Master Settings dialog draws it: its Ethernet side
// (Modbus/TCP) on the left, the unit, and its two serial ports on the
// right, each with room for a label at the end of its cable.

#include <QWidget>

class GatewayPicture : public QWidget {
    Q_OBJECT
public:
    explicit GatewayPicture(QWidget *parent = nullptr);

    // Where the label of COM1 (port 0) or COM2 (port 1) goes.
    QRect PortLabelRect(int port) const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent *event) override;
};
