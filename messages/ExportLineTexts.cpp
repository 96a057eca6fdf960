/*
 * Builds a message's date and party texts afresh on each call, except in ExportPartyNames, which
 * keeps names by chat pointer.
 */
#include "ExportLineTexts.h"

#include "ExportDateText.h"
#include "_MsgChat.h"
#include "_MsgMessage.h"

#include <utility>

QString g_exportDateText(const _MsgMessage& message)
{
    // The temporary's constructor reads the time zone again on every call.
    return ExportDateText().shortText(message.date);
}

QLatin1StringView g_exportPartyPrefix(const _MsgMessage& message)
{
    return message.is_from_me != 0 ? QLatin1StringView("To: ") : QLatin1StringView("From: ");
}

QString g_exportPartyLine(const _MsgMessage& message, const QString& noChatName)
{
    return g_exportPartyPrefix(message) + (message.chat ? message.chat->displayName(true) : noChatName);
}

ExportPartyNames::ExportPartyNames(QString noChatName, Encode encode)
    : noChatName(std::move(noChatName))
    , encode(encode)
{
}

const QString& ExportPartyNames::name(const _MsgMessage& message)
{
    // A null chat is a key too, so noChatName is encoded just once.
    auto found = names.find(message.chat);
    if (found == names.end()) {
        const QString plain = message.chat ? message.chat->displayName(true) : noChatName;
        found = names.insert(message.chat, encode ? encode(plain) : plain);
    }
    // This refers into the hash, where a later insert may move the text.
    return *found;
}
