// `transfer SRC_DB BACKUP_DIR [--country CC] [--password-stdin] [--export]`: the main window's
// transfer chain on a backup folder, every job reporting on the console: open the backup (the
// password from standard input only), cache its message files, rebuild the phone's database with
// every message of SRC_DB (read from a temporary copy; attachment files from SRC_DB's own
// "file-relay" when it lies at <folder>/file-relay/var/mobile/Library/SMS/sms.db), merge the
// result into the backup, then write "Manifest-sys.db" for a restore (not with --export, which
// stops where the export into an iTunes backup stops, nor for a Manifest.mbdb backup). Prints one
// "name: value" line per figure (see kUsage); times on standard error. Exit status: 0 success,
// 1 an error, 2 a cancel or bad arguments.
#include "ProbeCommand.h"

#include "ConsoleJobReport.h"
#include "ProbeJob.h"
#include "ProbeMessageDb.h"

#include "BackupManifest.h"
#include "IOS6MessageDb.h"
#include "IOS6RestoreMessagesThread.h"
#include "IOSMergeWAFiles2iTunesBKThread.h"
#include "IOSiTunesBKSetPasswordThread.h"
#include "ITunesCacheSMSThread.h"
#include "_MsgAttachment.h"
#include "_MsgMessage.h"
#include "catalogue.h"

#include <QElapsedTimer>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTextStream>

#include <cstdio>
#include <exception>
#include <stdexcept>

