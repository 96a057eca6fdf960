// The country of a phone, from the "Locale" lockdown value, for bringing its numbers into
// international form.
#pragma once

#include <QString>

// The lower-case country part of the locale the text names ("de_DE" gives "de"; "en", taken as
// "en_US", gives "us"). Empty when the locale has no country part, as the "C" locale that an
// empty or unusable text gives: the countries database then answers its default record.
QString g_countryCodeOfLocale(const QString& localeText);
