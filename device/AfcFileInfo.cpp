/*
 * Turns the key and value texts for one path into typed fields and answers questions about its
 * type. Validity rests on the type text alone: without st_ifmt the record is invalid, whatever its
 * size and time.
 */
#include "AfcFileInfo.h"

#include <cstring>

_AfcFileInfo::_AfcFileInfo() = default;

_AfcFileInfo::_AfcFileInfo(const QString& path)
    : path(path)
{
}

_AfcFileInfo _AfcFileInfo::fromPhone(const QString& path, const char* const* keysAndValues)
{
    _AfcFileInfo info(path);
    // Keys and values alternate up to a null: "st_size", "1024", null gives one round and a size
    // of 1024. A null list or a key without a value also ends the loop.
    for (int i = 0; keysAndValues && keysAndValues[i] && keysAndValues[i + 1]; i += 2) {
        const char* key = keysAndValues[i];
        const QByteArray value(keysAndValues[i + 1]);
        bool ok = false;
        if (std::strcmp(key, "st_ifmt") == 0) {
            info.ifmt = QString::fromLatin1(value);
        } else if (std::strcmp(key, "st_size") == 0) {
            const qint64 size = value.toLongLong(&ok);
            info.size = ok ? size : 0;
        } else if (std::strcmp(key, "st_mtime") == 0) {
            const qint64 nanoseconds = value.toLongLong(&ok);
            info.mtime = ok ? timeFromNanoseconds(nanoseconds) : QDateTime();
        }
    }
    return info;
}

QDateTime _AfcFileInfo::timeFromNanoseconds(qint64 nanoseconds)
{
    // For example, 1,500,999,999 nanoseconds become 1500 milliseconds.
    return QDateTime::fromMSecsSinceEpoch(nanoseconds / 1000000);
}

bool _AfcFileInfo::isValid() const
{
    return !ifmt.isEmpty();
}

bool _AfcFileInfo::isFile() const
{
    return ifmt.compare(QLatin1String("S_IFREG"), Qt::CaseInsensitive) == 0;
}

bool _AfcFileInfo::isDir() const
{
    return ifmt.compare(QLatin1String("S_IFDIR"), Qt::CaseInsensitive) == 0;
}

bool _AfcFileInfo::isLink() const
{
    return ifmt.compare(QLatin1String("S_IFLNK"), Qt::CaseInsensitive) == 0;
}
