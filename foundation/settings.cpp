#include "settings.h"

#include <QCoreApplication>

QString AppSettings::productId()
{
    return QStringLiteral("5E2F0C7D4B9A13E6F8D2C05A7B3E9F1D");
}

const char* AppSettings::productTitleSource()
{
    return QT_TRANSLATE_NOOP("QObject", "Larkspindle Textvault for Mac");
}

QString AppSettings::productTitle()
{
    return QCoreApplication::translate("QObject", productTitleSource());
}

QString AppSettings::versionText()
{
    return QStringLiteral("2.14.43");
}

int AppSettings::buildNumber()
{
    return 71;
}

QString AppSettings::webHost()
{
    return qEnvironmentVariable("LARKSPINDLE_WEB_HOST").trimmed();
}

QUrl AppSettings::webServiceUrl(const QString& path)
{
    const QString host = webHost();
    if (host.isEmpty())
        return {};
    QUrl url;
    url.setScheme(QStringLiteral("http"));
    url.setAuthority(host, QUrl::StrictMode);
    url.setPath(path);
    // Only a host and a port: a value carrying a user name, a path, a query or a fragment would
    // send the request somewhere other than the one host the user configured.
    const bool bareHost = !host.contains(QLatin1Char('/')) && !host.contains(QLatin1Char('?'))
        && !host.contains(QLatin1Char('#')) && !host.contains(QLatin1Char('@'));
    if (!bareHost || !url.isValid() || url.host().isEmpty())
        return {};
    return url;
}

QString AppSettings::transferTutorialPath()
{
    return QStringLiteral("/guides/transfer-messages-with-itunes.php");
}

QString AppSettings::supportAddress()
{
    return QStringLiteral("support@larkspindle.invalid");
}

QByteArray AppSettings::oldLocalDbBodyKey()
{
    return QByteArrayLiteral("C3F05E7A29D1B6480F7E3C5A92D0B16E");
}
