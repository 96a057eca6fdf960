// The device restore job: restores a prepared device folder (root/udid) to the phone with the
// default hook, sending `manifestDbOverride` wherever the phone asks for Manifest.db. A failure
// that leaves the folder unusable ("MBErrorDomain/205") deletes it, so the next backup is full.
//
// The password goes only into the request; nothing here logs it.
//
// Threads: as IOSMobileBackupThread.
#pragma once

#include "IOSDevice.h"

#include <QDir>
#include <QSharedPointer>
#include <QThread>

#include <chrono>
#include <memory>

class JobReport;
class backup2tool;

class IOSMobileRestoreThread : public QThread
{
    Q_OBJECT

public:
    static constexpr std::chrono::seconds kCancelGrace{45};

    IOSMobileRestoreThread(bool showTutorialTip, QSharedPointer<IOSDevice> device, const QDir& root,
        bool onlyChangedOptions, JobReport& form, QObject* parent = nullptr);
    // Only after the thread has ended.
    ~IOSMobileRestoreThread() override;

    void setBackupPasscode(const QString& passcode);
    const backup2tool& engine() const { return *tool; }

    // A file name inside the device folder; before start().
    QString manifestDbOverride;

protected:
    void run() override;

private:
    bool showTutorialTip;
    QSharedPointer<IOSDevice> device;
    QDir root;
    JobReport* progress;
    std::unique_ptr<backup2tool> tool;
    QString passcode;
    bool onlyChangedOptions;
    bool restoreSystemFiles = true;
};
