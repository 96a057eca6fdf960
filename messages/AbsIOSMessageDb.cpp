/*
 * Tells the two schemas apart by table names alone, over a short-lived connection; one missing
 * table is enough to answer 5.
 */
#include "AbsIOSMessageDb.h"

#include <QHash>

int AbsIOSMessageDb::checkDbType(const QString& path)
{
    Sqlite3DB db;
    db.openThrow(path, 1);
    const QHash<QString, QString> tables = db.tableSchemas();
    db.close();

    static const char* const kIOS6Tables[] = {"chat", "handle", "chat_handle_join", "message", "chat_message_join"};
    for (const char* table : kIOS6Tables) {
        if (!tables.contains(QString::fromLatin1(table)))
            return 5;
    }
    return 6;
}
