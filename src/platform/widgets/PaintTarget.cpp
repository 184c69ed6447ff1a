/*
 * Finds the pixel format of the device a painter draws on, asking the paint engine for its device
 * first and falling back to the painter's own.
 */
#include "platform/widgets/PaintTarget.h"

#include <QPaintEngine>
#include <QPainter>
#include <QPixmap>

QImage::Format PaintTargetFormat(const QPainter *painter) {
    const QPaintEngine *engine = painter->paintEngine();
    const QPaintDevice *target = engine ? engine->paintDevice() : painter->device();
    if (target && target->devType() == QInternal::Image)
        return static_cast<const QImage *>(target)->format();
    if (target && target->devType() == QInternal::Pixmap)
        return static_cast<const QPixmap *>(target)->hasAlphaChannel()
                   ? QImage::Format_ARGB32_Premultiplied
                   : QImage::Format_RGB32;
    // Anything that is neither an image nor a pixmap, or no device at all, is taken as
    // premultiplied ARGB.
    return QImage::Format_ARGB32_Premultiplied;
}
