#include "ExportChatOrder.h"

#include "MsgOrder.h"
#include "_MsgChat.h"
#include "_MsgMessage.h"
#include "safe_sort.h"

#include <QHash>

#include <algorithm>
#include <utility>

#include <vector>

namespace {
// The prefixes keep the two kinds of key apart: no chat identifier gives "n".
const QChar kChatPrefix = QLatin1Char('c');
const QString kNoChatKey = QStringLiteral("n");

// The one order both entry points share; Key is the key text, or its rank among the keys.
template <typename Key>
bool chatDateAsc(int lastA, const Key& keyA, const _MsgMessage* a, int lastB, const Key& keyB, const _MsgMessage* b)
{
    if (keyA == keyB)
        return compareMsgMessageAsc(a, b);
    if (lastA != lastB)
        return lastA < lastB;
    return keyA < keyB;
}

int ownLastDate(const _MsgMessage* message)
{
    return message->chat ? message->chat->lastDate : 0;
}
}

QString g_exportChatKey(const _MsgMessage& message)
{
    if (!message.chat)
        return kNoChatKey;
    return kChatPrefix + message.chat->chat_identifier.toLower();
}

bool compareMsgMessageChatDateAsc(const _MsgMessage* a, const _MsgMessage* b)
{
    return chatDateAsc(ownLastDate(a), g_exportChatKey(*a), a, ownLastDate(b), g_exportChatKey(*b), b);
}

bool compareMsgMessageChatDateDesc(const _MsgMessage* a, const _MsgMessage* b)
{
    return compareMsgMessageChatDateAsc(b, a);
}

void g_sortForChatExport(QList<_MsgMessage*>& messages, bool ascending)
{
    struct Entry {
        int last; // the newest last date of the key's chats
        int rank; // the key's place among the sorted keys
        _MsgMessage* message;
    };
    // Keys and last dates per chat (a few thousand), not per message (hundreds of thousands).
    QHash<const _MsgChat*, QString> keyOfChat;
    QHash<QString, int> lastOfKey;
    for (const _MsgMessage* message : messages) {
        if (keyOfChat.contains(message->chat))
            continue;
        const QString key = g_exportChatKey(*message);
        keyOfChat.insert(message->chat, key);
        auto found = lastOfKey.find(key);
        if (found == lastOfKey.end())
            lastOfKey.insert(key, ownLastDate(message));
        else if (ownLastDate(message) > *found)
            *found = ownLastDate(message);
    }
    QStringList distinct = lastOfKey.keys();
    g_safeSort(distinct);
    QHash<const _MsgChat*, std::pair<int, int>> placeOfChat; // (last date, rank) of the chat's key
    for (auto chat = keyOfChat.cbegin(); chat != keyOfChat.cend(); ++chat) {
        const int rank = int(std::lower_bound(distinct.cbegin(), distinct.cend(), chat.value()) - distinct.cbegin());
        placeOfChat.insert(chat.key(), {lastOfKey.value(chat.value()), rank});
    }

    std::vector<Entry> entries;
    entries.reserve(messages.size());
    for (_MsgMessage* message : std::as_const(messages)) {
        const std::pair<int, int> place = placeOfChat.value(message->chat);
        entries.push_back({place.first, place.second, message});
    }
    g_safeSort(entries.begin(), entries.end(), [ascending](const Entry& x, const Entry& y) {
        return ascending ? chatDateAsc(x.last, x.rank, x.message, y.last, y.rank, y.message)
                         : chatDateAsc(y.last, y.rank, y.message, x.last, x.rank, x.message);
    });
    for (int i = 0; i < messages.size(); ++i)
        messages[i] = entries[std::size_t(i)].message;
}
