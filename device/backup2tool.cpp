/*
 * Drives one backup or restore over the phone's mobilebackup2 service. A run opens the connection
 * step by step, sends the request and then serves the phone, which leads from there on: it asks
 * for files, listings or folder changes, and the message loop answers until the phone ends the
 * session. The hook sees each received message first and can end the run. Failures are thrown
 * directly or come back as a code with a text, which runThrow turns into an exception, so callers
 * deal with exceptions only. The cancel flag is shared between threads under the mutex.
 */
#include "backup2tool.h"

#include "Backup2ClientLink.h"
#include "Backup2Raw.h"
#include "backup2tool_texts.h"
#include "device_udid.h"
#include "iDevice.h"
#include "textutil.h"

#include <QElapsedTimer>
#include <QFileInfo>
#include <QMutexLocker>

#include <cstdlib>
#include <stdexcept>

#include <sys/stat.h>

namespace {
// The percentage sits at a different place in each kind of message: element 3 for downloads, moves
// and removals, element 2 for uploads. Other messages give 0, which the loop takes as "no news"
// and keeps the last value.
double progressOf(const QString& name, const PlistCFType& message)
{
    int index = -1;
    if (name == QLatin1String("DLMessageDownloadFiles") || name == QLatin1String("DLMessageMoveFiles")
        || name == QLatin1String("DLMessageMoveItems") || name == QLatin1String("DLMessageRemoveFiles")
        || name == QLatin1String("DLMessageRemoveItems"))
        index = 3;
    else if (name == QLatin1String("DLMessageUploadFiles"))
        index = 2;
    return index < 0 ? 0 : message.at(index).CFNumberDouble(0);
}
}

// Released on every way out of a run, in this order, each only while still held.
struct backup2tool::Handles {
    idevice_t device = nullptr;
    lockdownd_client_t lockdown = nullptr;
    lockdownd_service_descriptor_t service = nullptr;
    mobilebackup2_client_t client = nullptr;

    ~Handles()
    {
        releaseService();
        releaseLockdown();
        releaseClientAndDevice();
    }
    // Each release sets its handle to null, so one made early in the run is not repeated by the
    // destructor.
    void releaseService()
    {
        if (service) {
            lockdownd_service_descriptor_free(service);
            service = nullptr;
        }
    }
    void releaseLockdown()
    {
        if (lockdown) {
            lockdownd_client_free(lockdown);
            lockdown = nullptr;
        }
    }
    // Freeing the client sends the phone DeviceLink's Disconnect.
    void releaseClientAndDevice()
    {
        // The client goes before the device it was opened on.
        if (client) {
            mobilebackup2_client_free(client);
            client = nullptr;
        }
        if (device) {
            idevice_free(device);
            device = nullptr;
        }
    }
};

// Without a hook the default one is used, so the other methods never test for null. deviceDir is
// only a path at this point; innerRunThrow checks the udid before the folder is created or read.
backup2tool::backup2tool(
    const QString& udid, const QDir& backupRoot, QSharedPointer<Backup2ToolHook> hook, QObject* parent)
    : QObject(parent)
    , udid(udid)
    , backupRoot(backupRoot)
    , deviceDir(backupRoot.absoluteFilePath(udid))
    , hook(hook ? hook : QSharedPointer<Backup2ToolHook>::create())
{
}

backup2tool::~backup2tool() = default;

bool backup2tool::isCancel()
{
    QMutexLocker lock(&mutex);
    return cancelled;
}

void backup2tool::setCancel()
{
    QMutexLocker lock(&mutex);
    cancelled = true;
}

void backup2tool::cancel()
{
    setCancel();
}

double backup2tool::progress() const
{
    return progressValue;
}

QString backup2tool::status1() const
{
    return status1Value;
}

QString backup2tool::status2() const
{
    return status2Value;
}

void backup2tool::failThrow(const QString& text)
{
    // Encoded as UTF-8 because the job threads decode what() as UTF-8.
    throw std::runtime_error(text.toUtf8().toStdString());
}

