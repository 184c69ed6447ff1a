/*
 * Renders the diagram's pictures with QPainter into transparent pixmaps. DiagramPixmap looks each
 * request up in a static cache keyed by picture, logical size and device pixel ratio. On a miss it
 * paints the gateway, the device or a line piece, then stores the result. Line pieces take their
 * colour from PictureColour and their geometry from BusCentre and BusLineWidth, so every piece
 * runs the bus through the middle of its width or height at one thickness. DrawBusSegment strokes
 * extra runs through the same StrokeBus passes. The name and colour-to-picture functions only map
 * between LineColour, DiagramPicture and template names.
 */
#include "ui/main/diagram/DiagramPictures.h"

#include <QHash>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <cmath>

namespace {

// Blue breaks out of the switch to the shared final return, so a value outside the three
// enumerators is drawn blue as well.
QColor BaseColour(LineColour c) {
    switch (c) {
    case LineColour::Green:
        return QColor(0x1f, 0x9d, 0x50);
    case LineColour::Red:
        return QColor(0xdb, 0x33, 0x2a);
    case LineColour::Blue:
        break;
    }
    return QColor(0x25, 0x68, 0xd6);
}

// A thick cable: a darker rim, the colour, and a faint highlight along the
// middle. All runs of one piece are stroked pass by pass so joints merge.
void StrokeBus(QPainter &p, const QPainterPath &path, LineColour c, qreal width) {
    // Three passes over the same path: the darker rim at full width, the colour 2 pixels narrower
    // so that 1 pixel of rim shows on each side, then the highlight at a sixth of the width but
    // never under 1. With width 4: rim 4, body 2, highlight 1. Flat caps stop each run exactly at
    // its path ends, so neighbouring pieces meet edge to edge. save/restore hands the caller's pen
    // and brush back unchanged.
    const QColor base = BaseColour(c);
    p.save();
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(base.darker(150), width, Qt::SolidLine, Qt::FlatCap, Qt::RoundJoin));
    p.drawPath(path);
    p.setPen(QPen(base, width - 2, Qt::SolidLine, Qt::FlatCap, Qt::RoundJoin));
    p.drawPath(path);
    QColor shine = base.lighter(150);
    shine.setAlpha(150);
    p.setPen(
        QPen(shine, std::max<qreal>(1.0, width / 6), Qt::SolidLine, Qt::FlatCap, Qt::RoundJoin));
    p.drawPath(path);
    p.restore();
}

// The ratio is kept as whole hundredths (see DiagramPixmap), so 1.25 and a float a hair off it
// share one entry. The defaulted equality and qHash cover the same four fields, as QHash needs.
struct PixKey {
    DiagramPicture pic;
    int w, h, dpr;
    bool operator==(const PixKey &) const = default;
    friend size_t qHash(const PixKey &k, size_t seed = 0) noexcept {
        return qHashMulti(seed, int(k.pic), k.w, k.h, k.dpr);
    }
};

void DrawLinePiece(QPainter &p, DiagramPicture pic, QSize size) {
    const int w = size.width();
    const int h = size.height();
    // The thickness follows the piece's height, e.g. height 100 gives 8 and height 57 gives the
    // minimum 4.
    const qreal lw = BusLineWidth(h);
    const qreal cx = BusCentre(w);
    const qreal cy = BusCentre(h);
    const LineColour colour = PictureColour(pic);
    QPainterPath path;
    switch (pic) {
    case DiagramPicture::LineImg_M_B:
    case DiagramPicture::LineImg_M_G: {
        // From the gateway's port across, then down the trunk.
        const qreal r = lw * 1.5;
        // Left edge at mid height, then a quadratic corner of radius 1.5 line widths (6 for width
        // 4), then straight down to the bottom edge at cx, where the trunk piece below carries on
        // at the same cx.
        path.moveTo(0, cy);
        path.lineTo(cx - r, cy);
        path.quadTo(cx, cy, cx, cy + r);
        path.lineTo(cx, h);
        StrokeBus(p, path, colour, lw);
        break;
    }
    case DiagramPicture::LineImg_S1_B:
    case DiagramPicture::LineImg_S1_G: {
        path.moveTo(cx, 0);
        path.lineTo(cx, h);
        // moveTo starts a second subpath from the centre to the right edge, so the full-height
        // trunk and its branch are stroked in the same passes and their joint merges.
        path.moveTo(cx, cy);
        path.lineTo(w, cy);
        StrokeBus(p, path, colour, lw);
        // The tap where the drop leaves the trunk.
        const QColor base = BaseColour(colour);
        p.setPen(QPen(base.darker(150), 1));
        p.setBrush(base);
        // The tap's radius is 0.85 of the line width, e.g. 6.8 for width 8, more than the
        // half-width of 4, so it stands out over the joint.
        p.drawEllipse(QPointF(cx, cy), lw * 0.85, lw * 0.85);
        break;
    }
    // The drop pieces land here; Gateway and Device never do, because DiagramPixmap sends them to
    // their own painters first. The result is a straight run across the full width at mid height.
    default:
        path.moveTo(0, cy);
        path.lineTo(w, cy);
        StrokeBus(p, path, colour, lw);
        break;
    }
}

