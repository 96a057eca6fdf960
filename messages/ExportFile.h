// One output file of an export, written so that a failure never harms what was at its path:
// into a temporary file beside it (QSaveFile) that commit() renames onto the path, so the path
// holds either what was there before or the complete new file, never a part of it.
//
// A device, a pipe or another special file at the path (/dev/null, a FIFO) would be replaced
// by that rename, so it is written into in place, as it is. A link at the path stays: the file
// it leads to is the one replaced (target()).
#pragma once

#include <QFileDevice>
#include <QIODevice>
#include <QString>

#include <memory>

class QSaveFile;

class ExportFile {
public:
    // Looks at what is at the path to choose how to write it; opens nothing.
    explicit ExportFile(const QString& path);
    ~ExportFile();

    // False when the file cannot be opened (a missing folder, a folder at the path); the
    // device's errorString() says why. `mode` is WriteOnly, with Text when wanted.
    bool open(QIODevice::OpenMode mode);
    // The device to write into; it is the same object from construction on.
    QFileDevice& device() { return *file; }
    const QFileDevice& device() const { return *file; }
    // Writes out what is buffered and puts the file in place. False when that or any earlier
    // write failed (the device's error() and errorString() tell); the path is then as it was.
    // Destroying the object without a commit drops the temporary file.
    bool commit();

    // The file that a commit on the path replaces: the path, or where a link there leads.
    static QString target(const QString& path);

private:
    std::unique_ptr<QFileDevice> file;
    QSaveFile* saveFile = nullptr; // the file, when it is written through a temporary one
};
