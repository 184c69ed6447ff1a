#pragma once

#include <QImage>

class QPainter;

// The pixel format of what the painter draws on. A picture of a cell made
// ahead and copied in later must be drawn in it: in another format its
// antialiased edges would blend a shade differently.
QImage::Format PaintTargetFormat(const QPainter *painter);
