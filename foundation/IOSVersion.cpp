/*
 * Turns version text into a list of numbers, so that versions compare by value and not letter by
 * letter: 9.10 is above 9.9, as 10 - 9 gives 1.
 */
#include "IOSVersion.h"

#include <QRegularExpression>
#include <QStringList>

#include <algorithm>

_IOSVersion::_IOSVersion(const QString& text)
{
    const QRegularExpression number(QStringLiteral("\\.?(\\d+)"));
    QRegularExpressionMatchIterator it = number.globalMatch(text);
    while (it.hasNext())
        parts.append(it.next().captured(1).toInt()); // 0 when it does not fit
}

int _IOSVersion::compare(const _IOSVersion& other) const
{
    const qsizetype common = std::min(parts.size(), other.parts.size());
    for (qsizetype i = 0; i < common; ++i) {
        // Both are non-negative, so the difference cannot overflow.
        if (parts.at(i) != other.parts.at(i))
            return parts.at(i) - other.parts.at(i);
    }
    // Reached when the common part is equal: 9.3 against 9.3.0 gives 2 - 3 = -1, and a text
    // without digits is below any that has them.
    return int(parts.size() - other.parts.size());
}

QString _IOSVersion::toString() const
{
    QStringList numbers;
    for (const int n : parts)
        numbers.append(QString::number(n));
    return numbers.join(QLatin1Char('.'));
}
