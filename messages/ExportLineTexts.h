// The lines that every message export shows above a message's text: its date and the line that
// names the other side. Shared by the text, HTML and PDF writers so the three never drift apart.
#pragma once

#include <QHash>
#include <QString>

struct _MsgChat;
struct _MsgMessage;

// The message's date and time (local time) in the short date-time format of the system's locale.
// A writer of many messages keeps an ExportDateText instead (ExportDateText.h): same text.
QString g_exportDateText(const _MsgMessage& message);

// "To: " for a sent message (any non-zero is_from_me), else "From: ", followed by the chat's
// display name with numbers; a message without a chat gets noChatName there instead (the text
// export says "Unknown", HTML and PDF leave it empty). Not escaped.
QString g_exportPartyLine(const _MsgMessage& message, const QString& noChatName = QString());
// The first part of that line, "To: " or "From: ".
QLatin1StringView g_exportPartyPrefix(const _MsgMessage& message);

// The rest of the party line for the messages of one writer, worked out once per chat: a display
// name walks the chat's handles by key, which costs more than the rest of a message, and a
// chat's name does not change while an export runs. Each name goes through `encode` (when
// given) before it is kept, e.g. to escape it for a page.
class ExportPartyNames {
public:
    using Encode = QString (*)(const QString&);
    explicit ExportPartyNames(QString noChatName = QString(), Encode encode = nullptr);

    // The chat's display name with numbers, or noChatName without a chat; valid until the next call.
    const QString& name(const _MsgMessage& message);

private:
    const QString noChatName;
    const Encode encode;
    QHash<const _MsgChat*, QString> names;
};
