/*
 * Rebuilds a copy of the phone's message database on a worker thread, with the chosen messages
 * merged in, and lists the files to be written afterwards. run() copies the file, rebuildThrow()
 * empties the copy and refills it from the source, attached to the same connection as "src", and
 * listItems() follows on success. Phone messages get new row ids, so PhoneRows notes old and new
 * ids in temp.restore_rows, from which joinPhoneRows() recreates the chat and attachment joins.
 * Errors and a cancel reach run() as exceptions; it closes the copy before deleting it.
 */
#include "IOS6RestoreMessagesThread.h"

#include "IOS6MessageDb.h"
#include "JobReport.h"
#include "MsgChatRows.h"
#include "MsgMessageColumns.h"
#include "ProgressThrottle.h"
#include "_MsgAttachment.h"
#include "_MsgChat.h"
#include "_MsgMessage.h"
#include "safe_sort.h"
#include "utf8mac.h"

#include <QDateTime>
#include <QDebug>
#include <QFile>
#include <QFileInfo>

#include <cstdlib>
#include <exception>
#include <stdexcept>
#include <vector>

namespace {
// Thrown as a plain int, so that a cancel passes by the std::exception handler in run() and ends
// without an error message.
constexpr int kCancelled = -1;
// Chats that the recycle store makes for salvaged messages whose chat it cannot name.
constexpr qint64 kPlaceholderChatLimit = -2047483647;
constexpr int kProgressIntervalMs = 250;
const QStringList kSideSuffixes {QStringLiteral("-wal"), QStringLiteral("-shm"), QStringLiteral("-journal")};

// Phone column names are outside input: quoted as identifiers, never pasted bare.
QString quoted(const QString& name)
{
    // Doubling an inner quote keeps it part of the name: a"b becomes "a""b".
    return QLatin1Char('"') + QString(name).replace(QLatin1Char('"'), QStringLiteral("\"\"")) + QLatin1Char('"');
}

// Without the rowid column an insert lets SQLite number the row afresh; with it the row keeps its
// id. The same list serves as target and as select list, so the columns pair up by name whatever
// their order in the table.
QString columnList(Sqlite3DB& db, const QString& table, const QString& prefix, bool withRowid)
{
    QStringList names;
    for (const _SqliteCol& column : db.tableColumns(table)) {
        if (withRowid || column.name.compare(QLatin1String("rowid"), Qt::CaseInsensitive) != 0)
            names.append(prefix + quoted(column.name));
    }
    return names.join(QLatin1Char(','));
}

// One statement prepared once and run for every phone row; the wrapper prepares per call.
class Prepared {
public:
    // When the prepare fails, SQLite leaves m_stmt null, so the throw from here leaks nothing
    // although the destructor will not run.
    Prepared(Sqlite3DB& db, const QString& sql)
        : m_db(db.handle)
    {
        if (sqlite3_prepare_v2(m_db, sql.toUtf8().constData(), -1, &m_stmt, nullptr) != SQLITE_OK)
            fail();
    }
    ~Prepared() { sqlite3_finalize(m_stmt); }
    Prepared(const Prepared&) = delete;
    Prepared& operator=(const Prepared&) = delete;

    // Runs with the parameters; gives the first column of the first row, or 0.
    qint64 run(qint64 first, qint64 second = 0, bool two = false)
    {
        // The reset comes before a run, not after it, so a select that found a row stays open
        // until the next run or the destructor. The statements must therefore be gone before "src"
        // is detached.
        sqlite3_reset(m_stmt);
        sqlite3_bind_int64(m_stmt, 1, first);
        if (two)
            sqlite3_bind_int64(m_stmt, 2, second);
        return stepFirst();
    }
    qint64 runText(const QString& text)
    {
        sqlite3_reset(m_stmt);
        const QByteArray utf8 = text.toUtf8();
        // The bytes in utf8 die on return while the statement keeps its binding, so SQLite has to
        // take its own copy (SQLITE_TRANSIENT).
        sqlite3_bind_text(m_stmt, 1, utf8.constData(), int(utf8.size()), SQLITE_TRANSIENT);
        return stepFirst();
    }

private:
    qint64 stepFirst()
    {
        // A statement without a result row, such as an insert, gives 0. Callers read 0 as "not
        // found", which works because the row ids looked up here are not 0.
        const int rc = sqlite3_step(m_stmt);
        if (rc == SQLITE_ROW)
            return sqlite3_column_int64(m_stmt, 0);
        if (rc != SQLITE_DONE)
            fail();
        return 0;
    }
    [[noreturn]] void fail() const
    {
        throw std::runtime_error(QStringLiteral("Writing the message database failed. %1")
                                     .arg(QString::fromUtf8(sqlite3_errmsg(m_db)))
                                     .toStdString());
    }

