// A handle on the phone's file service "com.apple.afc". Built with an identifier and no service;
// usable after startService until closeService. While no service runs every file operation
// returns its failure value at once and calls nothing. Nothing here shows or throws.
//
// Threads: a handle, with the AfcFiles it opened, is used by one thread at a time, the one that
// made it (in the program the device backup job's thread, which starts, uses and closes it within
// its run). Nothing guards afcClient, so no call may overlap startService or closeService. Each
// handle has a connection of its own: handles in different threads share nothing. Device events
// come on libimobiledevice's event thread and never touch a handle.
//
// Paths are the phone's own (absolute, "/" separated) and go out as UTF-8. Names that come back
// from the phone are the phone's to choose: before one names a local file it goes through
// g_containedPath with the local folder it belongs in.
#pragma once

#include "AfcFile.h"
#include "AfcFileInfo.h"
#include "iDevice.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

class QIODevice;

class mobiledevice_afc
{
public:
    explicit mobiledevice_afc(const QString& udid);
    // closeService, then the lockdown client and the device go.
    ~mobiledevice_afc();
    mobiledevice_afc(const mobiledevice_afc&) = delete;
    mobiledevice_afc& operator=(const mobiledevice_afc&) = delete;

    // Opens the device (lookup and lockdown handshake), starts "com.apple.afc" and connects to
    // it; false at the first step that fails (unknown phone, no trust, service refused). A
    // refused service start or connection is logged with the library's error name.
    bool startService();
    // Disconnects from the service; files still open on it stop working, so close them first.
    void closeService();

    // An invalid record (empty path and ifmt) when the path does not exist or the call fails.
    _AfcFileInfo fileInfo(const QString& path);
    // The names in the folder in the phone's order, without "." and ".." when skipDots; empty
    // when the folder cannot be read.
    QStringList ls(const QString& path, bool skipDots);
    // fileInfo of every name of ls(path, true), leaving out the names whose information cannot
    // be read (gone since the listing).
    QList<_AfcFileInfo> ls_finfo(const QString& path);
    bool mkdir(const QString& path);
    // The path and, for a folder, everything below it, in one call.
    bool del(const QString& path);
    bool rename(const QString& from, const QString& to);

    // Opens a file; on success the file's client is this handle's and the result true.
    bool openFile(const QString& path, afc_file_mode_t mode, AfcFile& file);
    bool readFile(const QString& path, AfcFile& file); // read only
    bool writeFile(const QString& path, AfcFile& file); // write only, created or emptied
    bool readWriteFile(const QString& path, AfcFile& file); // read and write, created when missing

    // Copies the whole file into out. True when the file was read to its end and out took
    // every byte; false when it cannot be opened, a read fails midway or out refuses a write
    // (what arrived until then stays in out).
    bool readFileContent(const QString& path, QIODevice& out);
    // The whole file; empty when it cannot be opened or a read fails midway.
    QByteArray readFileContent(const QString& path);
    // Creates or empties the file and copies everything readable from in into it. A write the
    // phone takes only in part is completed; one it refuses ends the copy. True only when every
    // byte read from in reached the phone and the file was closed cleanly; on false the phone's
    // file may hold only part of the data.
    bool writeFileContent(const QString& path, QIODevice& in);
    bool writeFileContent(const QString& path, const QByteArray& data);

    iDevice device;
    // Null until startService succeeds and after closeService.
    afc_client_t afcClient = nullptr;
};
