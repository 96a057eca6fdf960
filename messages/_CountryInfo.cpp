/*
 * Recognises a phone number as one of a country by its length and pattern and writes it in one
 * normal form. formatNumber cleans the text, then tries its readings in a fixed order, and the
 * first that fits decides.
 */
#include "_CountryInfo.h"

#include <QHash>
#include <QRegularExpression>
#include <QStringList>

namespace {
// The compiled patterns of this thread by text: formatNumber runs for every handle and every
// address-book number, and there are only as many patterns as countries.
const QRegularExpression& compiled(const QString& pattern)
{
    // One cache per thread needs no lock. The returned reference is used at once, since a later
    // insertion may move the entries.
    thread_local QHash<QString, QRegularExpression> cache;
    auto it = cache.find(pattern);
    if (it == cache.end())
        it = cache.insert(pattern, QRegularExpression(pattern));
    return *it;
}
}

bool _CountryInfo::_isLengthValid(int length) const
{
    const QStringList parts = numc.split(QLatin1Char(','), Qt::KeepEmptyParts);
    for (const QString& part : parts) {
        if (part.toInt() == length)
            return true;
    }
    return false;
}

bool _CountryInfo::_isMatch(const QString& text) const
{
    // An empty pattern would match every text, so a record without one would accept any number.
    if (r1.isEmpty())
        return false;
    return compiled(r1).match(text).hasMatch();
}

QString _CountryInfo::formatNumber(const QString& number) const
{
    static const QRegularExpression nameOrMail(QStringLiteral("[a-zA-Z@]"));
    static const QRegularExpression notDialled(QStringLiteral("[^0-9+]"));
    if (number.contains(nameOrMail))
        return number.toLower();

    QString c = number;
    c.remove(notDialled);
    const int length = int(c.size());
    if (c.contains(QLatin1Char('+')))
        return c;
    // With pnum "99", numc "9" and a pattern matching 123456789, the inputs 123456789, 0123456789
    // and 99123456789 all become +99123456789, through this test and the two after it in turn.
    if (_isLengthValid(length) && _isMatch(c))
        return QLatin1Char('+') + pnum + c;
    if (c.startsWith(QLatin1Char('0')) && _isLengthValid(length - 1) && _isMatch(c.mid(1)))
        return QLatin1Char('+') + pnum + c.mid(1);
    // Only the length is checked here, not the pattern.
    if (c.startsWith(pnum) && _isLengthValid(length - int(pnum.size())))
        return QLatin1Char('+') + c;
    return c;
}
