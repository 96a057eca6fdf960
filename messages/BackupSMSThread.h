// The job that backs chosen messages up into a local database, reporting through a JobReport: every
// message in one transaction, so a cancel or a failure leaves the database as it was (attachment
// files already copied stay in its folder). Backing the same messages up again adds no rows.
#pragma once

#include "ExportMessagesDb.h"

#include <QList>
#include <QThread>

class JobReport;

class BackupSMSThread : public QThread {
public:
    // The messages belong to the caller's model and must outlive the job; they are read, never
    // changed. The folder is a local database folder (created when missing); the caller closes
    // its own connection to that database before start(). Opens nothing.
    BackupSMSThread(const QList<_MsgMessage*>& messages, const QDir& folder, const _CountryInfo& country,
        JobReport& progress, QObject* parent = nullptr);

protected:
    // Ends with invokeSucceed ("Successfully Backup N SMS ...", N counting every message handed to
    // the writer, skipped and already present ones too) or invokeErrorOccurred; silently after a
    // cancel. Nothing is thrown out of it.
    void run() override;

private:
    QList<_MsgMessage*> messages; // sorted by compareMsgMessageAsc
    JobReport* progress;
    ExportMessagesDb writer;
};
