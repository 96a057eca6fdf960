/*
 * Reduces each row of the live message table to a 128-bit digest and answers whether a given
 * message matches one. The constructor makes a single pass and brings SMS and iMessage rows to the
 * same four values, which key() hashes into the set. contains() hashes its arguments through the
 * same key(), so a match needs both sides normalised alike, as recoverFetchMessage does for carved
 * rows. The set is a snapshot: rows changed after construction are not noticed.
 */
#include "IOS5LiveMessages.h"

#include "IOS5MessageDb.h"
#include "MsgDate21.h"

#include <QCryptographicHash>
#include <QtEndian>

#include <cstring>

IOS5LiveMessages::IOS5LiveMessages(IOS5MessageDb& db)
{
    // With no table the set stays empty and contains() answers false for everything.
    if (!db.tableSql.contains(QStringLiteral("message")))
        return; // nothing is live
    Sqlite3Cursor cursor = db.queryThrow("select * from message");
    const auto at = [&cursor](const char* name) { return cursor.columnIndex(QString::fromLatin1(name)); };
    const int isMadrid = at("is_madrid"), date = at("date"), text = at("text"), flags = at("flags");
    const int address = at("address"), country = at("country");
    const int madridHandle = at("madrid_handle"), madridDateDelivered = at("madrid_date_delivered");

    // Addresses repeat across a conversation's messages; formatting is the costly part.
    QHash<QString, _CountryInfo> countries;
    QHash<QString, QString> formatted; // country + '\n' + address, or '\n' + madrid_handle
    const auto format = [&](const QString& code, const QString& raw, bool madrid) {
        const QString cacheKey = (madrid ? QString() : code) + QLatin1Char('\n') + raw;
        auto known = formatted.constFind(cacheKey);
        if (known != formatted.constEnd())
            return *known;
        QString result;
        if (madrid) {
            result = db.countryInfo.formatNumber(raw);
        } else {
            auto info = countries.find(code);
            if (info == countries.end())
                info = countries.insert(code, db.countryDb.infoByCode(code));
            result = info->formatNumber(raw);
        }
        formatted.insert(cacheKey, result);
        return result;
    };

    while (cursor.moveNext()) {
        const QString body = cursor.getText(text);
        if (cursor.getInt(isMadrid) == 0) {
            // Unix time 1300000000 becomes Date21 321692800, the unit in which recovered messages
            // carry their date.
            keys.insert(key(g_date21FromUnixTime(cursor.getInt64(date)), cursor.getInt(flags) == 3 ? 1 : 0, body,
                            format(cursor.getText(country), cursor.getText(address), false)));
        } else {
            // Direction follows the same delivery-date rule as recoverFetchMessage; if the two
            // differed, stale copies would pass as deleted messages.
            keys.insert(key(cursor.getInt(date), cursor.getInt(madridDateDelivered) > 0 ? 1 : 0, body,
                            format(QString(), cursor.getText(madridHandle), true)));
        }
    }
}

bool IOS5LiveMessages::contains(const _MsgMessage& message, const QString& address) const
{
    // Any non-zero is_from_me folds to 1, because key() hashes the number itself.
    return keys.contains(key(message.date, message.is_from_me != 0 ? 1 : 0, message.text, address));
}

IOS5LiveMessages::Key IOS5LiveMessages::key(int date, int fromMe, const QString& text, const QString& address)
{
    // Fixed-width numbers and a length in front of the text, so no two value sets give the
    // same bytes.
    QCryptographicHash hash(QCryptographicHash::Md5);
    const QByteArray body = text.toUtf8();
    // The length counts UTF-8 bytes; without it "ab" + "c" and "a" + "bc" would hash alike. The
    // address comes last and needs none.
    const qint32 numbers[] = {qToLittleEndian(qint32(date)), qToLittleEndian(qint32(fromMe)),
                              qToLittleEndian(qint32(body.size()))};
    hash.addData(QByteArrayView(reinterpret_cast<const char*>(numbers), sizeof numbers));
    hash.addData(body);
    hash.addData(address.toUtf8());
    const QByteArray digest = hash.result();
    Key result;
    // The 16 digest bytes split into two 8-byte halves.
    std::memcpy(&result.high, digest.constData(), sizeof result.high);
    std::memcpy(&result.low, digest.constData() + sizeof result.high, sizeof result.low);
    return result;
}
