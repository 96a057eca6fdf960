#include "MsgHashOrder.h"

#include <algorithm>

namespace {
// The value of a key that is a decimal number (an optional "-" and digits), or false.
bool decimalKey(const QString& key, qint64& value)
{
    for (qsizetype i = 0; i < key.size(); ++i) {
        const QChar c = key.at(i);
        if (!(c >= QLatin1Char('0') && c <= QLatin1Char('9')) && !(i == 0 && c == QLatin1Char('-')))
            return false;
    }
    bool ok = false;
    value = key.toLongLong(&ok, 10);
    return ok;
}

bool utf16Less(const QString& a, const QString& b)
{
    return std::lexicographical_compare(a.utf16(), a.utf16() + a.size(), b.utf16(), b.utf16() + b.size());
}
}

bool g_msgKeyLess(const QString& a, const QString& b)
{
    qint64 x = 0, y = 0;
    const bool aNumber = decimalKey(a, x);
    const bool bNumber = decimalKey(b, y);
    if (aNumber && bNumber && x != y)
        return x < y;
    if (aNumber != bNumber)
        return aNumber;
    // Two texts, or two spellings of one number ("7" and "07").
    return utf16Less(a, b);
}
