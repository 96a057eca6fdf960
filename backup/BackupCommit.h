// All-or-nothing replacement of files in a user's backup folder. New contents are first written
// under staged names beside their targets; commitThrow then swaps them in one by one, in the
// order they were added (files first, the manifest after them), keeping each replaced file under
// an aside name. Any failure, or destroying the object before finish(), undoes every step in
// reverse: replaced files come back, new files, staged files and new folders go, and the folders
// the program wrote into get their modification times back.
//
// Swaps use POSIX link and rename: QFile::rename never replaces a file and may copy and delete.
#pragma once

#include <QList>
#include <QString>

#include <functional>

class BackupCommit {
public:
    BackupCommit() = default;
    ~BackupCommit();
    BackupCommit(const BackupCommit&) = delete;
    BackupCommit& operator=(const BackupCommit&) = delete;

    // Makes the folder and its missing parents, remembering those it made and the time of the
    // first existing one. Throws std::runtime_error "can not create %1. %2".
    void makeFolderThrow(const QString& folder);
    // A fresh name beside `target` to write its new contents under; remembers the time of the
    // target's folder and removes the staged file on undo.
    QString stagedPathThrow(const QString& target);
    // Schedules `staged` to replace (or become) `target`. `step` names the swap for the write
    // step hook; `check`, when set, runs just before the swap and may throw to refuse it.
    void addSwap(const QString& target, const QString& staged, const QString& step,
        const std::function<void()>& check = {});
    // Performs every swap; on a failure undoes all of them and throws.
    void commitThrow();
    // Deletes the replaced files: from here on nothing is undone.
    void finish();
    // Undoes everything done so far; harmless when nothing was done or after finish().
    void rollback();

private:
    struct Swap {
        QString target;
        QString staged;
        QString aside; // the replaced file while the commit runs; empty when there was none
        QString step;
        std::function<void()> check;
        bool swapped = false;
    };
    struct FolderTime {
        QString folder;
        qint64 modifiedNs = 0;
        qint64 accessedNs = 0;
    };

    void swapThrow(Swap& swap);
    void noteFolderTime(const QString& folder);

    QList<Swap> m_swaps;
    QList<QString> m_madeFolders; // parents first
    QList<QString> m_staged;
    QList<FolderTime> m_folderTimes;
    bool m_finished = false;
};
