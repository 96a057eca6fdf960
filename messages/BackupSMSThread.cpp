/*
 * Runs the backup in a thread of its own: the constructor sorts the job's copy of the list, then
 * run() takes the writer through init, write and uninit. A cancel and a failure both leave that
 * sequence as exceptions, so each path calls abandon() in place of uninit().
 */
#include "BackupSMSThread.h"

#include "MsgOrder.h"
#include "JobReport.h"
#include "ProgressThrottle.h"
#include "safe_sort.h"

#include <QCoreApplication>

#include <exception>

BackupSMSThread::BackupSMSThread(const QList<_MsgMessage*>& messages, const QDir& folder,
    const _CountryInfo& country, JobReport& progress, QObject* parent)
    : QThread(parent)
    , messages(messages)
    , progress(&progress)
    , writer(folder, country)
{
    // The bare name would mean the parameter, the caller's const list; this-> picks the member, so
    // the caller's order stays untouched.
    g_safeSort(this->messages, compareMsgMessageAsc);
}

void BackupSMSThread::run()
{
    const QString status = QCoreApplication::translate("BackupSMSThread", "IDS_BACKING_UP_SMS");
    progress->invokeUpdateProgress(status, 0, QString());
    const int total = messages.size();
    const QString counterText = QCoreApplication::translate("BackupSMSThread", "SMS: %1/%2");
    int counter = 0;
    ProgressThrottle throttle(50);
    try {
        writer.init();
        for (_MsgMessage* message : messages) {
            // The int is only a signal to the first catch below, which ends the job without a
            // report.
            if (progress->cancelled)
                throw -1;
            ++counter;
            int percent = 0;
            if (throttle.due(counter, total, percent))
                progress->invokeUpdateProgress(status, percent, counterText.arg(counter).arg(total));
            writer.write(*message);
        }
        writer.uninit();
    } catch (int) {
        writer.abandon();
        return;
    } catch (const std::exception& e) {
        writer.abandon();
        progress->invokeErrorOccurred(QString::fromUtf8(e.what()));
        return;
    }
    progress->invokeSucceed(QCoreApplication::translate("BackupSMSThread", "IDS_SUC_BACKUP_%1_SMS").arg(counter));
}
