// The seam between the mobilebackup2 client (backup2tool) and the folder that holds a device
// backup: every file operation the phone asks for goes through a hook. This base class is itself
// the default hook, which works on plain files below the backup root; subclasses keep only some
// files or answer listings from a catalogue of their own.
//
// Every name comes from the phone, relative to the root. A name becomes a path only through
// pathOf(), which refuses anything that could leave the root; a refused name is never turned
// into some other path. The default operations never throw: failures are QFileDevice::FileError
// numbers with the file's error string, and the client decides what the phone is told.
//
// Threads: the client calls its hook from the thread that runs it, one operation at a time. The
// default hook keeps no state, so runs may share one.
#pragma once

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QList>
#include <QString>

class PlistCFType;

class Backup2ToolHook
{
public:
    struct DirItem {
        QString name; // without any folder part
        qint32 type = 1; // 1 regular file, 2 folder
        qint64 size = 0;
        QDateTime modified;
    };

    virtual ~Backup2ToolHook();

    // Called once per run before the phone is contacted; a subclass starts its state here. An
    // exception ends the run with it.
    virtual void beginThrow(QDir root, const QString& udid);
    // Sees every received message (after its progress was taken, before it is handled); false
    // ends the run with `code` and `error` as left here.
    virtual bool onHandleMsgContinue(QDir root, const QString& udid, const PlistCFType& message, int& code,
        QString& error);
    // The folder's files and folders, no hidden entries; empty when it is missing or refused.
    virtual QList<DirItem> dirContents(QDir root, const QString& name);
    virtual void recvFileBegin(QDir root, const QString& udid, const QString& name, const QString& deviceName);
    // `file` is already named (the client's pathOf of `name`). 0 with the file open: data is
    // written; 0 with it closed: data is read and dropped; otherwise the file fails.
    virtual int recvFileOpenWrite(QDir root, const QString& name, QFile& file, QString& error);
    virtual void recvFileEnd(QDir root, const QString& name, quint64 bytes);
    virtual int moveFile(QDir root, const QString& source, const QString& target, QString& error);
    // Always 0 by default; only the error text reaches the phone.
    virtual int removeFile(QDir root, const QString& name, QString& error);
    virtual int copyFile(QDir root, const QString& source, const QString& target, QString& error);
    // Always 0 by default.
    virtual int mkdir(QDir root, const QString& name, QString& error);

    // The absolute path of a phone's name below the root, or an empty string when the name is
    // refused: absolute, "..", a NUL, nothing left (g_containedPath), or a folder on the way that
    // is a symbolic link, which could lead out of the root. The last component may be a link;
    // the operations deal with it themselves, never following it out.
    static QString pathOf(const QDir& root, const QString& name);
    // The error text of a refused name.
    static const char* const kInvalidPath;
};