void backup2tool::emitUpdate(const QString& status2)
{
    emit update(progressValue, QString(), status2);
}

// Brings both kinds of failure together: exceptions from the steps below pass through, and a
// nonzero code becomes one here. A zero code counts as success even when the error text is filled.
void backup2tool::runThrow(_backup2tool_req request)
{
    QString error;
    const int result = innerRunThrow(request, error);
    if (result != 0)
        failThrow(g_backup2ErrorMessage(request.op, result, error));
}

// Owner-only, like the caches: the folder will hold the phone's messages.
void backup2tool::makeDeviceDirThrow()
{
    const QString path = deviceDir.absolutePath();
    QStringList missing;
    // Climbs to the nearest folder that exists, putting each missing one in front: with only /a
    // present, /a/b/c gives /a/b, then /a/b/c, the order in which they must be made. A dangling
    // link stops the climb, since mkdir could not replace it.
    for (QFileInfo at(path); !at.exists() && !at.isSymLink(); at = QFileInfo(at.absolutePath())) {
        missing.prepend(at.absoluteFilePath());
        // The top folder is its own parent; without this the climb would not end there.
        if (at.absoluteFilePath() == at.absolutePath())
            break;
    }
    for (const QString& folder : missing) {
        // mkdir also fails when the folder appeared in the meantime, which is fine as long as it
        // is a folder. The mode is given at creation, so the folder is never open to others, even
        // briefly.
        if (::mkdir(QFile::encodeName(folder).constData(), S_IRWXU) != 0 && !QFileInfo(folder).isDir())
            failThrow(QStringLiteral("backup2tool: cannot create the folder %1.").arg(g_htmlEncode(folder)));
    }
}

// Anything other than the exact text "finished" counts as unfinished.
bool backup2tool::phoneSaidFinished() const
{
    const PlistCFType status
        = PlistCFType::createCFPropertyListFromFile(deviceDir.absoluteFilePath(QStringLiteral("Status.plist")));
    return status.get(QStringLiteral("SnapshotState")).CFStringQString() == QLatin1String("finished");
}

