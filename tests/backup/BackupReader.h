// The tests' own reader of backup folders (read_backup.py: Python's standard library and the
// openssl command), so that what the program writes into a backup is checked by other code than
// the program's.
#pragma once

#include <QJsonObject>
#include <QMap>
#include <QString>

namespace backuptest {
// The folder's manifest: "db_layout", "encrypted" and "records", each with its fields, the
// SHA-1 and size of its decrypted contents and its "problems" (see read_backup.py).
QJsonObject readBackup(const QString& folder, const QString& password = {});
// The records of a reading by file id.
QMap<QString, QJsonObject> recordsById(const QJsonObject& reading);
// Every entry below the folder, folders included, with size, modification time in nanoseconds
// and SHA-1: equal digests mean no name, byte or time changed.
QJsonObject treeDigest(const QString& folder);
}
