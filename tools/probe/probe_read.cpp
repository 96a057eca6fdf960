// `read DB [--country CC] [--chat ID] [--json] [--local]`: reads a message database the way the
// program reads a phone's, and prints what came out: one summary line, or the model as JSON.
// Opening a database through the reader changes it (the sync tables are emptied, "ct-phone.db"
// is written beside it, a local database gets its missing columns), so the file is first copied,
// with its "-wal" and "-shm", into a temporary cache folder, and only the copy is read: the given
// file is never opened for writing.
#include "ProbeCommand.h"
#include "ProbeMessageDb.h"

#include "MessageDbReader.h"
#include "MsgHashOrder.h"

#include <QDir>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

#include <cstdio>
#include <memory>
#include <stdexcept>

namespace {
const char kUsage[] = "usage: larkspindle-probe read DB [--country CC] [--chat ID] [--json] [--local]\n";

struct ReadOptions {
    QString path;
    QString country;
    qint64 chatId = 0;
    bool json = false;
    bool local = false;
};

bool parseOptions(const QStringList& arguments, ReadOptions& options)
{
    if (arguments.isEmpty())
        return false;
    options.path = arguments.first();
    for (int i = 1; i < arguments.size(); ++i) {
        const QString& option = arguments.at(i);
        if (option == QLatin1String("--json")) {
            options.json = true;
        } else if (option == QLatin1String("--local")) {
            options.local = true;
        } else if (option == QLatin1String("--country") && i + 1 < arguments.size()) {
            options.country = arguments.at(++i);
        } else if (option == QLatin1String("--chat") && i + 1 < arguments.size()) {
            bool ok = false;
            options.chatId = arguments.at(++i).toLongLong(&ok);
            if (!ok)
                return false;
        } else {
            return false;
        }
    }
    return true;
}

QJsonDocument modelJson(int type, const MsgData& model)
{
    QJsonArray chats;
    for (const _MsgChat* chat : model.chats()) {
        QJsonArray handles;
        for (const _MsgHandle* handle : g_valuesByKey(chat->handles))
            handles.append(handle->rowid);
        chats.append(QJsonObject{{"rowid", chat->rowid},
                                 {"identifier", chat->chat_identifier},
                                 {"displayName", chat->displayName(false)},
                                 {"lastDate", chat->lastDate},
                                 {"handles", handles}});
    }
    QJsonArray handles;
    for (const _MsgHandle* handle : g_valuesByKey(model.p()->handles)) {
        handles.append(QJsonObject{{"rowid", handle->rowid},
                                   {"id", handle->id},
                                   {"country", handle->country},
                                   {"service", handle->service},
                                   {"contactName", handle->contactName}});
    }
    QJsonArray messages;
    for (const _MsgMessage* message : model.messages()) {
        QJsonArray attachments;
        for (const _MsgAttachment* attachment : message->sortedAttachments())
            attachments.append(attachment->localPath);
        messages.append(QJsonObject{{"rowid", message->rowid},
                                    {"chat", message->chat ? message->chat->rowid : 0},
                                    {"handle_id", message->handle_id},
                                    {"date", message->date},
                                    {"is_from_me", message->is_from_me},
                                    {"summary", message->summary()},
                                    {"attachments", attachments}});
    }
    return QJsonDocument(QJsonObject{{"type", type}, {"chats", chats}, {"handles", handles}, {"messages", messages}});
}

int runRead(const QStringList& arguments)
{
    ReadOptions options;
    if (!parseOptions(arguments, options)) {
        std::fprintf(stderr, "%s", kUsage);
        return 2;
    }
    try {
        QTemporaryDir temporary;
        if (!temporary.isValid())
            throw std::runtime_error("cannot make a temporary folder");
        const QDir cache(temporary.filePath(QStringLiteral("cache")));
        g_probeCopyIntoCache(options.path, cache);
        const _CountryInfo country = g_probeCountryOf(options.country);

        const std::unique_ptr<AbsIOSMessageDb> reader = g_messageDbReader(cache, country, options.local);
        const int type = reader->type();
        reader->openCheck();
        MsgData model;
        QElapsedTimer timer;
        timer.start();
        reader->messages(model, options.chatId);
        const qint64 ms = timer.elapsed();

        const QString summary = QStringLiteral("type=%1 chats=%2 handles=%3 messages=%4 attachments=%5 ms=%6")
                                    .arg(type)
                                    .arg(model.p()->chats.size())
                                    .arg(model.p()->handles.size())
                                    .arg(model.p()->messages.size())
                                    .arg(model.p()->attachments.size())
                                    .arg(ms);
        if (options.json) {
            std::fprintf(stderr, "%s\n", qPrintable(summary));
            const QByteArray json = modelJson(type, model).toJson(QJsonDocument::Indented);
            std::fwrite(json.constData(), 1, size_t(json.size()), stdout);
        } else {
            std::printf("%s\n", qPrintable(summary));
        }
    } catch (const std::exception& e) {
        std::fprintf(stderr, "larkspindle-probe: %s\n", e.what());
        return 1;
    }
    return 0;
}

const bool registered = registerProbeCommand(
    {"read", "DB [--country CC] [--chat ID] [--json] [--local]",
     "read a message database (a copy of it, in a temporary cache folder) into the model and print\n"
     "      type=T chats=N handles=N messages=N attachments=N ms=T (ms: the reading alone), or with --json the\n"
     "      model; --country sets the default country of numbers, --local reads it as a local database",
     runRead});
}
