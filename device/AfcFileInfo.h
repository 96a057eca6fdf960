// What the phone's file service says about one path.
#pragma once

#include <QDateTime>
#include <QString>

struct _AfcFileInfo
{
    _AfcFileInfo();
    explicit _AfcFileInfo(const QString& path);

    // Built from the phone's key and value texts ("st_ifmt", "st_size", "st_mtime"; others are
    // ignored). A size or time that is not a decimal number leaves 0 or a null time.
    static _AfcFileInfo fromPhone(const QString& path, const char* const* keysAndValues);
    // The phone's "st_mtime" (nanoseconds since 1970 UTC) as a local time, whole milliseconds by
    // integer division: the digits below the millisecond are dropped, never rounded.
    static QDateTime timeFromNanoseconds(qint64 nanoseconds);

    bool isValid() const;
    bool isFile() const;
    bool isDir() const;
    bool isLink() const;

    // The path that was asked for; empty when reading the information failed.
    QString path;
    // "st_size"; 0 when the phone gave none.
    qint64 size = 0;
    // "st_mtime" as a local time.
    QDateTime mtime;
    // "st_ifmt": "S_IFREG", "S_IFDIR", "S_IFLNK" ...; empty when reading the information failed.
    QString ifmt;
};
