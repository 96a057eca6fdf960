#include "BackupSMSThread.h"

#include "MsgOrder.h"
#include "ProgressForm.h"
#include "safe_sort.h"

#include <QCoreApplication>

#include <exception>

BackupSMSThread::BackupSMSThread(const QList<_MsgMessage*>& messages, const QDir& folder,
    const _CountryInfo& country, ProgressForm& progress, QObject* parent)
    : QThread(parent)
    , messages(messages)
    , progress(&progress)
    , writer(folder, country)
{
    g_safeSort(this->messages, compareMsgMessageAsc);
}

void BackupSMSThread::run()
{
    const QString status = QCoreApplication::translate("BackupSMSThread", "IDS_BACKING_UP_SMS");
    progress->invokeUpdateProgress(status, 0, QString());
    const int total = messages.size();
    int counter = 0;
    try {
        writer.init();
        for (_MsgMessage* message : messages) {
            if (progress->cancelled)
                throw -1;
            ++counter;
            progress->invokeUpdateProgress(status, int(double(counter) / total * 100.0),
                QCoreApplication::translate("BackupSMSThread", "SMS: %1/%2").arg(counter).arg(total));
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
