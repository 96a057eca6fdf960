// What the probe's message-database subcommands share: a copy of the given database laid out
// as a cache folder (opening through a reader changes the file, so the given one is never
// opened) and the country of a code. The reader that fits the copy is g_messageDbReader's.
#pragma once

#include "_CountryInfo.h"

#include <QDir>
#include <QString>

// Copies the database (with its "-wal" and "-shm") to where a cache folder keeps the phone's
// sms.db and gives the copy's path. Throws std::runtime_error when it cannot.
QString g_probeCopyIntoCache(const QString& source, const QDir& cache);
// The country of an ISO code; an empty record for an empty code. Throws for an unknown code.
_CountryInfo g_probeCountryOf(const QString& code);
