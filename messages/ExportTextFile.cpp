#include "ExportTextFile.h"

#include <QStringConverter>

#include <stdexcept>

ExportTextFile::ExportTextFile(const QString& path)
    : file(path)
{
}

void ExportTextFile::open()
{
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Text))
        throwFileError();
    stream.setDevice(&file);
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
    // QTextStream::flush also flushes the QFile below it; a failed write shows in the stream's
    // status and the file's error, never in a return value.
    stream.flush();
    check();
    file.close();
    if (file.error() != QFileDevice::NoError)
        throwFileError();
}

bool ExportTextFile::failed() const
{
    return stream.status() != QTextStream::Ok || file.error() != QFileDevice::NoError;
}

void ExportTextFile::throwFileError() const
{
    const QString text = file.error() != QFileDevice::NoError
        ? file.errorString()
        : QStringLiteral("Could not write \"%1\".").arg(file.fileName());
    throw std::runtime_error(text.toUtf8().toStdString());
}
