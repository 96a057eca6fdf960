// IOS5MessageDb: recovery of deleted messages from the raw file of an iOS 5 message database.
// The cells of table leaves that went to the freelist are read whole; then the freelist pages
// and the leaves of the live message table are carved for records of the message table in its
// three shapes (33 columns, and the 32 and 17 of older phones). What rebuilds into a message,
// is not stored yet and is no stale copy of a live message goes into the recycle store.
#include "IOS5MessageDb.h"

#include "IOS5LiveMessages.h"
#include "MessageRecoveryRun.h"
#include "MsgDate21.h"
#include "MsgIdentifiers.h"

#include <QDateTime>

#include <optional>

namespace {
// Positions in the records of table message (the column order of the phone's CREATE TABLE).
enum MessageColumn {
    kAddress = 1,
    kDate = 2,
    kText = 3,
    kFlags = 4,
    kReplace = 5,
    kSvcCenter = 6,
    kUIFlags = 10,
    kVersion = 11,
    kSubject = 12,
    kCountry = 13,
    kRead = 16,
    kMadridAttributedBody = 17,
    kMadridHandle = 18,
    kMadridGuid = 20,
    kMadridRoomname = 22,
    kMadridService = 23,
    kMadridAccount = 24,
    kMadridError = 28,
    kIsMadrid = 29,
    kMadridDateRead = 30,
    kMadridDateDelivered = 31,
    kMadridAccountGuid = 32,
};

// The shortest record that is a message: the 17 columns of the first phones.
const int kSmsColumns = 17;
// The full record of iOS 5, with is_madrid and the iMessage columns.
const int kMadridColumns = 33;

// The message table's columns in table order. No flags: every column of the phone's table
// takes NULL, so a carved record may hold type 0 anywhere but in the row-id alias.
const QList<_SqliteCol>& messageColumns()
{
    static const QList<_SqliteCol> columns = [] {
        const char* const declared[][2] = {
            {"ROWID", "INTEGER"}, {"address", "TEXT"}, {"date", "INTEGER"}, {"text", "TEXT"},
            {"flags", "INTEGER"}, {"replace", "INTEGER"}, {"svc_center", "TEXT"}, {"group_id", "INTEGER"},
            {"association_id", "INTEGER"}, {"height", "INTEGER"}, {"UIFlags", "INTEGER"}, {"version", "INTEGER"},
            {"subject", "TEXT"}, {"country", "TEXT"}, {"headers", "BLOB"}, {"recipients", "BLOB"},
            {"read", "INTEGER"}, {"madrid_attributedBody", "BLOB"}, {"madrid_handle", "TEXT"},
            {"madrid_version", "INTEGER"}, {"madrid_guid", "TEXT"}, {"madrid_type", "INTEGER"},
            {"madrid_roomname", "TEXT"}, {"madrid_service", "TEXT"}, {"madrid_account", "TEXT"},
            {"madrid_flags", "INTEGER"}, {"madrid_attachmentInfo", "BLOB"}, {"madrid_url", "TEXT"},
            {"madrid_error", "INTEGER"}, {"is_madrid", "INTEGER"}, {"madrid_date_read", "INTEGER"},
            {"madrid_date_delivered", "INTEGER"}, {"madrid_account_guid", "TEXT"},
        };
        QList<_SqliteCol> list;
        for (const auto& column : declared)
            list.append({QString::fromLatin1(column[0]), QString::fromLatin1(column[1]), false, false, false});
        list[0].primaryKey = true;
        return list;
    }();
    return columns;
}

// The layouts tried on every page, longest first: the full table, then the shapes of older
// phones whose records stop after 32 and 17 columns.
const QList<QList<_SqliteCol>>& messageLayouts()
{
    static const QList<QList<_SqliteCol>> layouts = {
        messageColumns(),
        messageColumns().mid(0, 32),
        messageColumns().mid(0, kSmsColumns),
    };
    return layouts;
}

// Numbers are tested in 64 bits: a value cut to 32 bits could pass a test its stored value fails.
qint64 number(const QList<QVariant>& values, int column)
{
    return values.at(column).toLongLong();
}

QString text(const QList<QVariant>& values, int column)
{
    return values.at(column).toString();
}

// read is 0 or 1; UIFlags one of the values the phone wrote for messages.
bool flagsValid(const QList<QVariant>& values)
{
    const qint64 read = number(values, kRead);
    const qint64 uiFlags = number(values, kUIFlags);
    return (read == 0 || read == 1) && (uiFlags == 0 || uiFlags == 4 || uiFlags == 5 || uiFlags == 6);
}

// The carver's row filter.
bool checkMessageRow(const _SqliteFileRowData& row)
{
    if (row.values.size() < kSmsColumns || !flagsValid(row.values))
        return false;
    if (row.values.size() < kMadridColumns)
        return true;
    const qint64 isMadrid = number(row.values, kIsMadrid);
    return isMadrid == 0 || isMadrid == 1;
}

// An SMS row of the full table leaves every iMessage column empty; one that does not is no
// message the phone wrote.
bool madridColumnsNull(const QList<QVariant>& values)
{
    for (int column = kMadridAttributedBody; column <= kMadridDateDelivered; ++column) {
        if (column != kIsMadrid && values.at(column).isValid())
            return false;
    }
    return true;
}
}

