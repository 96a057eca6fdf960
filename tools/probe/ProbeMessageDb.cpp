#include "ProbeMessageDb.h"

#include "CountryLibDb.h"
#include "MessageDbReader.h"

#include <QFile>
#include <QFileInfo>

#include <stdexcept>

// Copies the database (and its write-ahead log and shared-memory index, which hold committed
// pages not yet in the main file) to where a cache folder keeps the phone's sms.db.
QString g_probeCopyIntoCache(const QString& source, const QDir& cache)
{
    const QFileInfo info(source);
    if (!info.isFile())
        throw std::runtime_error(QStringLiteral("%1 is no file").arg(source).toStdString());
    const QString target = g_messageDbPath(cache);
    if (!QDir().mkpath(QFileInfo(target).absolutePath()))
        throw std::runtime_error("cannot make the temporary cache folder");
    for (const char* suffix : {"", "-wal", "-shm"}) {
        const QString from = source + QLatin1String(suffix);
        if ((*suffix == 0 || QFileInfo::exists(from)) && !QFile::copy(from, target + QLatin1String(suffix)))
            throw std::runtime_error(QStringLiteral("cannot copy %1").arg(from).toStdString());
    }
    return target;
}

_CountryInfo g_probeCountryOf(const QString& code)
{
    if (code.isEmpty())
        return {};
    CountryLibDb countries{QString()};
    bool found = false;
    _CountryInfo info = countries.infoByCode(code, &found);
    if (!found)
        throw std::runtime_error(QStringLiteral("no country with the code %1").arg(code).toStdString());
    return info;
}
