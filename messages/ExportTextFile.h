// The output file of the text, CSV and HTML exports: an ExportFile with a UTF-8 QTextStream on
// it (no byte-order mark; Qt writes "\n" as it is on every platform this runs on).
//
// Contract: the constructor opens nothing. open() begins a temporary file beside the path;
// close() puts it in place, replacing what was there. Every failure throws std::runtime_error
// with the file's error text (UTF-8): open() when the path cannot be opened, check() when a
// buffered write failed (a full disk, a lost device), close() when the last data or putting the
// file in place failed. After a throw the caller destroys the object, which drops what was
// written: the path keeps what it held before.
#pragma once

#include "ExportFile.h"

#include <QString>
#include <QTextStream>

class ExportTextFile {
public:
    explicit ExportTextFile(const QString& path);

    void open();
    // The stream to write into; valid after open().
    QTextStream& out() { return stream; }
    // Throws when a write that the stream has already passed on to the file failed. The stream
    // buffers (a flush per record would cost more than the rest of the export), so a failure
    // shows here a few kilobytes after it happened, and at the latest in close().
    void check() const;
    // Flushes, puts the file in place and throws when any of it failed.
    void close();

private:
    [[noreturn]] void throwFileError() const;
    bool failed() const;

    // Declared before the stream: the stream is destroyed first and flushes into an open file.
    ExportFile file;
    QTextStream stream;
};
