/*
 * Reads numbers and byte runs from a memory range, measuring the room left before touching a byte.
 * Fixed-width readers share one big-endian loop and fall back to 0, the varint reader checks byte
 * by byte because its length is unknown beforehand, and the copying readers shorten their count.
 */
#include "sqlitefile_read.h"

#include <algorithm>
#include <cstring>

namespace {
// Bytes available from p to end; 0 when p is not before end.
qint64 available(const quint8* p, const quint8* end)
{
    return p < end ? qint64(end - p) : 0;
}

quint64 bigEndian(const quint8* p, int width)
{
    quint64 value = 0;
    for (int i = 0; i < width; ++i)
        value = (value << 8) | p[i];
    return value;
}
}

int sqlitefile_varint(qint64& value, const quint8* p, const quint8* end)
{
    const qint64 room = available(p, end);
    quint64 result = 0;
    for (int i = 0; i < 9; ++i) {
        if (i >= room)
            return 0;
        const quint8 byte = p[i];
        if (i == 8) {
            // Eight groups of 7 bits and this full byte make up 64 bits.
            result = (result << 8) | byte;
            value = qint64(result);
            return 9;
        }
        result = (result << 7) | (byte & 0x7f);
        // A clear high bit ends the varint: 0x81 0x00 gives (1 << 7) | 0 = 128 with length 2.
        if (!(byte & 0x80)) {
            value = qint64(result);
            return i + 1;
        }
    }
    return 0; // not reached: the ninth byte always ends the loop
}

int sqlitefile_varint_lengh(qint64 value)
{
    int length = 1;
    // The unsigned shift brings in zeros. A negative value has a tenth 7-bit group, so the limit
    // of 9 applies to it.
    for (quint64 rest = quint64(value) >> 7; rest != 0 && length < 9; rest >>= 7)
        ++length;
    return length;
}

int sqlitefile_byte(const quint8* p, const quint8* end)
{
    return available(p, end) >= 1 ? int(*p) : 0;
}

qint16 sqlitefile_int16(const quint8* p, const quint8* end)
{
    // Narrowing to 16 bits before the signed cast keeps the sign: FF FE gives -2.
    return available(p, end) >= 2 ? qint16(quint16(bigEndian(p, 2))) : 0;
}

qint32 sqlitefile_int32(const quint8* p, const quint8* end)
{
    return available(p, end) >= 4 ? qint32(quint32(bigEndian(p, 4))) : 0;
}

qint64 sqlitefile_int64(const quint8* p, const quint8* end)
{
    return available(p, end) >= 8 ? qint64(bigEndian(p, 8)) : 0;
}

qint64 sqlitefile_bytes(void* destination, qint64 n, const quint8* p, const quint8* end)
{
    // A negative n becomes 0 here, before the cast to size_t could turn it into a huge count.
    const qint64 count = std::min(std::max<qint64>(n, 0), available(p, end));
    if (count > 0)
        std::memcpy(destination, p, size_t(count));
    return count;
}

QByteArray sqlitefile_bytearr(qint64 n, const quint8* p, const quint8* end)
{
    const qint64 count = std::min(std::max<qint64>(n, 0), available(p, end));
    return count > 0 ? QByteArray(reinterpret_cast<const char*>(p), qsizetype(count)) : QByteArray();
}
