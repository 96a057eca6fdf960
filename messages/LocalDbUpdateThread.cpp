/*
 * Converts old message databases into local database folders on a background thread. run() lists
 * the files once, keeps those that g_isOldLocalDb() recognises, moves each to its temporary name
 * and hands it to convertFile(). That reads view_sms row by row, builds an OldMessage from each
 * row and passes it to an ExportMessagesDb writer. The old file is deleted only after the writer
 * has finished, so a failure leaves the source in place. The first rename or conversion error ends
 * the run, and files converted before it stay converted.
 */
#include "LocalDbUpdateThread.h"

#include "ExportMessagesDb.h"
#include "MsgDate21.h"
#include "MsgIdentifiers.h"
#include "JobReport.h"
#include "Rc4.h"
#include "Sqlite3Cursor.h"
#include "Sqlite3DB.h"
#include "_MsgChat.h"
#include "_MsgHandle.h"
#include "data_path_util.h"
#include "settings.h"

#include <QCoreApplication>
#include <QDebug>
#include <QFile>
#include <QFileInfo>

#include <exception>

namespace {
const char kSuffix[] = "__tmp";

// The columns of one row of view_sms, resolved once per file.
struct OldColumns {
    int address, person, body, date, isSend;
    explicit OldColumns(const Sqlite3Cursor& cursor)
        : address(cursor.columnIndex(QStringLiteral("address")))
        , person(cursor.columnIndex(QStringLiteral("person")))
        , body(cursor.columnIndex(QStringLiteral("body")))
        , date(cursor.columnIndex(QStringLiteral("date")))
        , isSend(cursor.columnIndex(QStringLiteral("is_send")))
    {
    }
};

// One old row as the model of today: a sent or received SMS in the chat of its address.
struct OldMessage {
    // message points to handle and chat, and chat to handle, all inside this same object: a copied
    // or moved OldMessage would still point into the first one.
    _MsgHandle handle;
    _MsgChat chat;
    _MsgMessage message;

    OldMessage(const Sqlite3Cursor& row, const OldColumns& columns, const QByteArray& key)
    {
        const QString address = _CountryInfo().formatNumber(row.getText(columns.address));
        const QByteArray body = row.getBlob(columns.body);
        const QString text = body.isEmpty() ? QString() : QString::fromUtf8(g_rc4(key, body));
        // Subtracted in 64 bits and narrowed to int only afterwards; the one result serves as the
        // sent, read and delivered time.
        const int date = int(qint64(row.getInt(columns.date)) - kDate21Epoch);

        handle.id = address;
        handle.service = QStringLiteral("SMS");
        handle.contactName = row.getText(columns.person);

        chat.guid = QStringLiteral("SMS;-;") + address;
        chat.chat_identifier = address;
        chat.service_name = QStringLiteral("SMS");
        chat.account_login = QStringLiteral("E:");
        chat.handles.insert(address, &handle);

        message.handle = &handle;
        message.chat = &chat;
        message.text = text;
        message.service = QStringLiteral("SMS");
        message.account = QStringLiteral("e:");
        message.date = message.date_read = message.date_delivered = date;
        message.is_finished = 1;
        message.is_from_me = row.getInt(columns.isSend) != 0 ? 1 : 0;
        message.is_read = 1;
        message.is_sent = 1;
        message.was_data_detected = 1;
        // From the contents alone, so converting the same row again finds the same message.
        message.guid = hashUUID(message.logicalHash().toUtf8());
    }
};
}

bool g_isOldLocalDb(const QString& path)
{
    try {
        Sqlite3DB db;
        db.openThrow(path, 1);
        // SQLite reads the file's header only when first needed, so a file that is no database
        // usually fails here rather than at the open; both end in the catch below. count(*) gives
        // one row, holding 0 when there is no such view.
        Sqlite3Cursor cursor = db.queryThrow("select count(*) from sqlite_master where type='view' and name='view_sms'");
        return cursor.moveNext() && cursor.getInt(0) > 0;
    } catch (const std::exception&) {
        return false;
    }
}

