#include "ExportMessagesCsv.h"

#include "MsgHashOrder.h"
#include "_MsgChat.h"
#include "_MsgHandle.h"

#include <algorithm>
#include <utility>

namespace {
// person and number of a record of the chat.
std::pair<QString, QString> csvParty(const _MsgChat* chat)
{
    if (!chat)
        return {};
    if (chat->isGroup())
        return {chat->chat_identifier, chat->chat_identifier};
    // By key, not hash order: the same model must always give the same file.
    for (const _MsgHandle* handle : g_valuesByKey(chat->handles)) {
        if (handle)
            return {handle->contactName, handle->id};
    }
    return {};
}
}

QString g_csvFormat(const QString& field)
{
    // A carriage return is quoted too: CSV readers (spreadsheets, Python's csv) end a record at
    // a bare one, which would cut the message in two.
    const bool quote = std::any_of(field.cbegin(), field.cend(), [](QChar c) {
        return c == QLatin1Char(',') || c == QLatin1Char('"') || c == QLatin1Char('\n') || c == QLatin1Char('\r');
    });
    if (!quote)
        return field;
    QString escaped = field;
    escaped.replace(QLatin1Char('"'), QLatin1String("\"\""));
    return QLatin1Char('"') + escaped + QLatin1Char('"');
}

ExportMessagesCsv::ExportMessagesCsv(QString path)
    : file(path)
{
}

void ExportMessagesCsv::init()
{
    file.open();
    file.out() << "date,send,person,number,content\n";
}

void ExportMessagesCsv::write(_MsgMessage& message)
{
    auto party = parties.find(message.chat);
    if (party == parties.end()) {
        const auto [person, number] = csvParty(message.chat);
        party = parties.insert(message.chat, {g_csvFormat(person), g_csvFormat(number)});
    }
    file.out() << dates.csvText(message.date) << ',' << (message.is_from_me != 0 ? '1' : '0') << ','
               << party->first << ',' << party->second << ',' << g_csvFormat(message.summary()) << '\n';
    file.check();
}

void ExportMessagesCsv::uninit()
{
    file.close();
}
