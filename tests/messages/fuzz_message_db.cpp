// libFuzzer target over both message-database readers: the bytes are the sms.db of a device
// cache folder made here, read through the reader the program chooses (the iOS 5 one with its MMS
// parts and property-list blobs, or the iOS 6+ one) into a model, chats, messages, senders and
// attachments. The cache folder is the program's own copy, which the readers may change (the iOS
// 6+ one empties its sync tables, the iOS 5 one writes MMS parts beside it); nothing may be
// written outside it anywhere in the temporary home, where the program's data folder lies too.
#include "CountryLibDb.h"
#include "FuzzHome.h"
#include "MessageDbReader.h"
#include "MsgData.h"
#include "_MsgAttachment.h"
#include "_MsgChat.h"
#include "_MsgMessage.h"

#include <QDir>
#include <QtGlobal>

#include <cstdint>
#include <exception>

namespace {
void quiet(QtMsgType, const QMessageLogContext&, const QString&) {}

FuzzHome& home()
{
    static FuzzHome made;
    return made;
}

void readModel(const QDir& cache)
{
    const std::unique_ptr<AbsIOSMessageDb> reader = g_messageDbReader(cache, _CountryInfo(), false);
    reader->openCheck();
    MsgData model;
    reader->messages(model, 0);
    for (const _MsgChat* chat : model.chats())
        (void)chat->displayName(false);
    for (const _MsgMessage* message : model.messages()) {
        (void)message->summary();
        for (const _MsgAttachment* attachment : message->sortedAttachments())
            (void)attachment->localPath;
    }
}
}

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    qInstallMessageHandler(quiet);
    home();
    // The program's own copy of the countries database, made in the data folder on first use,
    // is made before any input so that only what an input makes the reader write shows.
    CountryLibDb countries{QString()};
    countries.openCheck();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    const QDir cache(home().freshWork());
    const QString path = g_messageDbPath(cache);
    FuzzHome::writeFile(path, bytes);
    const QMap<QString, QString> outside = home().outsideWork();

    try {
        readModel(cache);
    } catch (const std::exception&) {
    }

    home().checkNothingWrittenOutside(outside);
    return 0;
}
