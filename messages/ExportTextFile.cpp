#include "ExportTextFile.h"

#include <QStringConverter>

#include <stdexcept>

ExportTextFile::ExportTextFile(const QString& path)
    : file(path)
{
}

void ExportTextFile::open()
{
    if (!file.open(QIODevice::WriteOnly | QIODevice::Text))
        throwFileError();
    stream.setDevice(&file.device());
    stream.setEncoding(QStringConverter::Utf8);
    stream.setGenerateByteOrderMark(false);
}

void ExportTextFile::check() const
{
    if (failed())
        throwFileError();
}

void ExportTextFile::close()
{
    // QTextStream::flush also flushes the file below it; a failed write shows in the stream's
    // status and the file's error, never in a return value.
    stream.flush();
    check();
    if (!file.commit())
        throwFileError();
}

bool ExportTextFile::failed() const
{
    return stream.status() != QTextStream::Ok || file.device().error() != QFileDevice::NoError;
}

void ExportTextFile::throwFileError() const
{
    const QFileDevice& device = file.device();
    const QString text = device.error() != QFileDevice::NoError
        ? device.errorString()
        : QStringLiteral("Could not write \"%1\".").arg(device.fileName());
    throw std::runtime_error(text.toUtf8().toStdString());
}
