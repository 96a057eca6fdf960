#include "AbsIOSMessageDb.h"

#include <QSet>

int AbsIOSMessageDb::checkDbType(const QString& path)
{
    Sqlite3DB db;
    db.openThrow(path, 2);
    QSet<QString> tables;
    Sqlite3Cursor cursor = db.queryThrow("select * from sqlite_master where type='table'");
    const int name = cursor.columnIndex(QStringLiteral("name"));
    while (cursor.moveNext())
        tables.insert(cursor.getText(name));
    db.close();

    static const char* const kIOS6Tables[] = {"chat", "handle", "chat_handle_join", "message", "chat_message_join"};
    for (const char* table : kIOS6Tables) {
        if (!tables.contains(QString::fromLatin1(table)))
            return 5;
    }
    return 6;
}