namespace {
const char kUsage[] = "usage: larkspindle-probe transfer SRC_DB BACKUP_DIR [--country CC] [--password-stdin] [--export]\n";
const QString kSmsDbBelowRelay = QStringLiteral("var/mobile/Library/SMS/sms.db");

struct Options {
    QString sourceDb;
    QString backupDir;
    QString country;
    bool passwordStdin = false;
    bool exportOnly = false;
};

bool parseOptions(const QStringList& arguments, Options& options)
{
    QStringList positional;
    for (int i = 0; i < arguments.size(); ++i) {
        const QString& argument = arguments.at(i);
        if (argument == QLatin1String("--country") && i + 1 < arguments.size())
            options.country = arguments.at(++i);
        else if (argument == QLatin1String("--password-stdin"))
            options.passwordStdin = true;
        else if (argument == QLatin1String("--export"))
            options.exportOnly = true;
        else if (argument.startsWith(QLatin1String("--")))
            return false;
        else
            positional.append(argument);
    }
    if (positional.size() != 2)
        return false;
    options.sourceDb = positional.at(0);
    options.backupDir = positional.at(1);
    return true;
}

void print(const QString& line)
{
    std::printf("%s\n", line.toUtf8().constData());
    std::fflush(stdout);
}

// A failed job has printed its own message; the exit status says how it ended.
struct JobEnded {
    int status;
};

void runJob(QThread& job, ConsoleJobReport& progress)
{
    const int status = progress.run(job);
    if (status != 0)
        throw JobEnded {status};
}

void openBackupThrow(BackupManifest& backup, bool passwordStdin)
{
    backup.readManifestInfo();
    if (backup.info.isEncrypted) {
        if (!passwordStdin)
            throw std::runtime_error("The backup is encrypted: give its password on standard input with --password-stdin.");
        const QString password = QTextStream(stdin).readLine();
        ConsoleJobReport progress {QString()};
        IOSiTunesBKSetPasswordThread job(backup, password, progress);
        if (progress.run(job) != 0 || !job.accepted())
            throw std::runtime_error("Invalid password.");
    }
    backup.parseInfo();
}

// The source's attachment files are where its own mirror keeps them, not in the copy's folder.
void pointAttachmentsAt(const QList<_MsgMessage*>& messages, const QString& copyRelay, const QString& sourceDb)
{
    const QString path = QFileInfo(sourceDb).absoluteFilePath();
    if (!path.endsWith(QLatin1String("/file-relay/") + kSmsDbBelowRelay))
        return;
    const QString sourceRelay = path.left(path.size() - kSmsDbBelowRelay.size() - 1);
    for (_MsgMessage* message : messages) {
        for (_MsgAttachment* attachment : std::as_const(message->attachments)) {
            if (attachment->localPath.startsWith(copyRelay + QLatin1Char('/')))
                attachment->localPath = sourceRelay + attachment->localPath.mid(copyRelay.size());
        }
    }
}

int runTransfer(const QStringList& arguments)
{
    Options options;
    if (!parseOptions(arguments, options)) {
        std::fprintf(stderr, "%s", kUsage);
        return 2;
    }
    const auto catalogue = g_installCatalogue();
    QElapsedTimer timer;
    qint64 cacheMs = 0, rebuildMs = 0, mergeMs = 0, restoreMs = 0;
    try {
        const _CountryInfo country = g_probeCountryOf(options.country);
        BackupManifest backup(options.backupDir);
        openBackupThrow(backup, options.passwordStdin);

        timer.start();
        ConsoleJobReport cacheProgress {QString()};
        ITunesCacheSMSThread cache(backup, cacheProgress);
        runJob(cache, cacheProgress);
        cacheMs = timer.restart();
        print(QStringLiteral("cache: %1").arg(cache.cacheDir().absolutePath()));

        QTemporaryDir sourceCopy;
        if (!sourceCopy.isValid())
            throw std::runtime_error("cannot make a temporary folder");
        MsgData model;
        const QList<_MsgMessage*> messages
            = g_probeReadAllMessages(options.sourceDb, QDir(sourceCopy.path()), country, model);
        pointAttachmentsAt(messages, QDir(sourceCopy.path()).absoluteFilePath(QStringLiteral("file-relay")),
            options.sourceDb);

        timer.restart();
        IOS6MessageDb phone(cache.cacheDir(), country, false);
        ConsoleJobReport rebuildProgress {QString()};
        IOS6RestoreMessagesThread rebuild(country, messages, &phone, rebuildProgress);
        runJob(rebuild, rebuildProgress);
        rebuildMs = timer.restart();
        print(QStringLiteral("copy: %1").arg(rebuild.copyPath()));
        print(QStringLiteral("restored: %1").arg(rebuild.restoredCount));
        print(QStringLiteral("skipped: %1").arg(rebuild.skippedCount));
        print(QStringLiteral("files: %1").arg(rebuild.items.size()));

        ConsoleJobReport mergeProgress {QString()};
        IOSMergeWAFiles2iTunesBKThread merge(backup, rebuild.items, mergeProgress);
        runJob(merge, mergeProgress);
        mergeMs = timer.restart();
        print(QStringLiteral("written: %1").arg(merge.written()));
        print(QStringLiteral("kept: %1").arg(merge.kept()));
        print(QStringLiteral("refused: %1").arg(merge.refused()));
        print(QStringLiteral("missing: %1").arg(merge.missing()));
        const bool dbLayout = MBDBParser::isIos10Mbdb(backup.backupDir);
        print(QStringLiteral("manifest: %1").arg(dbLayout ? QStringLiteral("Manifest.db") : QStringLiteral("Manifest.mbdb")));

        if (dbLayout && !options.exportOnly) {
            const QString destination = backup.backupDir.absoluteFilePath(QStringLiteral("Manifest-sys.db"));
            const BackupManifest::_RestoreRows rows = backup.saveManifestDbAsThrow(true, {}, destination, {});
            restoreMs = timer.restart();
            print(QStringLiteral("restore-manifest: %1 %2/%3").arg(destination).arg(rows.kept).arg(rows.before));
        } else {
            print(QStringLiteral("restore-manifest: none"));
        }
    } catch (const JobEnded& ended) {
        return ended.status;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "larkspindle-probe: %s\n", e.what());
        return 1;
    }
    std::fprintf(stderr, "transfer: cache %lld ms, rebuild %lld ms, merge %lld ms, restore-manifest %lld ms\n",
        static_cast<long long>(cacheMs), static_cast<long long>(rebuildMs), static_cast<long long>(mergeMs),
        static_cast<long long>(restoreMs));
    return 0;
}

const bool registered = registerProbeCommand({"transfer", "SRC_DB BACKUP_DIR [--country CC] [--password-stdin] [--export]",
    "merge every message of SRC_DB into the backup's message database and write it into the backup, as the\n"
    "      transfer does (the jobs' messages printed); print what each step did",
    runTransfer});
}
