/*
 * Derives from a stored message its readable summary, its heading and an MD5 digest of its
 * content. Both the summary and the digest build on plainText, and both treat events (a nonzero
 * item_type) apart from ordinary messages. The methods change nothing in the record and can be
 * called in any order, but they follow the pointers to handles, chat and attachments, which must
 * still be alive.
 */
#include "_MsgMessage.h"

#include "MsgDate21.h"
#include "MsgHashOrder.h"
#include "MsgOrder.h"
#include "_MsgAttachment.h"
#include "_MsgChat.h"
#include "_MsgHandle.h"

#include "safe_sort.h"
#include "textutil.h"

#include <QCryptographicHash>
#include <QLocale>
#include <QtEndian>

#include <algorithm>

namespace {
// The Unicode character that holds the place of an embedded object within text.
const QChar kObjectReplacement(0xFFFC);

// Compares code units without regard to locale, so the order of names in the digest is the same on
// every computer.
bool utf16Less(const QString& a, const QString& b)
{
    return std::lexicographical_compare(a.utf16(), a.utf16() + a.size(), b.utf16(), b.utf16() + b.size());
}

// How a person is named in an event sentence.
QString eventPerson(const _MsgHandle* handle)
{
    // A null handle stands for the owner of the messages.
    return handle ? handle->displayName(false) : QStringLiteral("You");
}

// Each marker begins with a space so that it can be appended directly to the text or to another
// marker.
QString attachmentMarker(const QString& mimeType)
{
    if (mimeType.startsWith(QLatin1String("image/"), Qt::CaseInsensitive))
        return QStringLiteral(" [IMAGE]");
    if (mimeType.startsWith(QLatin1String("video/"), Qt::CaseInsensitive))
        return QStringLiteral(" [VIDEO]");
    if (mimeType.startsWith(QLatin1String("audio/"), Qt::CaseInsensitive))
        return QStringLiteral(" [AUDIO]");
    // Equality, not a prefix: a type with parameters is no vCard here.
    if (mimeType.compare(QLatin1String("text/x-vCard"), Qt::CaseInsensitive) == 0
        || mimeType.compare(QLatin1String("text/vcard"), Qt::CaseInsensitive) == 0)
        return QStringLiteral(" [VCARD]");
    return QStringLiteral(" [ATTA]");
}
}

QString _MsgMessage::plainText() const
{
    QString result = text;
    result.remove(kObjectReplacement);
    return result;
}

QList<_MsgAttachment*> _MsgMessage::sortedAttachments() const
{
    // Taken by key first, so attachments that compare alike still come in one fixed order.
    QList<_MsgAttachment*> result;
    for (_MsgAttachment* attachment : g_valuesByKey(attachments)) {
        if (attachment)
            result.append(attachment);
    }
    g_safeSort(result, compareMsgAttachmentAsc);
    return result;
}

QString _MsgMessage::logicalHash() const
{
    QCryptographicHash md5(QCryptographicHash::Md5);
    // For an event the guid alone goes into the digest; date, handle and text play no part.
    if (item_type != 0) {
        md5.addData(guid.toUtf8());
        return QString::fromLatin1(md5.result().toHex());
    }
    if (handle)
        md5.addData(handle->id.toLower().toUtf8());
    char dateBytes[4];
    // A fixed byte order and width give the same digest on every processor.
    qToLittleEndian(qint32(date), dateBytes);
    md5.addData(QByteArrayView(dateBytes, 4));
    const char fromMe = char(is_from_me & 0xFF);
    md5.addData(QByteArrayView(&fromMe, 1));
    md5.addData(plainText().toUtf8());

    QStringList names;
    for (const _MsgAttachment* attachment : attachments) {
        // Only the lower-cased name after the last slash counts: "~/a/IMG_1.JPG" gives
        // "img_1.jpg". Without a slash lastIndexOf returns -1, and mid(0) keeps the whole name.
        if (attachment && !attachment->filename.isEmpty())
            names.append(attachment->filename.mid(attachment->filename.lastIndexOf(QLatin1Char('/')) + 1).toLower());
    }
    // The loop above visits the hash in no defined order, so unsorted names could change the
    // digest from one run to the next.
    g_safeSort(names, utf16Less);
    for (const QString& name : names)
        md5.addData(name.toUtf8());
    return QString::fromLatin1(md5.result().toHex());
}

QString _MsgMessage::summaryRawEmoji() const
{
    if (item_type != 0) {
        const QString time = QLocale::system().toString(dtFromDate21(date), QStringLiteral("dd MMM yyyy h:m AP"));
        // Every sentence is filled in one pass: a name or title that holds "%2" stays as written.
        switch (item_type) {
        case 1:
            return QStringLiteral("%1 Added %2 to the conversation.\n%3").arg(eventPerson(handle), eventPerson(otherHandle), time);
        case 2:
            return QStringLiteral("%1 named the conversation \"%2\".\n%3").arg(eventPerson(handle), group_title, time);
        case 3:
            return QStringLiteral("%1 left the conversation.\n%2").arg(eventPerson(handle), time);
        case 4:
            return QStringLiteral("%1 %2 sharing location with %3.\n%4")
                .arg(eventPerson(handle), share_status != 0 ? QStringLiteral("stopped") : QStringLiteral("started"),
                     eventPerson(otherHandle), time);
        default:
            return QStringLiteral("System Information.\n%1").arg(time);
        }
    }
    QString result = plainText();
    // Taken in key order, so the markers come out in the same sequence on each call.
    for (const _MsgAttachment* attachment : g_valuesByKey(attachments)) {
        if (attachment)
            result += attachmentMarker(attachment->mime_type);
    }
    // A message with text "Hi" and one picture gives "Hi [IMAGE]"; with the picture alone, the
    // marker's leading space is trimmed and "[IMAGE]" remains.
    return result.trimmed();
}

// Ignores both arguments, so whichever emoji is found gets the same replacement.
QString emoji_replace_handler(void*, const QString&)
{
    return QStringLiteral("[EMOJI]");
}

QString _MsgMessage::summary() const
{
    // Replacement comes last, so it also covers emoji in contact names and group titles within
    // event sentences.
    return emoji_replace(summaryRawEmoji(), emoji_replace_handler, nullptr);
}

QString _MsgMessage::contactInfo() const
{
    if (!chat)
        return QStringLiteral("unknown");
    QString heading = chat->displayName(true);
    // With several participants the title does not tell who wrote, so the message's handle is
    // added: "A (1), B (2)" becomes "A (1), B (2) (A)". A message without a handle keeps the plain
    // title.
    if (chat->handles.size() >= 2 && handle)
        heading += QStringLiteral(" (") + handle->displayName(false) + QLatin1Char(')');
    return heading;
}
