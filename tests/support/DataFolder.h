// The data folder of a window test. g_dataSaveDir keeps the path it worked out first for the
// whole process, so a test cannot move it: it empties it instead and lays out what the window
// reads at construction, local databases and virtual devices.
#pragma once

#include <QByteArray>
#include <QString>

class DataFolder
{
public:
    // Removes everything inside the data folder; the folder itself stays.
    static void clear();
    // The folder "local_databases/NAME"; with a source, its sms.db is a copy of that file.
    // Returns the path of the folder.
    static QString addLocalDb(const QString& name, const QString& sourceDb = {});
    // The folder "virtual_ios/NAME"; with a source, its sms.db is a copy of that file.
    // Returns the path of the folder.
    static QString addVirtualDevice(const QString& name, const QString& sourceDb = {});
    // A plain file directly in "local_databases" (an old single-file database, or junk).
    static QString addLocalDbFile(const QString& fileName, const QByteArray& bytes);
    // The message database inside a local database or virtual device folder.
    static QString smsDbOf(const QString& folder);
    // A file of the data folder ("last-adv"), written with the bytes.
    static QString writeFile(const QString& relativePath, const QByteArray& bytes);

    // What every test does before it builds a window: no web host (no request leaves), and the
    // device watcher pointed at a usbmuxd socket that does not exist, so no real phone shows.
    static void isolateWindow();
};