    sqlite3* m_db;
    sqlite3_stmt* m_stmt = nullptr;
};

// Puts phone rows (from the attached "src") into the copy and remembers where each went, so
// that their chat and attachment joins follow them at the end.
class PhoneRows {
public:
    explicit PhoneRows(IOS6MessageDb& work)
        : m_db(work)
        , m_insert(work,
              QStringLiteral("insert or ignore into main.message(%1) select %1 from src.message where rowid=?1")
                  .arg(columnList(work, QStringLiteral("message"), QString(), false)))
        , m_sameGuid(work,
              QStringLiteral("select m.rowid from main.message m where m.guid=(select guid from src.message where rowid=?1)"))
        , m_byGuid(work, QStringLiteral("select rowid from src.message where guid=?1"))
        , m_remember(work, QStringLiteral("insert or ignore into temp.restore_rows(src,dst) values(?1,?2)"))
    {
    }

    // The copy's row for the phone row: found by guid, else inserted with all its columns.
    qint64 put(qint64 phoneRow)
    {
        // The insert is ignored when the row clashes with one already in the copy;
        // sqlite3_changes() is then 0 and the row is looked up by guid. Example: phone row 50 was
        // put as row 7 because it was also a chosen message; when its own turn comes, nothing is
        // inserted and 7 is returned. The change count has to be read before another statement
        // writes.
        m_insert.run(phoneRow);
        qint64 row = sqlite3_changes(m_db.handle) == 1 ? sqlite3_last_insert_rowid(m_db.handle) : 0;
        if (row == 0)
            row = m_sameGuid.run(phoneRow);
        if (row == 0)
            throw std::runtime_error(QStringLiteral("message row %1 cannot be copied.").arg(phoneRow).toStdString());
        // A second put() of the same phone row is ignored here too, since src is the table's
        // primary key.
        m_remember.run(phoneRow, row, true);
        return row;
    }
    // The phone's row of the guid; 0 when the phone has none.
    qint64 phoneRowOf(const QString& guid) { return m_byGuid.runText(guid); }

private:
    IOS6MessageDb& m_db;
    Prepared m_insert;
    Prepared m_sameGuid;
    Prepared m_byGuid;
    Prepared m_remember;
};

// Rows keep their row ids, so the chat, handle and attachment ids that the phone's messages and
// joins refer to stay valid in the copy. Messages must not go this way: they are renumbered.
void copyTable(IOS6MessageDb& work, const char* table)
{
    const QString name = QString::fromLatin1(table);
    const QString columns = columnList(work, name, QString(), true);
    work.executeThrow(QStringLiteral("insert into main.%1(%2) select %2 from src.%1").arg(name, columns));
}

// Must run before beginEdit(), because SQLite refuses "vacuum" inside a transaction. Setting the
// sequences to 0 lets the numbering of new messages start again at 1 instead of after the phone's
// highest id.
void emptyCopy(IOS6MessageDb& work)
{
    for (const char* sql : {"delete from attachment", "delete from chat", "delete from handle", "delete from message",
             "delete from message_attachment_join", "delete from chat_message_join", "delete from chat_handle_join",
             "update sqlite_sequence set seq=0 where name in ('handle', 'chat', 'message', 'attachment')", "vacuum"})
        work.executeThrow(sql);
}

// The phone's joins of every phone row now in the copy, in the order of the copy's rows.
void joinPhoneRows(IOS6MessageDb& work)
{
    // The message_date column is not in every schema; where it exists it is filled from the
    // message's own date. Only the message id is translated: with phone row 50 now at 7, the join
    // (3, 50) becomes (3, 7).
    const bool withDate = work.tableDeclares(QStringLiteral("chat_message_join"), QStringLiteral("message_date"));
    work.executeThrow(withDate
            ? "insert or replace into main.chat_message_join(chat_id,message_id,message_date) "
              "select j.chat_id, r.dst, m.date from src.chat_message_join j join temp.restore_rows r on r.src=j.message_id "
              "join src.message m on m.rowid=j.message_id order by r.dst, j.chat_id"
            : "insert or replace into main.chat_message_join(chat_id,message_id) "
              "select j.chat_id, r.dst from src.chat_message_join j join temp.restore_rows r on r.src=j.message_id "
              "order by r.dst, j.chat_id");
    // "Or replace" matters here: a chosen message that was written as the phone's row may have had
    // the same attachment joined already in rebuildThrow().
    work.executeThrow("insert or replace into main.message_attachment_join(message_id,attachment_id) "
                      "select r.dst, a.attachment_id from src.message_attachment_join a "
                      "join temp.restore_rows r on r.src=a.message_id order by r.dst, a.attachment_id");
}

qint64 magnitude(qint64 value)
{
    return value < 0 ? -value : value;
}
}

