#include "MsgDate21.h"

#include <limits>

int g_date21FromUnixTime(qint64 unixTime)
{
    // Compared before subtracting: unixTime - kDate21Epoch itself overflows near the 64-bit limits.
    constexpr qint64 lowest = qint64(std::numeric_limits<int>::min()) + kDate21Epoch;
    constexpr qint64 highest = qint64(std::numeric_limits<int>::max()) + kDate21Epoch;
    if (unixTime < lowest || unixTime > highest)
        return 0;
    return int(unixTime - kDate21Epoch);
}

QDateTime dtFromDate21(int date21)
{
    const quint32 unixTime = quint32(date21) + quint32(kDate21Epoch);
    return QDateTime::fromSecsSinceEpoch(qint64(unixTime), Qt::LocalTime);
}
