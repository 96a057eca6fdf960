// The live messages of an iOS 5 message database, each as the reader shows it: Date21 date,
// direction, text and the formatted address of the other party. The recovery uses them to
// tell a deleted message from a record SQLite merely left behind: when it rebalances pages it
// moves cells and leaves stale copies of live rows on freed pages and in the free space of
// leaves, and those carve exactly like deleted rows.
#pragma once

#include <QHash>
#include <QSet>
#include <QString>

class IOS5MessageDb;
struct _MsgMessage;

class IOS5LiveMessages {
public:
    // Reads every row of table message once through the reader's connection (which must be
    // open), in the reader's units: an SMS row (is_madrid 0, NULL or missing) by date minus
    // 978307200, flags 3 as sent, its address formatted by its own country; an iMessage row by
    // its date as stored, madrid_date_delivered above 0 as sent, madrid_handle formatted by the
    // device's country. A database without that table has none. Throws the wrapper's error.
    explicit IOS5LiveMessages(IOS5MessageDb& db);

    // Whether a live message has the message's date, is_from_me and text (NULL and empty alike)
    // and the formatted address.
    bool contains(const _MsgMessage& message, const QString& address) const;

private:
    // The MD5 of the four values: the texts of hundreds of thousands of rows are not kept.
    struct Key {
        quint64 high = 0;
        quint64 low = 0;
        bool operator==(const Key& other) const { return high == other.high && low == other.low; }
    };
    friend size_t qHash(const Key& key, size_t seed) { return qHashMulti(seed, key.high, key.low); }

    static Key key(int date, int fromMe, const QString& text, const QString& address);

    QSet<Key> keys;
};
