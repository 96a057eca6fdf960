// The record format shared by the cell reader and the carver: how many body bytes a serial
// type takes, how a value is decoded, and how much of a payload stays in its cell. Internal to
// the recovery library.
#pragma once

#include <QVariant>
#include <QtGlobal>

// Body bytes of a serial type: 1, 2, 3, 4, 6, 8, 8 for types 1 to 7, (N - 12) / 2 for blobs,
// (N - 13) / 2 for texts, 0 for everything else (NULL, the constants 0 and 1, the reserved
// types 10 and 11, and values of 2^63 and above).
qint64 sqliteSerialContentSize(qint64 serialType);

// Decodes the value of `serialType` at data[pos] of a body of `size` bytes and advances pos:
// fixed-width values by their full width (pos may pass size), blobs and texts by the bytes
// they could take. Integers of types 1, 2, 4 and 6 read as 0 unless wholly inside; for types
// 3, 5 and 7 missing trailing bytes count as zero bytes. Text is UTF-8 and ends at a zero byte.
// NULL, 10, 11 and values of 2^63 and above give an invalid QVariant.
QVariant sqliteRecordValue(qint64 serialType, const quint8* data, qint64 size, qint64& pos);

// Bytes of a payload of `payloadSize` that stay in a cell of a page with usable size U (the
// file format's rule: all of it up to X, else M plus the remainder modulo U - 4 when that fits
// in X, else M).
qint64 sqliteLocalPayloadSize(qint64 payloadSize, int U, bool indexPage);