void DrawScrew(QPainter &p, QPointF c, qreal r) {
    p.setPen(QPen(QColor(0x4a, 0x52, 0x5c), 0.6));
    p.setBrush(QColor(0xc9, 0xcf, 0xd6));
    p.drawEllipse(c, r, r);
    p.drawLine(QPointF(c.x() - r * 0.6, c.y()), QPointF(c.x() + r * 0.6, c.y()));
}

void DrawLed(QPainter &p, QPointF c, qreal r, QColor on) {
    // The gradient's centre sits up and to the left by 0.3 r and spreads over 1.4 r, which gives
    // the lighter spot at the top left.
    QRadialGradient g(c - QPointF(r * 0.3, r * 0.3), r * 1.4);
    g.setColorAt(0, on.lighter(160));
    g.setColorAt(1, on);
    p.setPen(QPen(on.darker(170), 0.5));
    p.setBrush(g);
    p.drawEllipse(c, r, r);
}

// The gateway: a dark DIN-rail module with a display, LEDs, an Ethernet port
// and the bus connector on its right side, designed on a 41 x 57 grid.
void DrawGateway(QPainter &p, QSize size) {
    // Every coordinate below is in grid units, pen widths included. The scale is not undone,
    // because each call gets a fresh painter from DiagramPixmap.
    p.scale(size.width() / 41.0, size.height() / 57.0);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0, 0, 0, 40));
    p.drawRoundedRect(QRectF(4.5, 3.5, 32, 52), 3, 3);

    QLinearGradient body(3, 0, 35, 0);
    body.setColorAt(0, QColor(0x5b, 0x67, 0x75));
    body.setColorAt(0.45, QColor(0x3d, 0x47, 0x53));
    body.setColorAt(1, QColor(0x2b, 0x32, 0x3b));
    p.setPen(QPen(QColor(0x1a, 0x1f, 0x26), 1));
    p.setBrush(body);
    p.drawRoundedRect(QRectF(3.5, 1.5, 31, 52), 3, 3);

    // Name plate with an accent line.
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0xe4, 0xe9, 0xef));
    p.drawRoundedRect(QRectF(7, 5, 24, 7), 1.2, 1.2);
    p.setBrush(QColor(0xf0, 0x8c, 0x1e));
    p.drawRect(QRectF(7, 10.5, 24, 1.5));
    p.setBrush(QColor(0x5b, 0x67, 0x75));
    p.drawRect(QRectF(10, 7, 10, 1.3));

    // Display.
    p.setPen(QPen(QColor(0x12, 0x17, 0x1c), 0.8));
    p.setBrush(QColor(0x1f, 0x2b, 0x36));
    p.drawRoundedRect(QRectF(14, 16, 17, 13), 1.2, 1.2);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0x6c, 0xe0, 0xa8, 200));
    p.drawRect(QRectF(16, 19, 10, 1.4));
    p.drawRect(QRectF(16, 22.5, 13, 1.4));
    p.drawRect(QRectF(16, 26, 7, 1.4));

    DrawLed(p, QPointF(9.5, 18), 1.9, QColor(0x3c, 0xd0, 0x5c));
    DrawLed(p, QPointF(9.5, 23.5), 1.9, QColor(0x3c, 0xd0, 0x5c));
    DrawLed(p, QPointF(9.5, 29), 1.9, QColor(0x6b, 0x74, 0x7e));

    // Ethernet port.
    p.setPen(QPen(QColor(0x12, 0x16, 0x1b), 0.8));
    p.setBrush(QColor(0x1b, 0x20, 0x26));
    p.drawRoundedRect(QRectF(11, 36, 15, 13), 1, 1);
    p.setBrush(QColor(0x0b, 0x0d, 0x10));
    p.drawRect(QRectF(13, 38.5, 11, 7));
    p.drawRect(QRectF(16.5, 45.5, 4, 2));
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0xd4, 0xaf, 0x37));
    for (int i = 0; i < 6; ++i)
        p.drawRect(QRectF(14 + i * 1.65, 39, 0.8, 2));

    // Bus connector: the cable leaves here.
    QLinearGradient plug(0, 22, 0, 35);
    plug.setColorAt(0, QColor(0x9a, 0xa3, 0xad));
    plug.setColorAt(1, QColor(0x6a, 0x73, 0x7d));
    p.setPen(QPen(QColor(0x3a, 0x40, 0x48), 0.8));
    p.setBrush(plug);
    // The connector spans x 32 to 40.5 on the 41-wide grid, so it reaches the right edge. Its y
    // range of 22 to 35 is centred on 28.5, half of 57, which is the height at which BusCentre
    // puts the master line piece.
    p.drawRoundedRect(QRectF(32, 22, 8.5, 13), 1, 1);
    DrawScrew(p, QPointF(36.2, 25.5), 1.5);
    DrawScrew(p, QPointF(36.2, 31.5), 1.5);
}

