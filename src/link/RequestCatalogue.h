#pragma once
// Names a request frame after the command catalogue, with its arguments
// ("StartDevice MAC 5", "SetInputMemMap first, 29 entries"), for the traffic
// view. Pure functions: any bytes give a text, never a fault.

#include <QByteArrayView>
#include <QString>

QString DescribeRequest(QByteArrayView frame);
// A request of the version service on port 10000 ("22", "01", "34").
QString DescribeVersionRequest(QByteArrayView text);
