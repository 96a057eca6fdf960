// The hook of the device backup: the phone runs its ordinary backup and sends every file, but
// only the files the program needs reach the disk: the backup's own manifest and status files,
// one further fixed file, and (with includeNonAppFiles) every file that belongs to no user app,
// the message and address-book databases among them. Every file sent, kept or not, goes into the
// catalogue (FakeDNameDb), from which the next backup's folder listings are answered: the phone
// then takes its earlier backup as complete and sends only what changed, and the dropped files
// are neither stored nor sent again.
//
// Paths made from the phone's names (a kept file looked up on disk, the "Snapshot" listing,
// removals) go through pathOf, so nothing outside the root is read or removed. Moves are the
// default ones and leave the catalogue alone: its key is a file's last name component only, so a
// file the phone moves keeps its row.
//
// Threads: every operation runs on the backup job's thread; construction and destruction on the
// GUI thread before the job starts and after it ended. No lock.
#pragma once

#include "Backup2ToolHook.h"
#include "FakeDNameDb.h"

#include <QHash>
#include <QList>
#include <QRegularExpression>
#include <QSet>
#include <QString>

class FakeBackup2ToolHook : public Backup2ToolHook
{
public:
    FakeBackup2ToolHook();
    ~FakeBackup2ToolHook() override;

    // Whether a file is kept on disk. `localName` is relative to the root as the phone gives it
    // (its last component is the catalogue key); an empty `deviceName` is taken from the catalogue.
    bool isFileIncluded(QDir root, const QString& localName, const QString& deviceName);
    // Asks the phone's installation proxy for its user apps and their app and group containers.
    // A phone that cannot be asked leaves both empty: then no file counts as an app's.
    void readAppuids(const QString& udid);

    // The first container UUID in a device-side name, upper-cased; empty when there is none.
    static QString containerUuid(const QString& deviceName);

    void beginThrow(QDir root, const QString& udid) override;
    QList<DirItem> dirContents(QDir root, const QString& name) override;
    void recvFileBegin(QDir root, const QString& udid, const QString& name, const QString& deviceName) override;
    int recvFileOpenWrite(QDir root, const QString& name, QFile& file, QString& error) override;
    void recvFileEnd(QDir root, const QString& name, quint64 bytes) override;
    int removeFile(QDir root, const QString& name, QString& error) override;
    int copyFile(QDir root, const QString& source, const QString& target, QString& error) override;
    int mkdir(QDir root, const QString& name, QString& error) override;

    static constexpr const char* kCatalogueName = "dname.sqlite";

    bool includeNonAppFiles = false;
    // Bundle identifiers whose app files are kept.
    QSet<QString> selectedAppIds;
    FakeDNameDb dnameDb;
    // Lower-case file names that are always kept.
    QSet<QString> alwaysKept;
    // A match anywhere in a device-side name keeps the file.
    QList<QRegularExpression> includePatterns;
    // Bundle identifier to the upper-case UUIDs of its app container and group containers.
    QHash<QString, QSet<QString>> appContainers;
    QSet<QString> allAppContainers;

private:
    // The last file announced and whether it is kept: a backup asks for every file twice in a
    // row (catalogued, then opened), and a second look-up of its row would cost a query per file.
    QString announced;
    bool announcedKept = false;

    // root/udid, or the catalogue's failure for a udid that names no folder below the root.
    static QString deviceFolderThrow(const QDir& root, const QString& udid);
    // Opens root/udid/dname.sqlite, creating it when missing; throws the user's text on failure.
    void openCatalogueThrow(const QDir& root, const QString& udid);
};
