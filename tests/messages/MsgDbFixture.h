// Fixture folders for the message database tests: a device cache folder (or local database
// folder) with its "file-relay/var/mobile/Library/SMS/sms.db" built by the sqlite3 command from
// SQL text, and the sqlite3 command again to look at what the program wrote.
#pragma once

#include "_CountryInfo.h"

#include <QDir>
#include <QString>

namespace msgfixture {
// The SQL text of a file in tests/messages/fixtures.
QString fixtureSql(const QString& name);
// Runs SQL on the database file with the sqlite3 command; its output, trimmed (rows one a line,
// columns separated by "|"). A failing command fails the test.
QString sqlite(const QString& path, const QString& sql);
// The message database path of a cache or local database folder.
QString smsDbPath(const QDir& folder);
// A fresh folder whose sms.db holds the SQL.
QDir phoneFolder(const QString& name, const QString& sql);
// The phone's address book pair below the folder (AddressBook.sqlitedb and
// AddressBookImages.sqlitedb) with one person, "Ann Lee", numbers 0151 12345678 and 0170 1234567
// and a thumbnail 0x0304.
void addAddressBook(const QDir& folder);
// Germany as the countries database has it (calling code 49, mobiles 15x/16x/17x).
_CountryInfo germany();
// The bytes of a file, to prove that reading left it as it was.
QByteArray fileBytes(const QString& path);
}
