#include "IOSMobileBackupThread.h"

#include "Backup2JobRelay.h"
#include "JobReport.h"
#include "backup2tool.h"
#include "data_path_util.h"
#include "device_backup_reuse.h"
#include "device_job_texts.h"
#include "device_udid.h"
#include "iosbackup_temp.h"
#include "mobiledevice_afc.h"

#include <exception>

namespace {
// Left on the phone by an earlier restore, it makes the phone reinstall apps at its next backup.
const char* const kRestoreApplications = "/iTunesRestore/RestoreApplications.plist";
}

IOSMobileBackupThread::IOSMobileBackupThread(bool showTutorialTip, QSharedPointer<IOSDevice> device,
    bool includeNonAppFiles, const QString& tempSub, JobReport& form, QObject* parent)
    : IOSMobileBackupThread(showTutorialTip, std::move(device), includeNonAppFiles, iosbackup_temp_dir(tempSub), form, parent)
{
}

IOSMobileBackupThread::IOSMobileBackupThread(bool showTutorialTip, QSharedPointer<IOSDevice> device,
    bool includeNonAppFiles, const QDir& root, JobReport& form, QObject* parent)
    : QThread(parent)
    , showTutorialTip(showTutorialTip)
    , device(std::move(device))
    , progress(&form)
    , backupRoot(root)
    , hook(QSharedPointer<FakeBackup2ToolHook>::create())
{
    hook->includeNonAppFiles = includeNonAppFiles;
    tool = std::make_unique<backup2tool>(this->device->udid, backupRoot, hook);
}

// The engine goes with the job: nothing of it is queued anywhere (the relay takes its updates
// directly), and the job is destroyed only after its thread ended.
IOSMobileBackupThread::~IOSMobileBackupThread() = default;

void IOSMobileBackupThread::run()
{
    const QString udid = device->udid;
    if (!g_isSafeDeviceUdid(udid)) {
        progress->invokeErrorOccurred(g_deviceUnsafeUdidMessage(udid));
        return;
    }
    progress->invokeUpdateProgress(QStringLiteral("Loading data from Device..."), 0, QString());

    {
        // Whether the file was there or the service answered at all does not matter.
        mobiledevice_afc afc(udid);
        if (afc.startService()) {
            afc.del(QString::fromLatin1(kRestoreApplications));
            afc.closeService();
        }
    }

    for (const QString& app : selectedAppIds)
        hook->selectedAppIds.insert(app);

    const QString deviceDir = backupRoot.absoluteFilePath(udid);
    if (QDir(deviceDir).exists() && !g_deviceBackupReusable(QDir(deviceDir), device->productVersion))
        g_delDirCascade(deviceDir);

    try {
        {
            Backup2JobRelay relay(*tool, *progress);
            tool->runThrow(_backup2tool_req(backup2tool_op_backup));
        }
        progress->invokeSucceed(QString());
    } catch (const std::exception& failure) {
        // A half-written backup must never be built on: the catalogue's pending rows go with it.
        hook->dnameDb.close();
        g_delDirCascade(deviceDir);
        progress->invokeErrorOccurred(g_deviceBackupErrorMessage(QString::fromUtf8(failure.what()), showTutorialTip));
    }
}
