// The identifiers that the program makes for chats, messages and attachments.
#pragma once

#include <QByteArray>
#include <QString>

// "chat" and 18 digits derived from the seed (the iOS 5 reader's group chat identifier): the
// same seed always gives the same identifier. A "-" can stand among the digits in the one case
// of a word that XORs to -2147483648.
QString genChatIdentifier(const QString& seed);
// A new random (version 4) UUID: 36 characters, upper-case hex in 8-4-4-4-12, no braces.
QString genUUID();
// The MD5 of the bytes as upper-case hex in the same 8-4-4-4-12 shape (no version bits set).
QString hashUUID(const QByteArray& bytes);
// The typedstream (NSArchiver) attributed body of a message that is one attachment: U+FFFC
// carrying the attachment's transfer guid and a message part number. The template serves the
// guids that callers pass (36 bytes, UUID form: 200 + 36 + 72 bytes); a guid of another
// length gets its own length written in typedstream's integer form.
QByteArray msgAttaAttributeBody(const QString& guid);
