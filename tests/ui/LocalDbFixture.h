// Local databases for the window's tests, written by the sqlite3 command from a short
// description of their chats: the program's own local schema, one handle per chat.
#pragma once

#include <QList>
#include <QString>

namespace localdb {

struct Message {
    QString text;
    int minute; // the message's time: minutes after a fixed moment, so the list's order is known
    bool fromMe = false;
};

struct Chat {
    QString handle; // the other party's address, which is also the chat's shown name
    QList<Message> messages;
};

// A message database file with these chats; messages get row ids in the order given.
QString messageDb(const QString& name, const QList<Chat>& chats);

}
