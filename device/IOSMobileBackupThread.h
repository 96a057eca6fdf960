// The device backup job: backs a phone up into its folder of the temporary backup root through
// the faked hook (only the needed files reach the disk, every file is catalogued), building on
// the previous backup of the same phone when it is finished and of the same iOS version.
//
// The udid names the folder that is created, reused and, after any failure, deleted whole: a
// udid that could name anything else ends the job with an error before anything is touched.
//
// Threads: built and destroyed on the GUI thread; run() on the job's thread. Progress and cancel
// go through the report (see JobReport.h); a cancel can take the engine up to one receive wait
// (30 s) to notice, so starters give waitForThread kCancelGrace.
#pragma once

#include "FakeBackup2ToolHook.h"
#include "IOSDevice.h"

#include <QDir>
#include <QSharedPointer>
#include <QStringList>
#include <QThread>

#include <chrono>
#include <memory>

class JobReport;
class backup2tool;

class IOSMobileBackupThread : public QThread
{
    Q_OBJECT

public:
    static constexpr std::chrono::seconds kCancelGrace{45};

    // Backs up into iosbackup_temp_dir(tempSub).
    IOSMobileBackupThread(bool showTutorialTip, QSharedPointer<IOSDevice> device, bool includeNonAppFiles,
        const QString& tempSub, JobReport& form, QObject* parent = nullptr);
    // Backs up into the given root.
    IOSMobileBackupThread(bool showTutorialTip, QSharedPointer<IOSDevice> device, bool includeNonAppFiles,
        const QDir& root, JobReport& form, QObject* parent = nullptr);
    // Only after the thread has ended.
    ~IOSMobileBackupThread() override;

    const QDir& root() const { return backupRoot; }
    // The engine, whose run counters tell what the last run moved.
    const backup2tool& engine() const { return *tool; }
    const FakeBackup2ToolHook& fakeHook() const { return *hook; }

    // Bundle identifiers whose app files are kept as well; before start().
    QStringList selectedAppIds;

protected:
    void run() override;

private:
    bool showTutorialTip;
    QSharedPointer<IOSDevice> device;
    JobReport* progress;
    QDir backupRoot;
    QSharedPointer<FakeBackup2ToolHook> hook;
    std::unique_ptr<backup2tool> tool;
};