// An example of why the order is not transitive, as key/date: A 10/100, B 20/50, C 41/75. A goes
// before B by key, B before C by date (their key gap is 21), and C before A by date.
bool compareInsertDataLess(const _MsgInsertData& left, const _MsgInsertData& right)
{
    // Differences in 64 bits: 32-bit keys and dates far apart would overflow.
    const qint64 keyGap = magnitude(left.key - right.key);
    const qint64 dateGap = magnitude(qint64(left.date) - qint64(right.date));
    const bool existingFirst = left.isExisting && !right.isExisting;
    // Keys 100 and 105 with dates 1060 and 1000 have gaps of 5 and 60, so 100 goes first although
    // it is later. With 121 in place of 105 the gap is 21, the dates decide, and 121 goes first.
    // Recycled messages and keys of 0 or below go by date.
    if (left.key > 0 && right.key > 0 && !left.isRecycled && !right.isRecycled && keyGap <= 20 && dateGap <= 120)
        return left.key == right.key ? existingFirst : left.key < right.key;
    return left.date == right.date ? existingFirst : left.date < right.date;
}

IOS6RestoreMessagesThread::IOS6RestoreMessagesThread(const _CountryInfo& phoneCountry,
    const QList<_MsgMessage*>& chosen, IOS6MessageDb* source, JobReport& form, QObject* parent)
    : QThread(parent)
    , country(phoneCountry)
    , messages(chosen)
    , sourceDb(source)
    , progress(&form)
{
}

void IOS6RestoreMessagesThread::run()
{
    progress->invokeUpdateProgress(tr("IDS_MERGING_IOS6_MESSAGES"), 0, QString());
    skippedCount = 0;
    restoredCount = 0;
    items.clear();

    // IOS6MessageDb would create an empty database in place of a missing one.
    const QString source = sourceDb->iosDbPath;
    if (!QFileInfo(source).isFile()) {
        progress->invokeErrorOccurred(tr("The phone's message database %1 is missing.").arg(source));
        return;
    }
    m_copyPath = source + QString::number(quint64(QDateTime::currentSecsSinceEpoch()));
    // Only the main file is copied. Closing the last connection to a WAL-mode database moves its
    // log into that file, so this has to come before the copy.
    sourceDb->close();
    // QFile::copy() does not overwrite, so an existing file of that name also ends here. The path
    // is cleared so that copyPath() does not name a file this run did not make.
    if (!QFile::copy(source, m_copyPath)) {
        progress->invokeErrorOccurred(QStringLiteral("copy database to %1 failed.").arg(m_copyPath));
        m_copyPath.clear();
        return;
    }

    QList<const _MsgMessage*> withAttachments;
    {
        // The block closes the connection before listItems() hands the file on; withAttachments is
        // declared outside because it is needed after that.
        IOS6MessageDb work(sourceDb->baseDir, country, false);
        work.setIOSDbPath(m_copyPath);
        try {
            rebuildThrow(work, withAttachments);
        } catch (int) {
            // Closed first: on Windows an open file cannot be deleted, and closing also drops the
            // unfinished transaction.
            work.close();
            removeCopy();
            return;
        } catch (const std::exception& e) {
            work.close();
            removeCopy();
            progress->invokeErrorOccurred(QString::fromUtf8(e.what()));
            return;
        }
    }
    listItems(withAttachments);
    progress->invokeSucceed(QString());
}

