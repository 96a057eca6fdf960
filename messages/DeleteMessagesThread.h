// The job that deletes chosen messages from a local database, reporting through a JobReport, all
// in one transaction: after a cancel or a failure every chosen message is still there, so what the
// main window shows never differs from the file.
#pragma once

#include "IOS6MessageDb.h"

#include <QList>
#include <QThread>

class JobReport;

class DeleteMessagesThread : public QThread {
public:
    // Holds all three by reference: the database (the tree node's, used here while the GUI
    // waits), the list and its messages must outlive the job. Opens nothing.
    DeleteMessagesThread(IOS6MessageDb& db, const QList<_MsgMessage*>& messages, JobReport& progress,
        QObject* parent = nullptr);

protected:
    // Ends with invokeSucceed ("Successfully Deleted N SMS.") or invokeErrorOccurred; silently
    // after a cancel, which rolls everything back even when confirmed after the last message.
    // Nothing is thrown out of it.
    void run() override;

private:
    void rollback();

    IOS6MessageDb* db;
    const QList<_MsgMessage*>& messages;
    JobReport* progress;
};
