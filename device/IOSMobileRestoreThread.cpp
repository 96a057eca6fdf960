/*
 * Runs one restore on its own thread: it checks the udid, fills in the request, lets the engine
 * work through it and reports one success or one error. The engine is built with the job, but the
 * passcode and the manifest name reach it only in run(), so they must be set before the thread
 * starts.
 */
#include "IOSMobileRestoreThread.h"

#include "Backup2JobRelay.h"
#include "JobReport.h"
#include "backup2tool.h"
#include "data_path_util.h"
#include "device_job_texts.h"
#include "device_udid.h"

#include <QCoreApplication>

#include <exception>

// The engine reads this->device because the parameter was moved from by then; device must
// therefore stay declared before tool.
IOSMobileRestoreThread::IOSMobileRestoreThread(bool showTutorialTip, QSharedPointer<IOSDevice> device,
    const QDir& root, bool onlyChangedOptions, JobReport& form, QObject* parent)
    : QThread(parent)
    , showTutorialTip(showTutorialTip)
    , device(std::move(device))
    , root(root)
    , progress(&form)
    , tool(std::make_unique<backup2tool>(this->device->udid, root, nullptr))
    , onlyChangedOptions(onlyChangedOptions)
{
}

IOSMobileRestoreThread::~IOSMobileRestoreThread() = default;

void IOSMobileRestoreThread::setBackupPasscode(const QString& value)
{
    passcode = value;
}

void IOSMobileRestoreThread::run()
{
    const QString udid = device->udid;
    // Comes first because the failure path below deletes root/udid whole.
    if (!g_isSafeDeviceUdid(udid)) {
        progress->invokeErrorOccurred(g_deviceUnsafeUdidMessage(udid));
        return;
    }
    progress->invokeUpdateProgress(QCoreApplication::translate("QThread", "Transferring data to Device..."), 0, QString());

    _backup2tool_req request(backup2tool_op_restore);
    request.onlyChangedOptions = onlyChangedOptions;
    request.restoreSystemFiles = restoreSystemFiles;
    request.restoreShouldReboot = true;
    request.restoreDontCopyBackup = true;
    request.restorePreserveSettings = true;
    request.removeItemsNotRestored = false;
    request.password = passcode;
    tool->manifestDbOverride = manifestDbOverride;
    try {
        {
            // The inner block ends the relay before the outcome is reported; on a throw, unwinding
            // does the same before the handler runs.
            Backup2JobRelay relay(*tool, *progress);
            tool->runThrow(request);
        }
        progress->invokeSucceed(QString());
    } catch (const std::exception& failure) {
        const QString text = QString::fromUtf8(failure.what());
        // After any other failure the prepared folder stays.
        if (g_deviceRestoreSpoilsBackup(text))
            g_delDirCascade(root.absoluteFilePath(udid));
        progress->invokeErrorOccurred(g_deviceRestoreErrorMessage(text, showTutorialTip));
    }
}