// Opens the session in the order the protocol needs: device, lockdown, service, client, version,
// request. Whatever was opened is released by Handles when a step throws. Returns 0 or the code
// that ended the message loop, with its text in error.
int backup2tool::innerRunThrow(_backup2tool_req request, QString& error)
{
    {
        // Clears the flag of an earlier run, so the same object can run again after a cancel.
        QMutexLocker lock(&mutex);
        cancelled = false;
    }
    progressValue = 0;
    filesReceived = bytesReceived = filesSent = bytesSent = 0;
    // The udid names the device folder, which a backup fills and a restore reads.
    if (!g_isSafeDeviceUdid(udid))
        failThrow(QStringLiteral("backup2tool: No device found. Please restart your iPhone to try again."));
    hook->beginThrow(backupRoot, udid);

    Handles handles;
    // Looks for phones attached by USB only, as the device watcher does.
    if (idevice_new_with_options(&handles.device, udid.toUtf8().constData(), IDEVICE_LOOKUP_USBMUX) != IDEVICE_E_SUCCESS)
        failThrow(QStringLiteral("backup2tool: No device found. Please restart your iPhone to try again."));
    const int opened = lockdownd_client_new_with_handshake(handles.device, &handles.lockdown, kLockdownLabel);
    if (opened != LOCKDOWN_E_SUCCESS)
        failThrow(QStringLiteral("backup2tool: open device failed, return %1. Please restart your iPhone to try again.")
                 .arg(opened));
    // Waits for the handshake, so a phone that cannot be reached leaves no folder made here. A
    // restore makes none, as it reads one that was prepared before.
    if (request.op == backup2tool_op_backup)
        makeDeviceDirThrow();
    const int started
        = lockdownd_start_service_with_escrow_bag(handles.lockdown, MOBILEBACKUP2_SERVICE_NAME, &handles.service);
    // Lockdown is needed only to start the service, so it is closed before the result is looked
    // at, on success and failure alike.
    handles.releaseLockdown();
    if (started != LOCKDOWN_E_SUCCESS || !handles.service || handles.service->port == 0)
        failThrow(QStringLiteral(
            "backup2tool: start service com.apple.mobilebackup2 failed. Please restart your iPhone to try again."));
    // The return value is not needed: a failure leaves the client null, and the next step reports
    // that as a mux error.
    mobilebackup2_client_new(handles.device, handles.service, &handles.client);
    handles.releaseService();
    double versions[] = {2.0, 2.1};
    double chosen = 0;
    const int exchanged = handles.client
        ? mobilebackup2_version_exchange(handles.client, versions, 2, &chosen)
        : int(MOBILEBACKUP2_E_MUX_ERROR);
    if (exchanged != MOBILEBACKUP2_E_SUCCESS)
        failThrow(QStringLiteral("Could not perform backup protocol version exchange, error code %1").arg(exchanged));

    // Kept in a variable because the requests below take bare pointers into it. It is passed as
    // both target and source, since the backup belongs to the same phone.
    const QByteArray identifier = udid.toLocal8Bit();
    if (request.op == backup2tool_op_restore) {
        const PlistCFType options = g_backup2RestoreOptions(request);
        const int sent = mobilebackup2_send_request(handles.client, "Restore", identifier.constData(),
            identifier.constData(), static_cast<plist_t>(options.ref()));
        if (sent == MOBILEBACKUP2_E_REPLY_NOT_OK)
            failThrow(QStringLiteral("ERROR: Could not start restore process: device refused to start the restore process. "
                                "Please restart your iPhone to try again."));
        if (sent == MOBILEBACKUP2_E_BAD_VERSION)
            failThrow(QStringLiteral("ERROR: Could not start restore process: backup protocol version mismatch!"));
        if (sent != MOBILEBACKUP2_E_SUCCESS)
            failThrow(QStringLiteral("ERROR: Could not start restore process: unspecified error occurred. Please restart "
                                "your iPhone to try again."));
    } else if (request.op == backup2tool_op_backup) {
        const int sent = mobilebackup2_send_request(
            handles.client, "Backup", identifier.constData(), identifier.constData(), nullptr);
        if (sent == MOBILEBACKUP2_E_REPLY_NOT_OK)
            failThrow(QStringLiteral("Please restart your iPhone to try again. ERROR: Could not start backup process: device "
                                "refused to start the backup process."));
        if (sent == MOBILEBACKUP2_E_BAD_VERSION)
            failThrow(QStringLiteral("ERROR: Could not start backup process: backup protocol version mismatch!"));
        if (sent != MOBILEBACKUP2_E_SUCCESS)
            failThrow(QStringLiteral("Please restart your iPhone to try again. ERROR: Could not start backup process: "
                                "unspecified error occurred"));
    } else {
        failThrow(QStringLiteral("backup2tool: invalid op."));
    }

    int result = 0;
    messageLoopThrow(handles, request, result, error);
    return result;
}

