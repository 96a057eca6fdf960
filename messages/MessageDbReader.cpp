/*
 * Chooses between the two message database readers by the schema found in the file, and gives the
 * path under which a folder keeps that file.
 */
#include "MessageDbReader.h"

#include "IOS5MessageDb.h"
#include "IOS6MessageDb.h"

#include <stdexcept>

QString g_messageDbPath(const QDir& folder)
{
    return folder.absoluteFilePath(QStringLiteral("file-relay/var/mobile/Library/SMS/sms.db"));
}

std::unique_ptr<AbsIOSMessageDb> g_messageDbReader(const QDir& folder, const _CountryInfo& country, bool local)
{
    if (AbsIOSMessageDb::checkDbType(g_messageDbPath(folder)) == 6)
        return std::make_unique<IOS6MessageDb>(folder, country, local);
    // Any result other than 6 is handled as iOS 5, so a local database is refused here before a
    // reader is built.
    if (local)
        throw std::runtime_error("the file has the iOS 5 schema; local databases have the iOS 6+ schema");
    return std::make_unique<IOS5MessageDb>(folder, country);
}
