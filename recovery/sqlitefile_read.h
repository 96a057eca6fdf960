// Bounded readers over a byte range [p, end) of a SQLite file held in memory. Every field of
// the file is read through these, so a damaged length or offset can never read outside the
// range: a field that does not lie wholly inside reads as 0 (or as fewer bytes).
//
// Callers keep p <= end. All multi-byte numbers are big-endian, as the SQLite file format
// stores them.
#pragma once

#include <QByteArray>
#include <QtGlobal>

// Decodes the varint at p: up to nine bytes, most significant group first, 7 bits from each of
// the first eight bytes (while the high bit is set) and all 8 bits of a ninth. Returns its
// length (1 to 9) and stores the value; returns 0 and leaves `value` alone when p is at or past
// end or the varint would need a byte at or past end.
int sqlitefile_varint(qint64& value, const quint8* p, const quint8* end);

// Bytes of the varint form of a non-negative value (1 below 2^7 ... 8 below 2^56, else 9).
int sqlitefile_varint_lengh(qint64 value);

// The byte at p (0 to 255), 0 when p is not before end.
int sqlitefile_byte(const quint8* p, const quint8* end);

// The big-endian two's-complement value at p; 0 unless all its bytes lie inside [p, end).
qint16 sqlitefile_int16(const quint8* p, const quint8* end);
qint32 sqlitefile_int32(const quint8* p, const quint8* end);
qint64 sqlitefile_int64(const quint8* p, const quint8* end);

// Copies min(n, end - p) bytes to `destination`; returns the count, 0 when nothing fits or n
// is not positive.
qint64 sqlitefile_bytes(void* destination, qint64 n, const quint8* p, const quint8* end);
// The same bytes as an array, empty when nothing fits.
QByteArray sqlitefile_bytearr(qint64 n, const quint8* p, const quint8* end);
