// `backup-cache DIR [--password P | --password-stdin]`: runs the cache job on a backup folder the
// way the program does (the password check job for an encrypted backup, the file tree, then
// ITunesCacheSMSThread), both reporting on the console (ConsoleJobReport: the texts of their
// boxes printed, one line each), and prints the cache folder on the first line and how many files
// the run copied on the second. Exit status: 0 after success, 1 after an error (a wrong password,
// a damaged backup), 2 for bad arguments.
#include "ProbeCommand.h"

#include "ConsoleJobReport.h"

#include "BackupManifest.h"
#include "IOSiTunesBKSetPasswordThread.h"
#include "ITunesCacheSMSThread.h"
#include "catalogue.h"

#include <QTextStream>

#include <cstdio>
#include <exception>
#include <stdexcept>

namespace {
const char kUsage[] = "usage: larkspindle-probe backup-cache DIR [--password P | --password-stdin]\n";

void print(const QString& line)
{
    std::printf("%s\n", line.toUtf8().constData());
    std::fflush(stdout);
}

// The password from the arguments or the first line of standard input (never printed).
bool takePassword(QStringList& arguments, QString& password)
{
    const int given = arguments.indexOf(QStringLiteral("--password"));
    if (given >= 0) {
        if (given + 1 >= arguments.size())
            return false;
        password = arguments.at(given + 1);
        arguments.remove(given, 2);
    }
    const int fromStdin = arguments.indexOf(QStringLiteral("--password-stdin"));
    if (fromStdin >= 0) {
        if (given >= 0)
            return false;
        arguments.remove(fromStdin);
        QTextStream input(stdin);
        password = input.readLine();
    }
    return true;
}

// The password check job, as the password dialog runs it; false when the password was refused
// or the check failed (its error printed).
bool checkPassword(BackupManifest& backup, const QString& password)
{
    ConsoleJobReport progress{QString()};
    IOSiTunesBKSetPasswordThread job(backup, password, progress);
    return progress.run(job) == 0 && job.accepted();
}

int runBackupCache(const QStringList& args)
{
    QStringList arguments = args;
    QString password;
    if (!takePassword(arguments, password) || arguments.size() != 1) {
        std::fprintf(stderr, "%s", kUsage);
        return 2;
    }
    const auto catalogue = g_installCatalogue();
    try {
        BackupManifest backup(arguments.first());
        backup.readManifestInfo();
        if (backup.info.isEncrypted) {
            if (password.isEmpty())
                throw std::runtime_error("The backup is encrypted: give its password with --password or "
                                         "--password-stdin.");
            if (!checkPassword(backup, password))
                throw std::runtime_error("Invalid password.");
        }
        backup.parseInfo();

        ConsoleJobReport progress{QString()};
        ITunesCacheSMSThread job(backup, progress);
        if (progress.run(job) != 0)
            return 1;
        print(job.cacheDir().absolutePath());
        print(QString::number(job.copiedFiles()));
    } catch (const std::exception& e) {
        std::fprintf(stderr, "larkspindle-probe: %s\n", e.what());
        return 1;
    }
    return 0;
}

const bool registered = registerProbeCommand({"backup-cache", "DIR [--password P | --password-stdin]",
    "copy a backup's message and address-book files into its cache folder (the jobs' messages printed);\n"
    "      print the cache folder, then how many files were copied",
    runBackupCache});
}
