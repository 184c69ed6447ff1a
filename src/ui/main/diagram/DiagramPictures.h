#pragma once
// The pictures of the network diagram: the gateway, a device and the seven
// coloured pieces of the bus line. They are drawn in code so they stay crisp
// at any size and device pixel ratio; each size is rendered once and cached.

#include "ui/main/NetworkDiagram.h"

#include <QPixmap>
#include <QPointF>
#include <QSize>

class QPainter;

enum class DiagramPicture {
    None,
    Gateway,
    Device,
    LineImg_M_B,
    LineImg_M_G,
    LineImg_S1_B,
    LineImg_S1_G,
    LineImg_S2_B,
    LineImg_S2_G,
    LineImg_S2_R,
};

// The template name ("LineImg_S2_R") of a picture.
const char *DiagramPictureName(DiagramPicture p);

// Template for a line piece in a colour; None when the piece has no such colour.
DiagramPicture MasterLinePicture(LineColour c);
DiagramPicture TrunkPicture(LineColour c);
DiagramPicture DropPicture(LineColour c);
// Colour of a line picture (Blue for anything else).
LineColour PictureColour(DiagramPicture p);

// The picture at a logical size for the given device pixel ratio.
QPixmap DiagramPixmap(DiagramPicture p, QSize logicalSize, qreal dpr);

// Where the bus runs across a piece of the given length: on a pixel boundary,
// so that the even line width has sharp edges.
int BusCentre(int length);
// Bus line thickness for a row of the given height in pixels.
qreal BusLineWidth(int rowHeight);
// One straight run of bus line in the style of the line pieces.
void DrawBusSegment(QPainter &painter, QPointF from, QPointF to, LineColour c, qreal width);