// A slave device: a light module with a header band, a small display, status
// LEDs, vents and a terminal block on its left for the drop line; 73 x 57.
void DrawDevice(QPainter &p, QSize size) {
    // The terminal block further down spans y 22 to 35, also centred on 28.5 = 57 / 2, and starts
    // at x 0.5, so the drop line meets it at the left edge.
    p.scale(size.width() / 73.0, size.height() / 57.0);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0, 0, 0, 36));
    p.drawRoundedRect(QRectF(10.5, 7.5, 60, 46), 4, 4);

    QLinearGradient body(0, 6, 0, 52);
    body.setColorAt(0, QColor(0xf6, 0xf8, 0xfa));
    body.setColorAt(1, QColor(0xd0, 0xd7, 0xe0));
    const QRectF outline(9.5, 5.5, 60, 46);
    p.setPen(QPen(QColor(0x6a, 0x76, 0x84), 1));
    p.setBrush(body);
    p.drawRoundedRect(outline, 4, 4);

    // Header band, clipped to the rounded body.
    QPainterPath clip;
    // The clip is the outline inset by half a pixel. The header rectangle, wider than the body,
    // thus takes the body's rounded corners. restore drops the clip before the later parts are
    // drawn.
    clip.addRoundedRect(outline.adjusted(0.5, 0.5, -0.5, -0.5), 3.5, 3.5);
    p.save();
    p.setClipPath(clip);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0x4f, 0x5d, 0x6d));
    p.drawRect(QRectF(9, 5, 62, 8));
    p.restore();
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0xf0, 0x8c, 0x1e));
    p.drawRect(QRectF(14, 8, 8, 2));

    // Display.
    p.setPen(QPen(QColor(0x16, 0x1d, 0x24), 0.8));
    p.setBrush(QColor(0x22, 0x30, 0x3c));
    p.drawRoundedRect(QRectF(16, 18, 25, 13), 1.2, 1.2);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0x6c, 0xe0, 0xa8, 200));
    p.drawRect(QRectF(18.5, 21, 14, 1.4));
    p.drawRect(QRectF(18.5, 24.5, 19, 1.4));
    p.drawRect(QRectF(18.5, 28, 9, 1.2));

    DrawLed(p, QPointF(49, 21), 2, QColor(0x3c, 0xd0, 0x5c));
    DrawLed(p, QPointF(56, 21), 2, QColor(0x3c, 0xd0, 0x5c));
    DrawLed(p, QPointF(63, 21), 2, QColor(0x8d, 0x96, 0xa0));

    // Vents.
    p.setBrush(QColor(0x8a, 0x95, 0xa2));
    for (int i = 0; i < 6; ++i)
        p.drawRoundedRect(QRectF(46 + i * 3.3, 35, 1.6, 10), 0.8, 0.8);

    // I/O terminals.
    p.setPen(QPen(QColor(0x5a, 0x64, 0x70), 0.6));
    p.setBrush(QColor(0xb8, 0xc1, 0xcb));
    for (int i = 0; i < 5; ++i)
        p.drawRect(QRectF(16 + i * 5, 37, 4, 7));

    // Bus terminal block on the left, level with the drop line.
    QLinearGradient plug(0, 22, 0, 35);
    plug.setColorAt(0, QColor(0x9a, 0xa3, 0xad));
    plug.setColorAt(1, QColor(0x6a, 0x73, 0x7d));
    p.setPen(QPen(QColor(0x3a, 0x40, 0x48), 0.8));
    p.setBrush(plug);
    p.drawRoundedRect(QRectF(0.5, 22, 9.5, 13), 1, 1);
    DrawScrew(p, QPointF(5.2, 25.5), 1.5);
    DrawScrew(p, QPointF(5.2, 31.5), 1.5);
}

} // namespace

