// Opening a Manifest.db that lies in a user's backup folder without changing that folder.
//
// SQLite writes beside a database even to read it in some states: a WAL-mode database gets
// "-shm" and "-wal" files (a read-only open included), and a hot "-journal" is rolled back into
// the database. Such a database is therefore copied, with its "-wal" or "-journal", into the
// program's cache and the copy is opened; any other is opened read-only where it lies.
#pragma once

#include <QString>

#include <functional>

class Sqlite3DB;

class ManifestDbSource {
public:
    ManifestDbSource() = delete;

    // Throws std::runtime_error with a user-facing text when the file cannot be read or does not
    // begin with the SQLite header (a damaged file, or a decryption with the wrong key).
    static void checkHeaderThrow(const QString& path);

    // Opens the user's database at `path` for reading on `db`. When a copy is needed it is
    // "Manifest-snapshot.db" in the folder that `cacheFolder` gives (owner-only, asked for only
    // then), replacing the copy of an earlier call. Throws std::runtime_error for a damaged file
    // or a failed copy; the SQLite wrapper's errors pass through.
    static void openForReadingThrow(Sqlite3DB& db, const QString& path, const std::function<QString()>& cacheFolder);
};
