// The program's own mobilebackup2 DeviceLink client: one backup of a USB-connected phone into a
// backup root folder (the device folder below it is named by the udid), or one restore of that
// folder to the phone. It connects, agrees on protocol 2.0 or 2.1, sends the request and serves
// the phone's messages until the phone says it is done, fails, or the user cancels. Every file
// operation goes through the hook (Backup2ToolHook.h); only the files the phone downloads are
// read here.
//
// Threads: made in the GUI thread; runThrow runs on a job's worker thread (it blocks for the
// whole run). cancel() may be called from any thread; the flag it sets is tested before each
// message, between the files and blocks of an upload, between waits for a name, before each file
// of a download and before each block sent. `update` is emitted from the run's thread.
//
// Failures are std::runtime_error with a text for the user, already HTML: what came from the
// phone (its texts, names, message names) and file error strings are encoded where they enter a
// text. The restore password and the request options are never logged.
#pragma once

#include "Backup2ToolHook.h"
#include "backup2tool_req.h"

#include "PlistCFType.h"

#include <libimobiledevice/mobilebackup2.h>

#include <QDir>
#include <QMutex>
#include <QObject>
#include <QSharedPointer>
#include <QString>

class Backup2Link;
class Backup2Raw;

class backup2tool : public QObject
{
    Q_OBJECT

public:
    // A null hook is replaced by a default Backup2ToolHook.
    backup2tool(const QString& udid, const QDir& backupRoot, QSharedPointer<Backup2ToolHook> hook,
        QObject* parent = nullptr);
    ~backup2tool() override;

    // Runs the request; returns after a finished or cancelled run, throws with the user's text
    // otherwise. A backup counts as finished only when the phone said so (its final process
    // message with ErrorCode 0, or a Disconnect after it wrote a Status.plist saying
    // "finished"): a half-sent backup taken for a whole one could later be restored over newer
    // messages.
    void runThrow(_backup2tool_req request);
    // The run itself: 0 for a finished or cancelled run, else the phone's or the hook's code
    // with its text in `error`; throws for failures of its own.
    int innerRunThrow(_backup2tool_req request, QString& error);

    // Serves one of the phone's file messages (its name and the message itself) over `link`:
    // downloads, uploads, listings, folders, moves, removals, copies and the free space, each
    // answered with its status response. False, with nothing done, for any other message.
    bool serveFileMessageThrow(Backup2Link& link, const QString& name, const PlistCFType& message);

    bool isCancel();
    void setCancel();
    double progress() const;
    QString status1() const;
    QString status2() const;

    // Sent in place of any Manifest.db the phone asks for: a file name inside the device folder.
    QString manifestDbOverride;

    // What the last run moved: files and data bytes received from the phone, and sent to it.
    quint64 filesReceived = 0;
    quint64 bytesReceived = 0;
    quint64 filesSent = 0;
    quint64 bytesSent = 0;

signals:
    void update(double pg, QString status1, QString status2);

public slots:
    void cancel();

private:
    struct Handles;

    void messageLoopThrow(Handles& handles, const _backup2tool_req& request, int& result, QString& error);
    bool phoneSaidFinished() const;
    void makeDeviceDirThrow();
    void emitUpdate(const QString& status2);
    [[noreturn]] static void failThrow(const QString& text);

    // Part of the file messages (backup2tool_files.cpp).
    void sendFilesThrow(Backup2Link& link, PlistCFType message);
    void sendFileThrow(Backup2Raw& raw, const QString& name, PlistCFType& multiStatus);
    void recvFilesThrow(Backup2Link& link, PlistCFType message);
    // One name into `name`, empty at the end of the list; false when the run was cancelled.
    bool recvFileNameThrow(Backup2Raw& raw, QString& name);
    // False when the run was cancelled inside the file.
    bool recvFileThrow(Backup2Raw& raw, const QString& name, QString& error);
    void sendDirContentsThrow(Backup2Link& link, PlistCFType message);
    void moveFilesThrow(Backup2Link& link, PlistCFType message);
    void removeFilesThrow(Backup2Link& link, PlistCFType message);
    void copyItemThrow(Backup2Link& link, PlistCFType message);

    QMutex mutex;
    QString udid;
    QDir backupRoot;
    QDir deviceDir;
    QSharedPointer<Backup2ToolHook> hook;
    QString status1Value;
    QString status2Value;
    double progressValue = 0;
    bool cancelled = false;
    QString lastError;
};
