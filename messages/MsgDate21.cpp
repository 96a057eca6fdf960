#include "MsgDate21.h"

QDateTime dtFromDate21(int date21)
{
    const quint32 unixTime = quint32(date21) + quint32(kDate21Epoch);
    return QDateTime::fromSecsSinceEpoch(qint64(unixTime), Qt::LocalTime);
}
