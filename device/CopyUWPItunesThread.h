// Copies a folder of iTunes data (or a single file) into "larkspindle_itunes" of the home folder,
// below the source's own name, and marks a finished copy with an empty file
// "__CopyUWPItunesThread" in it, so a later look can tell a whole copy from a broken-off one.
//
// It reports through a JobReport (see JobReport.h for the protocol): the status
// "Initiating iTunes..." at 99%, then each file's name as it is reached. The copy follows
// pathutil::cpr: hidden entries are left out, an existing destination file is kept and counts as
// copied, a link to a folder is not followed and nothing is written through a link in the
// target. With `clean` the whole "larkspindle_itunes" folder goes first (copies of other sources
// too; hidden entries stay, and so do the folders that hold them).
//
// Endings: success (no text) also when the source does not exist, is a single file or is a link
// to a folder; none of them gets a marker. The first file that cannot be copied ends the job with "Can not copy iTunes
// files. <the file's error>"; what was copied before it stays, and no marker is made. The job
// is short and cannot be cancelled halfway: it does not look at `cancelled`.
#pragma once

#include <QDir>
#include <QFileInfo>
#include <QString>
#include <QThread>

class JobReport;

class CopyUWPItunesThread : public QThread {
    Q_OBJECT
public:
    CopyUWPItunesThread(const QString& source, bool clean, JobReport& progress, QObject* parent = nullptr);

    // Where the copy of `source` lands: "larkspindle_itunes/<its file name>" of the home folder.
    static QDir uwpItunesSaveDir(const QString& source);
    // True when a copy finished in `dir`.
    static bool isUWPItunesCopied(const QDir& dir);

    // Copies `item` into `target`, reporting each file's name; false with the failing copy's
    // error text in `error`.
    bool copyFiles(const QFileInfo& item, QDir target, QString& error);

protected:
    void run() override;

private:
    QString source;
    bool clean;
    JobReport* progress;
};
