#include "MsgIdentifiers.h"

#include <QCryptographicHash>
#include <QUuid>
#include <QtEndian>

#include <climits>

namespace {
// The attributed string up to the length of the transfer guid. Observed in the attributedBody
// of phone messages that are one attachment; the last byte is the guid's length, 36.
const char kBodyPrefixHex[] =
    "040B73747265616D747970656481E803840140848484194E534D757461626C6541747472696275746564537472"
    "696E67008484124E5341747472696275746564537472696E67008484084E534F626A6563740085928484840F4E"
    "534D757461626C65537472696E67018484084E53537472696E67019584012B03EFBFBC86840269490101928484"
    "840C4E5344696374696F6E61727900958401690292849898225F5F6B494D46696C655472616E73666572475549"
    "444174747269627574654E616D65869284989824";
// After the guid: the message part attribute (an NSNumber 0) and the ends of the objects.
const char kBodySuffixHex[] =
    "86928498981D5F5F6B494D4D657373616765506172744174747269627574654E616D658692848484084E534E75"
    "6D626572008484074E5356616C7565009584012A849B9B00868686";

// A length in typedstream's integer form: one byte below 128, else the tag 0x81 and 16 bits or
// the tag 0x82 and 32 bits, little-endian.
QByteArray typedstreamLength(qsizetype length)
{
    QByteArray bytes;
    if (length < 0x80) {
        bytes.append(char(length));
    } else if (length <= 0x7FFF) {
        bytes.append(char(0x81));
        char word[2];
        qToLittleEndian(quint16(length), word);
        bytes.append(word, 2);
    } else {
        bytes.append(char(0x82));
        char word[4];
        qToLittleEndian(quint32(length), word);
        bytes.append(word, 4);
    }
    return bytes;
}
}

QString genChatIdentifier(const QString& seed)
{
    const QByteArray seedBytes = seed.toUtf8();
    QString digits;
    for (quint32 counter = 0; digits.size() < 18; ++counter) {
        QByteArray input(4, '\0');
        qToLittleEndian(counter, input.data());
        input += seedBytes;
        const QByteArray digest = QCryptographicHash::hash(input, QCryptographicHash::Md5);
        quint32 word = 0;
        for (int i = 0; i < 4; ++i)
            word ^= qFromLittleEndian<quint32>(digest.constData() + 4 * i);
        const qint32 value = qint32(word);
        // INT_MIN has no positive counterpart; it keeps its sign (and qAbs would overflow).
        digits += value == INT_MIN ? QString::number(value) : QString::number(value < 0 ? -value : value);
    }
    return QStringLiteral("chat") + digits.left(18);
}

QString genUUID()
{
    return QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
}

QString hashUUID(const QByteArray& bytes)
{
    const QString hex = QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Md5).toHex().toUpper());
    return hex.mid(0, 8) + QLatin1Char('-') + hex.mid(8, 4) + QLatin1Char('-') + hex.mid(12, 4) + QLatin1Char('-')
        + hex.mid(16, 4) + QLatin1Char('-') + hex.mid(20, 12);
}

QByteArray msgAttaAttributeBody(const QString& guid)
{
    static const QByteArray prefix = QByteArray::fromHex(kBodyPrefixHex);
    static const QByteArray suffix = QByteArray::fromHex(kBodySuffixHex);
    const QByteArray guidBytes = guid.toUtf8();
    QByteArray body = prefix;
    if (guidBytes.size() != 36) {
        body.chop(1);
        body += typedstreamLength(guidBytes.size());
    }
    return body + guidBytes + suffix;
}
