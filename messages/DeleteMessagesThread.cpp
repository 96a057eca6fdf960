#include "DeleteMessagesThread.h"

#include "JobReport.h"

#include <QCoreApplication>
#include <QDebug>

#include <exception>

DeleteMessagesThread::DeleteMessagesThread(IOS6MessageDb& db, const QList<_MsgMessage*>& messages,
    JobReport& progress, QObject* parent)
    : QThread(parent)
    , db(&db)
    , messages(messages)
    , progress(&progress)
{
}

void DeleteMessagesThread::rollback()
{
    try {
        db->endEdit(false);
    } catch (const std::exception& e) {
        // Closing the connection drops the transaction all the same; the next use reopens.
        qWarning() << "rolling back the deletion failed:" << e.what();
        db->editing = false;
        db->close();
    }
}

void DeleteMessagesThread::run()
{
    progress->invokeUpdateProgress(
        QCoreApplication::translate("DeleteMessagesThread", "IDS_DELETING_LOCAL_DB_MESSAGES"), 0, QString());
    const int total = messages.size();
    int counter = 0;
    try {
        db->beginEdit();
        for (const _MsgMessage* message : messages) {
            if (progress->cancelled)
                throw -1;
            ++counter;
            progress->invokeUpdateProgress(QString(), int(double(counter) / total * 100.0), QString());
            db->deleteMessage(message);
        }
        // A cancel confirmed after the last message must not leave the rows gone while the
        // caller, seeing Rejected, keeps them in its view.
        if (progress->cancelled)
            throw -1;
        db->endEdit(true);
    } catch (int) {
        rollback();
        return;
    } catch (const std::exception& e) {
        rollback();
        progress->invokeErrorOccurred(QString::fromUtf8(e.what()));
        return;
    }
    progress->invokeSucceed(
        QCoreApplication::translate("DeleteMessagesThread", "IDS_SUC_DELETE_%1_MESSAGES").arg(counter));
}