// The order of steps matters: empty the copy, attach the source, begin the transaction, copy the
// side tables, write messages in sorted order, add the phone's joins, commit, detach, checkpoint.
// A throw at any point leaves the clean-up to run().
void IOS6RestoreMessagesThread::rebuildThrow(IOS6MessageDb& work, QList<const _MsgMessage*>& withAttachments)
{
    work.openCheck();
    emptyCopy(work);
    // Bound, never pasted: the path is the user's.
    work.executeThrow(Sqlite3Sql(QStringLiteral("attach database ? as src"), {sourceDb->iosDbPath}));
    work.beginEdit();
    for (const char* table : {"chat", "handle", "chat_handle_join", "attachment"})
        copyTable(work, table);
    if (work.tableDeclares(QStringLiteral("chat"), QStringLiteral("properties"), Qt::CaseInsensitive))
        work.executeThrow("update chat set properties=null");
    // A temp table belongs to the connection and is not stored in the copy's file.
    work.executeThrow("create temp table restore_rows(src integer primary key, dst integer not null)");

    std::vector<_MsgInsertData> order;
    {
        // Just the id and date of each phone message are held in memory; PhoneRows fetches the
        // full row later by its id. The inner block ends the cursor before the writing starts.
        Sqlite3Cursor rows = work.queryThrow("select rowid, date from src.message");
        while (rows.moveNext()) {
            _MsgInsertData entry;
            entry.key = rows.getInt64(0);
            entry.date = g_date21FromStored(rows.getInt64(1));
            entry.isExisting = true;
            order.push_back(entry);
        }
    }
    for (const _MsgMessage* message : messages) {
        if (!message->chat || message->chat->rowid <= kPlaceholderChatLimit) {
            qDebug() << "IOS6RestoreMessagesThread skip message with unknown chat.";
            ++skippedCount;
            continue;
        }
        // Messages of this kind count neither as skipped nor as restored.
        if (message->item_type != 0 && !work.isItemTypeEnabled())
            continue;
        ++restoredCount;
        if (!message->attachments.isEmpty())
            withAttachments.append(message);
        _MsgInsertData entry;
        entry.key = message->sourceRowId;
        entry.date = message->date;
        entry.payload = message;
        entry.isRecycled = message->isRecycled;
        order.push_back(entry);
    }
    // Also reached with an empty choice. It stops the run before any message is written.
    if (restoredCount == 0)
        throw std::runtime_error(tr("IDS_NO_VALID_MESSAGE_RESTORE_TO_IOS_%1_UNKNOWN_CHAT_MSG").arg(skippedCount).toStdString());
    // std::sort has undefined behaviour with a comparison that is not transitive.
    g_safeSort(order.begin(), order.end(), compareInsertDataLess);

    {
        // The block finalizes the prepared statements, which read from "src", before the commit
        // and the detach.
        PhoneRows phoneRows(work);
        MsgChatRows chatRows(work);
        ProgressThrottle throttle(kProgressIntervalMs);
        const int total = int(order.size());
        int counter = 0;
        for (const _MsgInsertData& entry : order) {
            if (progress->cancelled)
                throw kCancelled;
            int percent = 0;
            // The counter advances here for each entry, whether or not an update is due. Entry 200
            // of 400 gives int(49.5), so 49 percent.
            if (throttle.due(++counter, total, percent))
                progress->invokeUpdateProgress(QString(), int(double(counter) / total * 99.0), QString());
            if (entry.isExisting) {
                phoneRows.put(entry.key);
                continue;
            }
            const _MsgMessage& message = *entry.payload;
            const qint64 chatRow = chatRows.chatRow(*message.chat);
            const qint64 handleRow = message.handle ? chatRows.handleRowInChat(chatRow, *message.handle) : 0;
            // A guid already in the copy came from an earlier entry, either as the phone's row or
            // as the same message chosen twice. No second row is written, but its attachments are
            // still joined below.
            qint64 messageRow = work.findMessage(message.guid);
            if (messageRow == 0) {
                // The phone's own message, chosen from an earlier copy: the phone's row wins.
                if (const qint64 phoneRow = phoneRows.phoneRowOf(message.guid)) {
                    // put() records the pair, so this row gets its chat from joinPhoneRows() and
                    // needs no join here.
                    messageRow = phoneRows.put(phoneRow);
                } else {
                    const qint64 otherRow
                        = message.otherHandle ? chatRows.handleRowInChat(chatRow, *message.otherHandle) : 0;
                    messageRow = work.insertMessage(message, handleRow, otherRow, QString());
                    // joinPhoneRows() knows nothing of this message, as it has no phone row, so
                    // its chat join is written at once.
                    work.joinChatMessage(chatRow, messageRow, g_date21ToNanoseconds(message.date));
                    work.updateChatLastDate21(chatRow, message.date);
                }
            }
            if (message.chat->isGroup() && message.handle)
                work.updateChatLastHandle(chatRow, message.handle->id);
            for (const _MsgAttachment* attachment : message.sortedAttachments()) {
                qint64 attachmentRow = work.findAttachment(*attachment);
                if (attachmentRow == 0)
                    attachmentRow = work.insertAttachment(*attachment);
                work.joinMessageAtta(messageRow, attachmentRow);
            }
        }
    }
    // Needs the complete restore_rows table, so it comes after the loop and before the table is
    // dropped.
    joinPhoneRows(work);
    if (work.tableDeclares(QStringLiteral("message"), QStringLiteral("has_dd_results"), Qt::CaseInsensitive))
        work.executeThrow("update message set has_dd_results=0");
    // The deletions above ran the phone's triggers, which record deletions for its sync.
    work.emptySyncTables();
    work.executeThrow("drop table temp.restore_rows");
    work.endEdit(true);
    // SQLite cannot detach a database that is part of an open transaction, hence after the commit.
    work.executeThrow("detach database src");
    // A WAL-mode copy must be whole in its main file: only that file goes into the backup.
    QString error;
    if (work.exec(QStringLiteral("PRAGMA wal_checkpoint(TRUNCATE)"), error) != SQLITE_OK)
        throw std::runtime_error(error.toStdString());
    work.close();
    const QFileInfo wal(m_copyPath + QStringLiteral("-wal"));
    if (wal.exists() && wal.size() > 0)
        throw std::runtime_error(tr("%1 could not be checkpointed.").arg(m_copyPath).toStdString());
}

