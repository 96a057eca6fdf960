// Which reader a message database gets: the one choice that every caller (the main window, the
// probe) makes the same way, by the schema the file holds rather than the phone's iOS version.
#pragma once

#include "AbsIOSMessageDb.h"
#include "_CountryInfo.h"

#include <QDir>
#include <QString>

#include <memory>

// Where a device cache folder (or a local database folder) keeps its message database: the
// phone's own path inside the folder's "file-relay" mirror.
QString g_messageDbPath(const QDir& folder);

// The reader of the message database in the folder (g_messageDbPath), built for the schema
// checkDbType finds there: IOS6MessageDb for 6, IOS5MessageDb for 5. With `local` the folder
// is a local database, which always has the iOS 6+ schema: one of iOS 5 throws. Only the type
// probe opens the file (read-only); the reader is left unopened. A missing file or one that
// is no database throws checkDbType's std::runtime_error.
std::unique_ptr<AbsIOSMessageDb> g_messageDbReader(const QDir& folder, const _CountryInfo& country, bool local);