// Keeps the address of progress, so the JobReport must outlive the thread.
LocalDbUpdateThread::LocalDbUpdateThread(JobReport& progress, QObject* parent)
    : QThread(parent)
    , progress(&progress)
{
}

void LocalDbUpdateThread::convertFile(const QString& workingPath)
{
    // Cuts off the last suffix: "a.db.__tmp" gives the folder "a.db". The path must therefore
    // carry the temporary suffix, or its own ending would be lost.
    const QString folder = workingPath.left(workingPath.lastIndexOf(QLatin1Char('.')));
    ExportMessagesDb writer{QDir(folder), _CountryInfo{}};
    Sqlite3DB old;
    try {
        old.openThrow(workingPath, 1);
        writer.init();
        Sqlite3Cursor cursor = old.queryThrow("select * from view_sms");
        const OldColumns columns(cursor);
        const QByteArray key = AppSettings::oldLocalDbBodyKey();
        const int total = cursor.count();
        int counter = 0;
        while (cursor.moveNext()) {
            ++counter;
            // Computed as double, since an integer division would give 0 until the last row: row
            // 50 of 200 gives 25.
            progress->invokeUpdateProgress(QString(), int(double(counter) / total * 100.0),
                QCoreApplication::translate("LocalDbUpdateThread", "SMS: %1/%2").arg(counter).arg(total));
            // Lives for one pass of the loop, so the pointers inside the record are valid only
            // during this write().
            OldMessage record(cursor, columns, key);
            writer.write(record.message);
        }
        writer.uninit();
    } catch (...) {
        // Reached for any exception, not just std::exception, so the writer also abandons its work
        // on the int that run() catches.
        writer.abandon();
        throw;
    }
    // Closed first because Windows generally refuses to delete an open file; the cursor is already
    // gone with the try block.
    old.close();
    QFile::remove(workingPath);
}

void LocalDbUpdateThread::run()
{
    const QDir dir = g_localDbDir();
    try {
        // The list is taken before the first rename, so a file renamed during this run does not
        // turn up a second time.
        const QFileInfoList files = dir.entryInfoList(QDir::Files | QDir::NoDotAndDotDot, QDir::Unsorted);
        for (const QFileInfo& file : files) {
            const QString original = file.absoluteFilePath();
            if (!g_isOldLocalDb(original)) {
                qWarning() << "local_databases: not an old local database, left alone:" << original;
                continue;
            }
            progress->invokeUpdateProgress(
                QCoreApplication::translate("LocalDbUpdateThread", "IDS_UPDATING_LOCALDB_%1").arg(file.fileName()), 0,
                QString());
            QString working = original;
            // "a.db" becomes "a.db.__tmp", while a file that an earlier run left with the suffix
            // is converted under the name it has.
            if (file.suffix().compare(QLatin1String(kSuffix), Qt::CaseInsensitive) != 0) {
                working = original + QLatin1Char('.') + QLatin1String(kSuffix);
                // QFile::rename() does not overwrite: an existing target makes it fail, and the
                // run ends here.
                if (!QFile::rename(original, working)) {
                    progress->invokeErrorOccurred(QStringLiteral("can not rename %1.").arg(original));
                    return;
                }
            }
            convertFile(working);
            converted.append(working);
        }
    } catch (int) {
        return; // no cancel button; nothing may escape the thread all the same
    } catch (const std::exception& e) {
        progress->invokeErrorOccurred(QString::fromUtf8(e.what()));
        return;
    }
    if (converted.isEmpty()) {
        progress->invokeSucceed(QString());
        return;
    }
    // Only the files of this run (each was removed once converted; this catches a removal that
    // failed): a ".__tmp" file that was skipped is not ours to delete.
    for (const QString& path : converted)
        QFile::remove(path);
    progress->invokeSucceed(QCoreApplication::translate("LocalDbUpdateThread", "IDS_LOCALDB_UPDATE_SUC_RESTART_REFRESH"));
}
