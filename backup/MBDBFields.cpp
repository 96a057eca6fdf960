/*
 * Moves big-endian numbers and length-prefixed strings between a device and memory. The number
 * functions are thin wrappers over two templates, and these end in readExactly and writeExactly,
 * where a short count becomes an exception, so callers have no result to check. The string
 * functions build on the 16-bit pair. The device's position is the only state, so fields must be
 * read in the order they were written.
 */
#include "MBDBFields.h"

#include <QCoreApplication>
#include <QFileDevice>
#include <QtEndian>

#include <stdexcept>

namespace {
QString deviceName(const QIODevice& file)
{
    // A plain QIODevice, such as a QBuffer, has no file name, so messages about it use a general
    // term.
    const auto* named = qobject_cast<const QFileDevice*>(&file);
    return named ? named->fileName() : QStringLiteral("the manifest");
}

bool deviceReportsError(const QIODevice& file)
{
    // Reaching the end of a file sets no error code, which lets throwShortRead tell a truncated
    // manifest from a failing disk.
    const auto* named = qobject_cast<const QFileDevice*>(&file);
    return named && named->error() != QFileDevice::NoError;
}

[[noreturn]] void throwShortRead(const QIODevice& file)
{
    const QString text = deviceReportsError(file)
        ? file.errorString()
        : QCoreApplication::translate("MBDBParser", "%1 is damaged: it ends in the middle of a record.")
              .arg(deviceName(file));
    throw std::runtime_error(text.toStdString());
}

[[noreturn]] void throwShortWrite(const QIODevice& file)
{
    const QString text = deviceReportsError(file)
        ? file.errorString()
        : QCoreApplication::translate("MBDBParser", "Cannot write %1.").arg(deviceName(file));
    throw std::runtime_error(text.toStdString());
}

void readExactly(QIODevice& file, char* into, qint64 count)
{
    // A failed read returns -1, which differs from the count just as a short one does.
    if (file.read(into, count) != count)
        throwShortRead(file);
}

void writeExactly(QIODevice& file, const char* bytes, qint64 count)
{
    if (file.write(bytes, count) != count)
        throwShortWrite(file);
}

template <typename T> T readNumber(QIODevice& file)
{
    // Going through a byte array makes the result independent of the machine's byte order: the
    // bytes 01 02 give 258.
    char bytes[sizeof(T)];
    readExactly(file, bytes, sizeof(T));
    return qFromBigEndian<T>(bytes);
}

template <typename T> void writeNumber(QIODevice& file, T value)
{
    char bytes[sizeof(T)];
    qToBigEndian<T>(value, bytes);
    writeExactly(file, bytes, sizeof(T));
}
}

quint16 g_readInt16(QIODevice& file)
{
    return readNumber<quint16>(file);
}
quint32 g_readInt32(QIODevice& file)
{
    return readNumber<quint32>(file);
}
quint64 g_readInt64(QIODevice& file)
{
    return readNumber<quint64>(file);
}
quint8 g_readByte(QIODevice& file)
{
    return readNumber<quint8>(file);
}

MBDBParser::_MBDBBinary g_readBinary(QIODevice& file)
{
    MBDBParser::_MBDBBinary value;
    value.length = g_readInt16(file);
    // Must come before the resize: the absent mark 0xFFFF would otherwise be taken as 65535 bytes
    // to read, swallowing the fields that follow.
    if (value.length == 0 || value.length == MBDBParser::_MBDBBinary::kAbsent)
        return value;
    value.data.resize(value.length);
    readExactly(file, value.data.data(), value.length);
    return value;
}

void g_writeInt16(QIODevice& file, quint16 value)
{
    writeNumber(file, value);
}
void g_writeInt32(QIODevice& file, quint32 value)
{
    writeNumber(file, value);
}
void g_writeInt64(QIODevice& file, quint64 value)
{
    writeNumber(file, value);
}
void g_writeByte(QIODevice& file, quint8 value)
{
    writeNumber(file, value);
}

void g_writeBinary(QIODevice& file, const MBDBParser::_MBDBBinary& value)
{
    g_writeInt16(file, value.length);
    if (value.length == 0 || value.length == MBDBParser::_MBDBBinary::kAbsent)
        return;
    // A reader trusts the length to find the next field, so a mismatch would shift everything
    // after this string.
    if (value.data.size() != value.length)
        throw std::runtime_error(
            QCoreApplication::translate("MBDBParser", "A manifest string does not match its length.").toStdString());
    writeExactly(file, value.data.constData(), value.length);
}