// Handles one message per pass. A cancel or a normal disconnect leaves result at 0; the phone's
// own error, a refusing hook or a lack of space sets it; a broken link or an unknown message
// throws.
void backup2tool::messageLoopThrow(Handles& handles, const _backup2tool_req& request, int& result, QString& error)
{
    for (;;) {
        // Checked only between messages, so a cancel waits for the current receive or file
        // transfer to return.
        if (isCancel())
            return;
        emitUpdate(QStringLiteral("This may take a few minutes. Please wait..."));
        plist_t node = nullptr;
        char* dlmessage = nullptr;
        QElapsedTimer waited;
        waited.start();
        const int received = mobilebackup2_receive_message(handles.client, &node, &dlmessage);
        const PlistCFType message(node, true);
        // dlmessage can still be null after a failed receive; fromUtf8 and free both accept that.
        const QString name = QString::fromUtf8(dlmessage);
        std::free(dlmessage);
        // A timeout after the full wait means only that the phone is busy, and the loop goes round
        // to check for a cancel. One that returns sooner falls through to the error below;
        // otherwise a link failing at once would spin here forever.
        if (received == MOBILEBACKUP2_E_RECEIVE_TIMEOUT && waited.elapsed() >= Backup2Raw::kRealWaitMs)
            continue;
        if (received != MOBILEBACKUP2_E_SUCCESS)
            failThrow(QStringLiteral(
                "ERROR: Could not receive from mobilebackup2 (%1). Please restart your iPhone to try again.")
                     .arg(received));

        const double progress = progressOf(name, message);
        if (progress > 0)
            progressValue = progress;
        int code = 0;
        // code starts at 0, so a hook that stops the run without setting it ends the run without
        // an error.
        if (!hook->onHandleMsgContinue(backupRoot, udid, message, code, error)) {
            result = code;
            return;
        }

        Backup2ClientLink link(handles.client);
        if (serveFileMessageThrow(link, name, message))
            continue;
        if (name == QLatin1String("DLMessageDisconnect")) {
            // A disconnect is the normal end of both operations, but the phone can also hang up
            // halfway through a backup. Only its own status file tells the two apart.
            if (request.op == backup2tool_op_backup && !phoneSaidFinished())
                failThrow(QStringLiteral("backup2tool: the iPhone ended the backup before it was finished. Please restart "
                                    "your iPhone to try again."));
            return;
        } else if (name == QLatin1String("DLMessageProcessMessage")) {
            const PlistCFType details = message.at(1);
            // A missing ErrorCode reads as 0, which is success.
            result = details.get(QStringLiteral("ErrorCode")).CFNumberInt(0);
            QString text = details.get(QStringLiteral("ErrorDescription")).CFStringQString();
            if (text.isEmpty())
                text = details.get(QStringLiteral("Content")).CFStringQString();
            error = g_htmlEncode(text);
            if (!lastError.isEmpty())
                error += QLatin1Char(' ') + lastError;
            handles.releaseClientAndDevice();
            return;
        } else if (name == QLatin1String("DLMessagePurgeDiskSpace")) {
            // The request to free space is not served: the nonzero code makes runThrow throw.
            error = QStringLiteral("Error: DLMessagePurgeDiskSpace(Insufficient free disk space).");
            result = -36;
            return;
        } else
            failThrow(QStringLiteral("Message can not handle: %1").arg(g_htmlEncode(name)));
    }
}

// Returns true when the message was one of the file requests and has been dealt with, false to
// leave it to the loop. The "Files" and "Items" spellings of a move or removal share one handler.
bool backup2tool::serveFileMessageThrow(Backup2Link& link, const QString& name, const PlistCFType& message)
{
    if (name == QLatin1String("DLMessageDownloadFiles"))
        sendFilesThrow(link, message);
    else if (name == QLatin1String("DLMessageUploadFiles"))
        recvFilesThrow(link, message);
    else if (name == QLatin1String("DLMessageGetFreeDiskSpace")) {
        // Whatever the disk holds: the phone stops a backup it thinks will not fit, and the
        // faked backup keeps only a small part of what the phone sends.
        const PlistCFType space = PlistCFType::createCFNumberInt64(1099511627776LL);
        // The figure is 1024 to the fourth power, one tebibyte in bytes.
        link.sendStatusResponse(0, nullptr, static_cast<plist_t>(space.ref()));
    } else if (name == QLatin1String("DLContentsOfDirectory"))
        sendDirContentsThrow(link, message);
    else if (name == QLatin1String("DLMessageCreateDirectory")) {
        QString ignored;
        // The phone gets status 0 whether or not the folder could be made.
        hook->mkdir(backupRoot, message.at(1).CFStringQString(), ignored);
        link.sendStatusResponse(0, nullptr, nullptr);
    } else if (name == QLatin1String("DLMessageMoveFiles") || name == QLatin1String("DLMessageMoveItems"))
        moveFilesThrow(link, message);
    else if (name == QLatin1String("DLMessageRemoveFiles") || name == QLatin1String("DLMessageRemoveItems"))
        removeFilesThrow(link, message);
    else if (name == QLatin1String("DLMessageCopyItem"))
        copyItemThrow(link, message);
    else
        return false;
    return true;
}
