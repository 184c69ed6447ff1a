/*
 * Draws a fixed-size picture of the gateway: the Ethernet network on the left with its cable and
 * plug, the unit with its name panel and three LEDs, and the two serial ports on the right with
 * their cables and plugs. The pixel constants below are shared by paintEvent and PortLabelRect, so
 * a port's label strip always lines up with its cable at PortY.
 */
#include "ui/settings/GatewayPicture.h"

#include <QPainter>
#include <QPainterPath>

namespace {

// Layout in pixels; the labels need the room right of the connectors.
constexpr int Width = 500;
constexpr int Height = 190;
constexpr int BodyLeft = 130;
constexpr int BodyRight = 220;
constexpr int BodyTop = 20;
constexpr int BodyBottom = 170;
constexpr int PortY[2] = {70, 130};
constexpr int PlugLeft = 262;
constexpr int LabelLeft = 290;

const QColor Body(40, 78, 140);
const QColor Panel(225, 233, 245);
const QColor Cable(70, 70, 70);
const QColor Ethernet(0, 120, 170);

} // namespace

GatewayPicture::GatewayPicture(QWidget *parent) : QWidget(parent) {
    setObjectName("GatewayPicture");
    setAccessibleName("GX-4120 gateway");
    setAccessibleDescription("Ethernet side Modbus/TCP; serial ports COM1 and COM2");
    // The size is fixed from sizeHint so the pixel constants always match the widget's area.
    setFixedSize(sizeHint());
}

QSize GatewayPicture::sizeHint() const {
    return {Width, Height};
}

QRect GatewayPicture::PortLabelRect(int port) const {
    // Any port other than 1 falls back to index 0, so PortY is never read out of range. Example:
    // port 1 gives y = 130 and the rect (290, 118, 208, 24).
    const int y = PortY[port == 1 ? 1 : 0];
    return QRect(LabelLeft, y - 12, Width - LabelLeft - 2, 24);
}

void GatewayPicture::paintEvent(QPaintEvent *) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QFont small = font();
    small.setPointSizeF(small.pointSizeF() * 0.85);
    QFont bold = font();
    bold.setBold(true);
    // midY is (20 + 170) / 2 = 95; the network shape, its cable and the RJ45 plug are centred on
    // it.
    const int midY = (BodyTop + BodyBottom) / 2;

    // Ethernet side: the Modbus/TCP network and its cable.
    QPainterPath cloud;
    cloud.addRoundedRect(QRectF(6, midY - 34, 90, 68), 18, 18);
    p.setPen(QPen(Ethernet, 1.5));
    p.setBrush(Ethernet.lighter(185));
    p.drawPath(cloud);
    p.setFont(bold);
    p.setPen(Ethernet.darker(130));
    p.drawText(QRectF(6, midY - 34, 90, 40), Qt::AlignCenter, "Modbus/TCP");
    p.setFont(small);
    p.drawText(QRectF(6, midY - 2, 90, 30), Qt::AlignCenter, "Ethernet");
    p.setPen(QPen(Ethernet, 4, Qt::SolidLine, Qt::FlatCap));
    // The cable runs from the shape's right edge at 96 to 8 px short of the body; the plug drawn
    // next fills the last 10 px before it.
    p.drawLine(96, midY, BodyLeft - 8, midY);
    p.setPen(Qt::NoPen);
    p.setBrush(Cable);
    p.drawRect(QRectF(BodyLeft - 10, midY - 6, 10, 12)); // RJ45 plug

    // The unit.
    QPainterPath body;
    body.addRoundedRect(QRectF(BodyLeft, BodyTop, BodyRight - BodyLeft, BodyBottom - BodyTop), 8,
                        8);
    p.setBrush(Body);
    p.drawPath(body);
    p.setBrush(Panel);
    p.drawRoundedRect(QRectF(BodyLeft + 8, BodyTop + 10, BodyRight - BodyLeft - 16, 22), 3, 3);
    p.setFont(bold);
    p.setPen(Body.darker(140));
    p.drawText(QRectF(BodyLeft + 8, BodyTop + 10, BodyRight - BodyLeft - 16, 22), Qt::AlignCenter,
               "GX-4120");
    p.setPen(Qt::NoPen);
    const QColor leds[] = {QColor(70, 200, 90), QColor(250, 190, 40), QColor(70, 200, 90)};
    for (int i = 0; i < 3; ++i) {
        p.setBrush(leds[i]);
        // The LEDs sit at x 148, 162 and 176 and y 154.
        p.drawEllipse(QPointF(BodyLeft + 18 + 14 * i, BodyBottom - 16), 3.5, 3.5);
    }

    // The two serial ports, their cables and plugs.
    for (int port = 0; port < 2; ++port) {
        const int y = PortY[port];
        p.setPen(Qt::NoPen);
        p.setBrush(Panel);
        // Each port panel lies inside the body's right edge, from x 180 to 214.
        p.drawRoundedRect(QRectF(BodyRight - 40, y - 9, 34, 18), 3, 3);
        p.setFont(small);
        p.setPen(Body.darker(140));
        p.drawText(QRectF(BodyRight - 40, y - 9, 34, 18), Qt::AlignCenter,
                   port == 0 ? "COM1" : "COM2");
        p.setPen(QPen(Cable, 3, Qt::SolidLine, Qt::FlatCap));
        p.drawLine(BodyRight, y, PlugLeft, y);
        QPolygonF plug;
        // The plug tapers from 18 px tall to 14 px and ends at x 278, clear of the labels starting
        // at 290.
        plug << QPointF(PlugLeft, y - 9) << QPointF(PlugLeft + 16, y - 7)
             << QPointF(PlugLeft + 16, y + 7) << QPointF(PlugLeft, y + 9);
        p.setPen(Qt::NoPen);
        p.setBrush(Cable);
        p.drawPolygon(plug);
    }
}
