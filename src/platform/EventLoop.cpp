/*
 * Sets QT_NO_GLIB to 1 only when the environment has not set it.
 */
#include "platform/EventLoop.h"

#include <QByteArray>
#include <QtGlobal>

void PreferQtEventLoop() {
    if (!qEnvironmentVariableIsSet("QT_NO_GLIB")) qputenv("QT_NO_GLIB", QByteArrayLiteral("1"));
}
