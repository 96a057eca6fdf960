// What an export job has put on disk, so that a failure or a cancel takes back exactly that and
// nothing else: the files it created where nothing was, the files it copied and the folders it
// made; and the user's earlier files that its complete files replaced, which come back.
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
    // The job creates the file at a path where nothing was (record before creating, so a
    // half-made file is covered).
    void addFile(const QString& path);
    // Before a complete file of the job replaces the regular file at the path (an earlier export
    // of the user) while the job may still fail: that file is renamed to a hidden name beside it,
    // so that removeAll() can put it back. Nothing happens when no regular file is there. False
    // when it could not be set aside; it is then where it was.
    bool setAside(const QString& path);

    // The job succeeded: the files set aside are deleted. The records are dropped.
    void keep();
    // Takes back what was recorded: files first, then the files set aside are put back over what
    // replaced them, then the folders, the last made first. Failures are ignored (a file that
    // cannot be put back stays under its hidden name); the records are dropped.
    void removeAll();

private:
    struct Folder {
        QString path;
        bool withContents; // the output folder itself
    };
    struct SetAside {
        QString path;
        QString hiddenAt;
    };
    QSet<QString> files; // removed in any order: only the folders need theirs
    QList<SetAside> setAsideFiles;
    QList<Folder> folders; // in the order they were made
};
