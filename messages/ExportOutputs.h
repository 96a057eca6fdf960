// What an export job has put on disk, so that a failure or a cancel takes back exactly that and
// nothing else: the files it created or emptied, the files it copied and the folders it made.
//
// Removal never deletes anything but a regular file or a folder: a device node, a pipe or a
// link at a recorded path stays (a text export to /dev/null must not delete /dev/null, and tests
// and CI run as root). A folder the job made for its output goes with its contents
// (g_delDirCascade); any other folder it made is removed only when it is empty again, so a
// folder that existed before keeps everything the job did not put there.
#pragma once

#include <QList>
#include <QSet>
#include <QString>

class ExportOutputs {
public:
    // True when anything at all is at the path: a link (even a dangling one) counts and is never
    // followed.
    static bool occupied(const QString& path);

    // Makes the folder with its missing parents (mkpath) when nothing is at the path, and records
    // every folder made. False when it could not; a folder or anything else already there is left
    // as it is and true returned.
    bool makeOutputFolder(const QString& folder);
    // Makes one folder inside the output when nothing is there; true when it is a folder now.
    bool makeFolder(const QString& folder);
    // The job creates the file at the path (record before creating, so a half-made file is
    // covered) or has emptied the one that was there (record after it was opened).
    void addFile(const QString& path);

    // Takes back what was recorded: files first, then the folders, the last made first. Failures
    // are ignored; the records are dropped.
    void removeAll();

private:
    struct Folder {
        QString path;
        bool withContents; // the output folder itself
    };
    QSet<QString> files; // removed in any order: only the folders need theirs
    QList<Folder> folders; // in the order they were made
};
