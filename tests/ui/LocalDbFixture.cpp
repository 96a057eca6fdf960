/*
 * Builds one SQL script from a list of chats, the schema first and the rows after it, and hands it
 * to msgfixture, which yields the path of the finished message database. Row ids are counted here
 * instead of being left to the database, so the join rows can name a handle, a chat or a message
 * without reading anything back.
 */
#include "LocalDbFixture.h"

#include "MsgDbFixture.h"

#include <gtest/gtest.h>

#include <QFile>

#include <algorithm>

namespace localdb {
namespace {
// 2020-01-01 00:00 UTC in seconds since 2001-01-01.
constexpr qint64 kBaseDate = 599616000;

// Doubles each single quote, so it's becomes 'it''s'. The copy is needed because replace changes
// the string it is called on.
QString quoted(const QString& text)
{
    return "'" + QString(text).replace("'", "''") + "'";
}

QString readFile(const QString& path)
{
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << path.toStdString();
    return QString::fromUtf8(file.readAll());
}
}

QString messageDb(const QString& name, const QList<Chat>& chats)
{
    QString sql = readFile(QStringLiteral(LARK_LOCALDB_DDL));
    int messageId = 0;
    for (int c = 0; c < chats.size(); ++c) {
        const Chat& chat = chats[c];
        // Ids start at 1, and a chat shares its id with its handle, so chat_handle_join gets the
        // same number twice.
        const int id = c + 1;
        const QString service = chat.handle.contains('@') ? "iMessage" : "SMS";
        // A chat without messages keeps 0 and so _last equals kBaseDate; minutes 5 and 2 give 5,
        // hence 599616300.
        int last = 0;
        for (const Message& m : chat.messages)
            last = std::max(last, m.minute);
        sql += QString("INSERT INTO handle (ROWID, id, service) VALUES (%1, %2, '%3');").arg(id).arg(quoted(chat.handle), service);
        sql += QString("INSERT INTO chat (ROWID, guid, style, state, chat_identifier, service_name, _last) VALUES "
                       "(%1, %2, 45, 3, %3, '%4', %5);")
                   .arg(id)
                   .arg(quoted(service + ";-;" + chat.handle), quoted(chat.handle), service)
                   .arg(kBaseDate + 60 * qint64(last));
        sql += QString("INSERT INTO chat_handle_join VALUES (%1, %1);").arg(id);
        for (const Message& m : chat.messages) {
            // Counted across all chats, since they share one message table.
            ++messageId;
            sql += QString("INSERT INTO message (ROWID, guid, text, handle_id, service, date, is_from_me) VALUES "
                           "(%1, 'G-%1', %2, %3, '%4', %5, %6);")
                       .arg(messageId)
                       .arg(quoted(m.text))
                       .arg(id)
                       .arg(service)
                       .arg(kBaseDate + 60 * qint64(m.minute))
                       .arg(m.fromMe ? 1 : 0);
            sql += QString("INSERT INTO chat_message_join VALUES (%1, %2);").arg(id).arg(messageId);
        }
    }
    return msgfixture::smsDbPath(msgfixture::phoneFolder(name, sql));
}

}