void IOS6RestoreMessagesThread::listItems(const QList<const _MsgMessage*>& withAttachments)
{
    items.append(IOSMergeWAFiles2iTunesBKThread::_Item(
        QStringLiteral("HomeDomain"), m_copyPath, QStringLiteral("Library/SMS/sms.db"), true, true));
    for (const _MsgMessage* message : withAttachments) {
        for (const _MsgAttachment* attachment : message->sortedAttachments()) {
            // The path in the backup starts at "Library/": "~/Library/SMS/Attachments/ab/1.jpg" is
            // cut at index 2. An attachment without that part, or without a local file, is left
            // out of the list while its message stays in the database.
            const qsizetype library = attachment->filename.indexOf(QLatin1String("Library/"));
            if (library < 0 || !QFileInfo(attachment->localPath).isFile())
                continue;
            items.append(IOSMergeWAFiles2iTunesBKThread::_Item(QStringLiteral("MediaDomain"), attachment->localPath,
                utf8mac_to(attachment->filename.mid(library)), false, true));
        }
    }
}

// Side files that do not exist are no error, as the results are ignored. The path is cleared last
// because the removals are built from it.
void IOS6RestoreMessagesThread::removeCopy()
{
    for (const QString& suffix : kSideSuffixes)
        QFile::remove(m_copyPath + suffix);
    QFile::remove(m_copyPath);
    m_copyPath.clear();
}
