// `recover DB CACHE_DIR`: salvages the deleted messages (and, for the iOS 6+ schema, senders) of
// a message database into the recycle store of a cache folder, the way the recovery runs on a
// device's cache, and prints what this run added:
//     messages=N senders=M
//     {"date":D,"handle":"...","text":"..."}     one line per message added, in store order
// (senders=0 for the iOS 5 schema, which has no sender table). A second run adds nothing.
//
// The recovery writes the file it reads (its WAL checkpoint, and opening a reader), so it only
// runs on the cache folder's copy: DB (with its "-wal" and "-shm") is copied to
// CACHE_DIR/file-relay/var/mobile/Library/SMS/sms.db when no copy is there yet; a copy already
// there (from an earlier run, or DB itself) is used as it is. DB itself is never opened.
#include "ProbeCommand.h"
#include "ProbeMessageDb.h"

#include "IOS5MessageDb.h"
#include "IOS6MessageDb.h"
#include "MessageDbReader.h"
#include "MessageRecycleDb.h"

#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSet>

#include <cstdio>
#include <exception>
#include <memory>

namespace {
const char kUsage[] = "usage: larkspindle-probe recover DB CACHE_DIR\n";

QSet<qint64> storedMessageKeys(MessageRecycleDb& store)
{
    QSet<qint64> keys;
    for (const RecycleMsg& record : store.messages())
        keys.insert(record.message.rowid);
    return keys;
}

int runRecover(const QStringList& arguments)
{
    if (arguments.size() != 2) {
        std::fprintf(stderr, "%s", kUsage);
        return 2;
    }
    try {
        const QDir cache(QFileInfo(arguments.at(1)).absoluteFilePath());
        const QString cached = g_messageDbPath(cache);
        if (!QFileInfo::exists(cached))
            g_probeCopyIntoCache(arguments.at(0), cache);
        else if (QFileInfo(cached).canonicalFilePath() != QFileInfo(arguments.at(0)).canonicalFilePath())
            std::fprintf(stderr, "larkspindle-probe: using the copy already in %s\n", qPrintable(cache.path()));

        const std::unique_ptr<AbsIOSMessageDb> reader = g_messageDbReader(cache, _CountryInfo(), false);
        const int type = reader->type();
        MessageRecycleDb& store = type == 6 ? static_cast<IOS6MessageDb&>(*reader).recycleDatabase
                                            : static_cast<IOS5MessageDb&>(*reader).recycleDatabase;
        const QSet<qint64> before = storedMessageKeys(store);
        const qint64 handlesBefore = store.handles().size();

        if (type == 6) {
            auto& ios6 = static_cast<IOS6MessageDb&>(*reader);
            // The senders first: messages outside the live chats find theirs among them.
            ios6.recycleDeletedHandles(nullptr);
            MsgData model;
            ios6.chats(model);
            ios6.recycleDeletedMessages(model.chats(), nullptr);
        } else {
            static_cast<IOS5MessageDb&>(*reader).recycleDeletedMessages(nullptr);
        }

        QList<RecycleMsg> added;
        for (const RecycleMsg& record : store.messages()) {
            if (!before.contains(record.message.rowid))
                added.append(record);
        }
        std::printf("messages=%lld senders=%lld\n", static_cast<long long>(added.size()),
                    static_cast<long long>(store.handles().size() - handlesBefore));
        // QJsonObject orders its keys, which is the order wanted here.
        for (const RecycleMsg& record : added) {
            const QJsonObject line{{"date", record.message.date},
                                   {"handle", record.handle},
                                   {"text", record.message.text}};
            std::printf("%s\n", QJsonDocument(line).toJson(QJsonDocument::Compact).constData());
        }
    } catch (const std::exception& e) {
        std::fprintf(stderr, "larkspindle-probe: %s\n", e.what());
        return 1;
    }
    return 0;
}

const bool registered = registerProbeCommand(
    {"recover", "DB CACHE_DIR",
     "salvage the deleted messages (and iOS 6+ senders) of DB into CACHE_DIR's recycle store, working on\n"
     "      CACHE_DIR/file-relay/var/mobile/Library/SMS/sms.db (DB is copied there when no copy is there yet);\n"
     "      prints messages=N senders=M, then one JSON line {date, handle, text} per message this run added",
     runRecover});
}
