// The start-up job that turns the old single-file local databases lying directly in the
// "local_databases" folder into local database folders of the same name.
//
// Each old file is first renamed to "<name>.__tmp" (a run cut short leaves it so, and the next
// start converts it again, into the same folder, without duplicates), its messages are written
// into the folder "<name>" in one transaction, and the ".__tmp" file is deleted. The old file is
// only read. A plain file that is no SQLite database with the view "view_sms" is left exactly as
// it is (logged once), so a junk or stray file is never renamed or destroyed.
#pragma once

#include <QStringList>
#include <QThread>

class JobReport;

class LocalDbUpdateThread : public QThread {
public:
    explicit LocalDbUpdateThread(JobReport& progress, QObject* parent = nullptr);

    // How many old databases this run converted; read after the job has ended.
    int convertedFiles() const { return converted.size(); }

protected:
    // Ends with exactly one of: invokeSucceed with the restart request after converting at
    // least one file; invokeSucceed with an empty text when there was nothing to convert (the
    // program then goes on starting); invokeErrorOccurred ("can not rename <path>." or the
    // database's error), leaving the ".__tmp" file for the next start. Nothing is thrown out.
    void run() override;

private:
    void convertFile(const QString& workingPath);

    JobReport* progress;
    QStringList converted; // the ".__tmp" paths of this run, deleted once converted
};

// Whether the file is an SQLite database holding the view "view_sms" (opened read-only, closed
// again). Never throws: an unreadable file or one that is no database gives false.
bool g_isOldLocalDb(const QString& path);