bool IOS5MessageDb::recoverFetchMessage(const _SqliteFileRowData& row, IOS5RecycleMsgItem& item)
{
    const QList<QVariant>& values = row.values;
    if (values.size() < kSmsColumns)
        return false;
    item.rowid = row.rowid;
    item.replace = int(number(values, kReplace));
    if (!flagsValid(values))
        return false;
    item.text = text(values, kText);
    item.service_center = text(values, kSvcCenter);
    item.subject = text(values, kSubject);
    item.country = text(values, kCountry);
    bool known = false;
    const _CountryInfo country = countryDb.infoByCode(item.country, &known);
    if (!item.country.isEmpty() && !known)
        return false;
    item.version = int(number(values, kVersion));
    g_setIOS5FixedFlags(item);

    bool madrid = false;
    if (values.size() >= kMadridColumns) {
        const qint64 isMadrid = number(values, kIsMadrid);
        if (isMadrid == 1)
            madrid = true;
        else if (isMadrid != 0 || !madridColumnsNull(values))
            return false;
    }

    qint64 date = 0; // Date21, in 64 bits until it is known to fit
    if (madrid) {
        if (text(values, kMadridService) != QLatin1String("Madrid"))
            return false;
        item.guid = text(values, kMadridGuid);
        item.service = QStringLiteral("iMessage");
        item.account = text(values, kMadridAccount);
        item.account_guid = text(values, kMadridAccountGuid);
        item.error = int(number(values, kMadridError));
        date = number(values, kDate);
        item.date_read = int(number(values, kMadridDateRead));
        item.date_delivered = int(number(values, kMadridDateDelivered));
        item.is_from_me = item.date_delivered > 0 ? 1 : 0;
        item.handle = countryInfo.formatNumber(text(values, kMadridHandle));
        const QString room = text(values, kMadridRoomname);
        item.chat_identifier = room.isEmpty() ? item.handle : room;
    } else {
        const QString address = text(values, kAddress);
        if (address.isEmpty())
            return false;
        item.guid = genUUID();
        item.service = QStringLiteral("SMS");
        item.account = QStringLiteral("e:");
        item.error = 0;
        date = g_date21FromUnixTime(number(values, kDate)); // SMS rows store Unix seconds
        item.date_read = int(date);
        item.date_delivered = int(date);
        item.is_from_me = number(values, kFlags) == 3 ? 1 : 0;
        item.handle = country.formatNumber(address);
        item.chat_identifier = item.handle;
    }
    item.date = int(date);
    return date > 0 && date <= QDateTime::currentSecsSinceEpoch() - kDate21Epoch;
}

void IOS5MessageDb::recycleDeletedMessages(JobReport* form)
{
    MessageRecoveryRun run(*this, recycleDatabase, fileRelayDir, iosDbPath, form);
    run.begin();

    // Read once, on the first record that gets this far.
    std::optional<IOS5LiveMessages> live;
    const auto store = [&](const IOS5RecycleMsgItem& item, qint64 srcRowId) {
        if (recycleDatabase.findMessage(&item) != 0)
            return;
        if (!live)
            live.emplace(*this);
        if (live->contains(item, item.handle))
            return;
        recycleDatabase.insertMessage(&item, item.chat_identifier, item.handle, srcRowId);
    };

    run.walkFreelist([&](const _SqliteFileRowData& row, qint64 cellRowid) {
        IOS5RecycleMsgItem item;
        if (recoverFetchMessage(row, item))
            store(item, cellRowid);
    });

    if (run.noteLiveTable(QStringLiteral("message"))) {
        run.carvePages([&](const _SqliteBtreePage& page) {
            // A layout whose rows all rebuild is taken as the page's shape; otherwise the
            // shorter ones may find what it missed. The same message found twice is stored once.
            QList<IOS5RecycleMsgItem> items;
            for (const QList<_SqliteCol>& layout : messageLayouts()) {
                if (run.cancelled())
                    return false;
                const QList<_SqliteFileRowData> rows = run.carve(page, layout, checkMessageRow);
                if (rows.isEmpty())
                    continue;
                bool allAccepted = true;
                for (const _SqliteFileRowData& row : rows) {
                    IOS5RecycleMsgItem item;
                    if (recoverFetchMessage(row, item))
                        items.append(item);
                    else
                        allAccepted = false;
                }
                if (allAccepted)
                    break;
            }
            for (const IOS5RecycleMsgItem& item : items) {
                if (run.cancelled())
                    return false;
                store(item, item.rowid);
            }
            return true;
        });
    }
    run.commit();
}

void IOS5MessageDb::deletedMessages(MsgData& data)
{
    openCheck();
    QList<RecycleMsg> stored = recycleDatabase.messages();
    // A copy of a live message is never shown as deleted, whichever run stored it.
    const IOS5LiveMessages live(*this);
    stored.removeIf([&live](const RecycleMsg& record) { return live.contains(record.message, record.handle); });
    recycleDatabase.mergeMessages(data, stored);
}
