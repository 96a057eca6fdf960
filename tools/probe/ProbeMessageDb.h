// What the probe's message-database subcommands share: a copy of the given database laid out
// as a cache folder (opening through a reader changes the file, so the given one is never
// opened), the country of a code, and the reader that fits the file's schema.
#pragma once

#include "AbsIOSMessageDb.h"
#include "_CountryInfo.h"

#include <QDir>
#include <QString>

#include <memory>

// Copies the database (with its "-wal" and "-shm") to where a cache folder keeps the phone's
// sms.db and gives the copy's path. Throws std::runtime_error when it cannot.
QString g_probeCopyIntoCache(const QString& source, const QDir& cache);
// The country of an ISO code; an empty record for an empty code. Throws for an unknown code.
_CountryInfo g_probeCountryOf(const QString& code);
// The reader of a database of the given schema (5 or 6) in the cache folder; with `local`, a
// local database (iOS 6+ only; throws for iOS 5).
std::unique_ptr<AbsIOSMessageDb> g_probeReaderFor(int type, const QDir& cache, const _CountryInfo& country, bool local);
