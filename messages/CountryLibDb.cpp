/*
 * Looks countries up in a database that is first copied out of the program's resources. Both
 * look-ups make sure it is open, bind their code as a parameter and leave the reading to
 * firstInfo(), which falls back to defaultInfo. Opening loads that default through infoByMMC(), so
 * openCheck() and infoByMMC() call each other.
 */
#include "CountryLibDb.h"

#include "data_path_util.h"

#include <QFile>
#include <QFileInfo>

#include <stdexcept>

namespace {
const char kResource[] = ":res/countries.db";

void fillCountryInfo(_CountryInfo& info, const Sqlite3Cursor& cursor)
{
    info.sn = cursor.getText(QStringLiteral("sn"));
    info.ln = cursor.getText(QStringLiteral("ln"));
    info.mmc = cursor.getText(QStringLiteral("mmc"));
    info.n = cursor.getText(QStringLiteral("n"));
    info.numc = cursor.getText(QStringLiteral("numc"));
    info.pnum = cursor.getText(QStringLiteral("pnum"));
    // The anchors are added here, so an empty r1 gives "^$" and not an empty string.
    info.r1 = QLatin1Char('^') + cursor.getText(QStringLiteral("r1")) + QLatin1Char('$');
}
}

CountryLibDb::CountryLibDb(const QString& mmc)
    : mmc(mmc)
{
}

void CountryLibDb::openCheck()
{
    if (handle)
        return;
    const QString path = g_dataSaveDir().absoluteFilePath(QStringLiteral("countries.db"));
    if (!QFileInfo::exists(path)) {
        QFile resource(QString::fromLatin1(kResource));
        if (!resource.exists())
            throw std::runtime_error("can not find :res/countries.db.");
        // QFile::copy writes a temporary file beside the target and renames it, so a failed
        // copy leaves no partial file that later opens would take as found.
        if (!resource.copy(path))
            throw std::runtime_error(QStringLiteral("can not create %1. %2").arg(path, resource.errorString()).toStdString());
        // A copy out of the resources is read-only like them.
        QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    }
    openThrow(path, 2);
    // This must follow openThrow(): infoByMMC() calls openCheck() again, which returns at once
    // only because the handle is set. When no row fits mmc, the result is defaultInfo itself,
    // unchanged.
    defaultInfo = infoByMMC(mmc);
}

_CountryInfo CountryLibDb::firstInfo(const Sqlite3Sql& sql, bool* found)
{
    Sqlite3Cursor cursor = queryThrow(sql);
    const bool hasRow = cursor.moveNext();
    if (found)
        *found = hasRow;
    // Callers can tell this fallback from a real hit only through found.
    if (!hasRow)
        return defaultInfo;
    _CountryInfo info;
    fillCountryInfo(info, cursor);
    return info;
}

_CountryInfo CountryLibDb::infoByMMC(const QString& code, bool* found)
{
    openCheck();
    // Mobile codes are kept in mmc_sn and lead to a country by its sn; if several rows fit, the
    // first one counts.
    Sqlite3Sql sql("select c.* from mmc_sn as m inner join countries as c on m.[sn] = c.sn and m.mmc=?");
    sql.addTextParam(code);
    return firstInfo(sql, found);
}

_CountryInfo CountryLibDb::infoByCode(const QString& code, bool* found)
{
    openCheck();
    Sqlite3Sql sql("select * from countries where sn=?");
    // The parameter is raised to upper case to fit the stored sn: "de" is looked up as "DE".
    sql.addTextParam(code.toUpper());
    return firstInfo(sql, found);
}

const _CountryInfo& CountryLibDb::defCountryInfo()
{
    openCheck();
    return defaultInfo;
}
