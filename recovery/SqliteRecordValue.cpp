/*
 * Decodes the columns of a record body one after another: the caller passes each serial type with
 * a shared position, and each call moves that position to where the next column starts.
 * Fixed-width numbers go through a big-endian reader that either rejects or zero-fills a truncated
 * value, and blobs and texts shrink to the bytes left. A separate calculation splits a payload
 * between its cell and the overflow pages.
 */
#include "SqliteRecordValue.h"

#include <QString>

#include <algorithm>
#include <cstring>

namespace {
// Reads `width` big-endian bytes at data[pos]; bytes past the body read as 0 when
// `zeroFill`, else the whole value is 0.
quint64 readBigEndian(const quint8* data, qint64 size, qint64 pos, int width, bool zeroFill, bool& complete)
{
    complete = pos >= 0 && pos + width <= size;
    if (!complete && !zeroFill)
        return 0;
    quint64 value = 0;
    for (int i = 0; i < width; ++i) {
        const qint64 at = pos + i;
        // With zero fill, a 3-byte integer of which only 01 02 is left reads as 0x010200, that is
        // 66048.
        value = (value << 8) | (at < size ? data[at] : 0);
    }
    return value;
}

qint64 signExtend(quint64 value, int width)
{
    // Moves the value's sign bit up to bit 63, so that the signed shift back copies it downwards:
    // the one-byte 0xFF is shifted by 56 and comes back as -1.
    const int shift = 64 - 8 * width;
    return qint64(value << shift) >> shift;
}

QVariant integerValue(const quint8* data, qint64 size, qint64& pos, int width, bool zeroFill)
{
    bool complete = false;
    const qint64 value = signExtend(readBigEndian(data, size, pos, width, zeroFill, complete), width);
    pos += width;
    if (width <= 4)
        return QVariant(int(value));
    return QVariant(qlonglong(value));
}
}

qint64 sqliteSerialContentSize(qint64 serialType)
{
    static const qint64 fixed[] = {0, 1, 2, 3, 4, 6, 8, 8};
    if (serialType >= 0 && serialType <= 7)
        return fixed[serialType];
    // Even types are blobs and odd ones texts: 18 and 19 both take 3 bytes, 12 and 13 none.
    if (serialType >= 12)
        return (serialType - (serialType % 2 == 0 ? 12 : 13)) / 2;
    return 0;
}

QVariant sqliteRecordValue(qint64 serialType, const quint8* data, qint64 size, qint64& pos)
{
    switch (serialType) {
    case 1: return integerValue(data, size, pos, 1, false);
    case 2: return integerValue(data, size, pos, 2, false);
    case 3: return integerValue(data, size, pos, 3, true);
    case 4: return integerValue(data, size, pos, 4, false);
    case 5: return integerValue(data, size, pos, 6, true);
    case 6: return integerValue(data, size, pos, 8, false);
    case 7: {
        bool complete = false;
        const quint64 bits = readBigEndian(data, size, pos, 8, true, complete);
        pos += 8;
        double value = 0;
        std::memcpy(&value, &bits, sizeof value);
        return QVariant(value);
    }
    case 8: return QVariant(0);
    case 9: return QVariant(1);
    default: break;
    }
    if (serialType < 12)
        return QVariant(); // NULL, 10, 11 and types of 2^63 and above
    const qint64 wanted = sqliteSerialContentSize(serialType);
    const qint64 taken = pos >= 0 && pos < size ? std::min(wanted, size - pos) : 0;
    const char* bytes = reinterpret_cast<const char*>(data) + (taken > 0 ? pos : 0);
    // Advances by the bytes taken, not the bytes wanted, so a truncated value leaves pos at the
    // end of the body.
    pos += taken;
    if (serialType % 2 == 0)
        return QVariant(QByteArray(bytes, qsizetype(taken)));
    // Cutting the text at a zero byte does not shift the next column, because pos has already
    // moved past the whole text.
    const void* zero = taken > 0 ? std::memchr(bytes, 0, size_t(taken)) : nullptr;
    const qint64 length = zero ? static_cast<const char*>(zero) - bytes : taken;
    return QVariant(QString::fromUtf8(bytes, qsizetype(length)));
}

qint64 sqliteLocalPayloadSize(qint64 payloadSize, int U, bool indexPage)
{
    const qint64 maxLocal = indexPage ? (qint64(U - 12) * 64 / 255) - 23 : U - 35;
    if (payloadSize <= maxLocal)
        return payloadSize;
    const qint64 minLocal = (qint64(U - 12) * 32 / 255) - 23;
    // Chosen so that the overflow pages are filled completely where possible. With U = 4096, a
    // table payload of 5000 gives 489 + 4511 % 4092 = 908 local bytes, leaving exactly 4092 for
    // one overflow page. An index payload of 2000 gives k = 2000, above the limit of 1002, so 489
    // stay.
    const qint64 k = minLocal + (payloadSize - minLocal) % (U - 4);
    return k <= maxLocal ? k : minLocal;
}
