/*
 * Accepts an identifier by a list of allowed characters, so path separators and dots fail without
 * being named.
 */
#include "device_udid.h"

namespace {
constexpr int kMaxUdidLength = 64;
}

bool g_isSafeDeviceUdid(const QString& udid)
{
    if (udid.isEmpty() || udid.size() > kMaxUdidLength)
        return false;
    for (const QChar c : udid) {
        // Plain range tests, because QChar::isLetterOrNumber also accepts letters and digits
        // outside ASCII.
        const bool ok = (c >= QLatin1Char('a') && c <= QLatin1Char('z'))
            || (c >= QLatin1Char('A') && c <= QLatin1Char('Z')) || (c >= QLatin1Char('0') && c <= QLatin1Char('9'))
            || c == QLatin1Char('-');
        if (!ok)
            return false;
    }
    return true;
}
