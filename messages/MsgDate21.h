// Date21: the model's times, whole seconds since 2001-01-01 00:00:00 UTC in a signed 32-bit
// integer (Unix time minus 978307200).
#pragma once

#include <QDateTime>

// Unix time of Date21 0.
constexpr qint64 kDate21Epoch = 978307200;

// The Date21 value of a Unix time as a database stores it (iOS 5 SMS rows), computed in 64 bits:
// 0 for a time the model's 32-bit value cannot hold (about 68 years either side of 2001), so a
// damaged or hostile value never wraps into some other date.
int g_date21FromUnixTime(qint64 unixTime);

// The local date and time of a Date21 value. The sum is taken in 32-bit unsigned arithmetic,
// as stored values have always been read: values below -978307200 wrap to dates after 2100.
QDateTime dtFromDate21(int date21);
