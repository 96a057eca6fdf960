// The big-endian field readers and writers that Manifest.mbdb is made of, shared by the
// manifest reader and writer. A string is a 16-bit length and that many bytes; 0xFFFF is an
// absent string and 0 an empty one, neither followed by bytes.
//
// Every reader and writer throws std::runtime_error when the device gives or takes fewer bytes
// than the field has: the device's error text when it reports one, else a text naming the file
// and saying that it ends inside a record. Nothing is retried; the device stays where it got to.
#pragma once

#include "MBDBParser.h"

class QIODevice;

quint16 g_readInt16(QIODevice& file);
quint32 g_readInt32(QIODevice& file);
quint64 g_readInt64(QIODevice& file);
quint8 g_readByte(QIODevice& file);
// A string cut short by the end of the file is an error too: its bytes would not match its length.
MBDBParser::_MBDBBinary g_readBinary(QIODevice& file);

void g_writeInt16(QIODevice& file, quint16 value);
void g_writeInt32(QIODevice& file, quint32 value);
void g_writeInt64(QIODevice& file, quint64 value);
void g_writeByte(QIODevice& file, quint8 value);
// Writes the length and, for a valid string, the bytes; `length` must equal the byte count.
void g_writeBinary(QIODevice& file, const MBDBParser::_MBDBBinary& value);
