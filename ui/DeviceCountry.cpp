/*
 * Takes the country from QLocale's normalized name, where it follows the underscore.
 */
#include "DeviceCountry.h"

#include <QLocale>
#include <QStringList>

QString g_countryCodeOfLocale(const QString& localeText)
{
    const QStringList parts = QLocale(localeText).name().split(QLatin1Char('_'));
    return parts.size() > 1 ? parts.at(1).toLower() : QString();
}
