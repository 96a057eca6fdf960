#include "ManifestDbSource.h"

#include "BackupFileOutput.h"
#include "Sqlite3DB.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QUrl>

#include <stdexcept>

namespace {
// The first 16 bytes of every SQLite 3 database; bytes 18 and 19 (write and read version) are
// 2 for a database in WAL mode.
const QByteArray kSqliteHeader("SQLite format 3\0", 16);
constexpr int kHeaderLength = 100;

const QStringList kSideFiles {QStringLiteral("-wal"), QStringLiteral("-journal")};

QByteArray readHeaderThrow(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        throw std::runtime_error(QCoreApplication::translate("BackupManifest", "can not open %1. %2")
                                     .arg(path, file.errorString())
                                     .toStdString());
    }
    const QByteArray header = file.read(kHeaderLength);
    if (header.size() < kHeaderLength || !header.startsWith(kSqliteHeader)) {
        throw std::runtime_error(
            QCoreApplication::translate("BackupManifest", "%1 is damaged: it is not an SQLite database.")
                .arg(path)
                .toStdString());
    }
    return header;
}

bool needsCopy(const QString& path, const QByteArray& header)
{
    if (header.at(18) == 2 || header.at(19) == 2)
        return true;
    for (const QString& suffix : kSideFiles) {
        if (QFileInfo::exists(path + suffix))
            return true;
    }
    return false;
}

void copyThrow(const QString& from, const QString& to)
{
    QFile input(from);
    if (!input.open(QIODevice::ReadOnly)) {
        throw std::runtime_error(QCoreApplication::translate("BackupManifest", "can not open %1. %2")
                                     .arg(from, input.errorString())
                                     .toStdString());
    }
    QSaveFile out;
    BackupFileOutput::openThrow(out, to, false, BackupFileOutput::kOwnerOnly);
    BackupFileOutput::copyBlocksThrow(input, from, out);
    BackupFileOutput::commitThrow(out);
}

// A read-only URI: "mode=ro" keeps SQLite from ever opening the file for writing.
QString readOnlyUri(const QString& path)
{
    return QUrl::fromLocalFile(QFileInfo(path).absoluteFilePath()).toString(QUrl::FullyEncoded)
        + QStringLiteral("?mode=ro");
}
}

void ManifestDbSource::checkHeaderThrow(const QString& path)
{
    readHeaderThrow(path);
}

void ManifestDbSource::openForReadingThrow(
    Sqlite3DB& db, const QString& path, const std::function<QString()>& cacheFolder)
{
    const QByteArray header = readHeaderThrow(path);
    if (!needsCopy(path, header)) {
        db.openThrow(readOnlyUri(path), SQLITE_OPEN_READONLY | SQLITE_OPEN_URI);
        return;
    }

    const QString copy = QDir(cacheFolder()).absoluteFilePath(QStringLiteral("Manifest-snapshot.db"));
    // A side file left from an earlier copy would be taken as this copy's.
    for (const QString& suffix : QStringList {QString(), QStringLiteral("-shm")} + kSideFiles)
        QFile::remove(copy + suffix);
    for (const QString& suffix : kSideFiles) {
        if (QFileInfo::exists(path + suffix))
            copyThrow(path + suffix, copy + suffix);
    }
    copyThrow(path, copy);
    // Read-write, so that SQLite can bring the WAL into the copy or roll the journal back.
    db.openThrow(copy, SQLITE_OPEN_READWRITE);
}
