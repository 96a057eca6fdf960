// The output file of the text, CSV and HTML exports: a QFile with a UTF-8 QTextStream on it
// (no byte-order mark; Qt writes "\n" as it is on every platform this runs on).
//
// Contract: the constructor opens nothing. open() creates the file or empties an existing one.
// Every failure throws std::runtime_error with the file's error text (UTF-8): open() when the
// path cannot be opened, check() when a buffered write failed (a full disk, a lost device),
// close() when the last data or the close itself failed. After a throw the caller destroys the
// object, which closes the file; what lies in it is then incomplete.
#pragma once

#include <QFile>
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
    // Flushes, closes and throws when any of it failed.
    void close();

private:
    [[noreturn]] void throwFileError() const;
    bool failed() const;

    // Declared before the stream: the stream is destroyed first and flushes into an open file.
    QFile file;
    QTextStream stream;
};
