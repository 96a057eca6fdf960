/*
 * Turns raw reply and file bytes into decisions. Each parser cuts its input at the first zero
 * byte; bad input then yields an empty link or a due check. checkTimeBytes writes the decimal text
 * isDue reads.
 */
#include "UpdateCheck.h"

#include <QRegularExpression>
#include <QUrl>

namespace {
// The body as the web service means it: a zero byte ends the answer.
QByteArray untilZero(const QByteArray& body)
{
    const qsizetype zero = body.indexOf('\0');
    return zero < 0 ? body : body.left(zero);
}

// A day, plus the second that makes a time exactly one day old still skip.
constexpr quint32 kSkipBelowSeconds = 86401;
}

bool UpdateCheck::isDue(const QByteArray& checkTimeBytes, qint64 now)
{
    bool ok = false;
    const qint64 last = untilZero(checkTimeBytes).toLongLong(&ok);
    if (!ok || last == 0)
        return true;
    // A gap of 86400 skips, 86401 is due; a time 10 seconds ahead wraps to 4294967286, so it is
    // due.
    return quint32(now - last) >= kSkipBelowSeconds;
}

QString UpdateCheck::downloadLink(const QByteArray& body)
{
    const QString answer = QString::fromLatin1(untilZero(body)).trimmed();
    if (!answer.startsWith(QLatin1String("http://"), Qt::CaseInsensitive))
        return {};
    const QUrl url(answer, QUrl::StrictMode);
    if (!url.isValid() || url.scheme() != QLatin1String("http") || url.host().isEmpty())
        return {};
    return answer;
}

QString UpdateCheck::styledStatusLink(const QByteArray& body)
{
    static const QRegularExpression opening(QStringLiteral("^<a"), QRegularExpression::CaseInsensitiveOption);
    QString answer = QString::fromUtf8(untilZero(body));
    if (!opening.match(answer).hasMatch())
        return {};
    const QString style = QStringLiteral("color:%1;text-decoration:none;").arg(QStringLiteral("#FF8B00"));
    // Without multiline mode ^ matches only at the start, so later links stay unchanged.
    return answer.replace(opening, QStringLiteral("<a style=\"%1\"").arg(style));
}

QByteArray UpdateCheck::checkTimeBytes(qint64 now)
{
    return QByteArray::number(quint64(now));
}