// None and any value outside the enumerators give an empty name.
const char *DiagramPictureName(DiagramPicture p) {
    switch (p) {
    case DiagramPicture::None:
        return "";
    case DiagramPicture::Gateway:
        return "MasterPicture";
    case DiagramPicture::Device:
        return "DevicePicture";
    case DiagramPicture::LineImg_M_B:
        return "LineImg_M_B";
    case DiagramPicture::LineImg_M_G:
        return "LineImg_M_G";
    case DiagramPicture::LineImg_S1_B:
        return "LineImg_S1_B";
    case DiagramPicture::LineImg_S1_G:
        return "LineImg_S1_G";
    case DiagramPicture::LineImg_S2_B:
        return "LineImg_S2_B";
    case DiagramPicture::LineImg_S2_G:
        return "LineImg_S2_G";
    case DiagramPicture::LineImg_S2_R:
        return "LineImg_S2_R";
    }
    return "";
}

// Red has no master or trunk piece; the None returned here makes DiagramPixmap return a null
// pixmap. Only drop pieces come in red.
DiagramPicture MasterLinePicture(LineColour c) {
    switch (c) {
    case LineColour::Blue:
        return DiagramPicture::LineImg_M_B;
    case LineColour::Green:
        return DiagramPicture::LineImg_M_G;
    case LineColour::Red:
        break;
    }
    return DiagramPicture::None;
}

DiagramPicture TrunkPicture(LineColour c) {
    switch (c) {
    case LineColour::Blue:
        return DiagramPicture::LineImg_S1_B;
    case LineColour::Green:
        return DiagramPicture::LineImg_S1_G;
    case LineColour::Red:
        break;
    }
    return DiagramPicture::None;
}

DiagramPicture DropPicture(LineColour c) {
    switch (c) {
    case LineColour::Blue:
        return DiagramPicture::LineImg_S2_B;
    case LineColour::Green:
        return DiagramPicture::LineImg_S2_G;
    case LineColour::Red:
        return DiagramPicture::LineImg_S2_R;
    }
    return DiagramPicture::None;
}

// The default also covers None, Gateway and Device, so they report Blue.
LineColour PictureColour(DiagramPicture p) {
    switch (p) {
    case DiagramPicture::LineImg_M_G:
    case DiagramPicture::LineImg_S1_G:
    case DiagramPicture::LineImg_S2_G:
        return LineColour::Green;
    case DiagramPicture::LineImg_S2_R:
        return LineColour::Red;
    default:
        return LineColour::Blue;
    }
}

// Integer halving: length 41 gives 20, so with an even width of 4 the edges fall on whole pixels
// at 18 and 22.
int BusCentre(int length) {
    return length / 2;
}

// Row height 57: 57 × 0.04 = 2.28, rounded to 2, doubled to 4. Row height 150 gives 12.
qreal BusLineWidth(int rowHeight) {
    // Even, so the edges fall on pixel boundaries around BusCentre.
    return std::max(4.0, 2.0 * std::round(rowHeight * 0.04));
}

// A one-segment path, so the run gets the same rim, body and highlight passes as the pieces.
void DrawBusSegment(QPainter &painter, QPointF from, QPointF to, LineColour c, qreal width) {
    QPainterPath path(from);
    path.lineTo(to);
    StrokeBus(painter, path, c, width);
}

QPixmap DiagramPixmap(DiagramPicture p, QSize logicalSize, qreal dpr) {
    // None or an empty size returns a null pixmap and caches nothing.
    if (p == DiagramPicture::None || logicalSize.isEmpty()) return {};
    // Entries are only ever added, one per distinct picture, size and ratio.
    static QHash<PixKey, QPixmap> cache;
    const PixKey key{p, logicalSize.width(), logicalSize.height(), int(std::lround(dpr * 100))};
    auto it = cache.constFind(key);
    if (it != cache.constEnd()) return *it;

    // The pixmap holds logicalSize × dpr device pixels; setDevicePixelRatio lets the painters work
    // in logical units. For example, 41 × 57 at 1.5 gives 62 × 86 pixels and key ratio 150. The
    // transparent fill lets only the drawn parts cover the diagram.
    QPixmap pm(logicalSize * dpr);
    pm.setDevicePixelRatio(dpr);
    pm.fill(Qt::transparent);
    QPainter painter(&pm);
    painter.setRenderHint(QPainter::Antialiasing);
    switch (p) {
    case DiagramPicture::Gateway:
        DrawGateway(painter, logicalSize);
        break;
    case DiagramPicture::Device:
        DrawDevice(painter, logicalSize);
        break;
    default:
        DrawLinePiece(painter, p, logicalSize);
        break;
    }
    // Painting is finished before the pixmap is copied into the cache and returned.
    painter.end();
    cache.insert(key, pm);
    return pm;
}
