// `backup-local SRC_DB DEST_FOLDER [--country CC]`: reads a message database of either schema and
// backs all its messages up into the local database folder DEST_FOLDER (created when missing)
// with BackupSMSThread, the way the main window does, reporting on the console (ConsoleJobReport:
// the job's final message on standard output). The job's own time goes to standard error, for
// the benchmark.
// Exit status: 0 after success, 1 after an error, 2 after a cancel or for bad arguments.
//
// The reader changes the file it opens (sync tables emptied, "ct-phone.db" written beside it),
// so SRC_DB is copied, with its "-wal" and "-shm", into a temporary cache folder first and only
// the copy is read. Attachment files are looked for in that copy, so only their rows travel.
#include "ProbeCommand.h"
#include "ProbeJob.h"
#include "ProbeMessageDb.h"

#include "BackupSMSThread.h"
#include "catalogue.h"

#include <QElapsedTimer>
#include <QTemporaryDir>

#include <cstdio>
#include <exception>
#include <stdexcept>

namespace {
const char kUsage[] = "usage: larkspindle-probe backup-local SRC_DB DEST_FOLDER [--country CC]\n";

int runBackupLocal(const QStringList& arguments)
{
    QString country;
    QStringList positional;
    for (int i = 0; i < arguments.size(); ++i) {
        if (arguments.at(i) == QLatin1String("--country") && i + 1 < arguments.size())
            country = arguments.at(++i);
        else
            positional.append(arguments.at(i));
    }
    if (positional.size() != 2) {
        std::fprintf(stderr, "%s", kUsage);
        return 2;
    }
    const auto catalogue = g_installCatalogue();
    try {
        const _CountryInfo info = g_probeCountryOf(country);
        QTemporaryDir cache;
        if (!cache.isValid())
            throw std::runtime_error("cannot make a temporary folder");
        MsgData model;
        const QList<_MsgMessage*> messages = g_probeReadAllMessages(positional.at(0), QDir(cache.path()), info, model);

        ConsoleJobReport progress{QStringLiteral("backup-local")};
        BackupSMSThread job(messages, QDir(positional.at(1)), info, progress);
        QElapsedTimer timer;
        timer.start();
        const int status = progress.run(job);
        std::fprintf(stderr, "backup-local: %lld messages in %lld ms\n", static_cast<long long>(messages.size()),
            static_cast<long long>(timer.elapsed()));
        return status;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "larkspindle-probe: %s\n", e.what());
        return 1;
    }
}

const bool registered = registerProbeCommand({"backup-local", "SRC_DB DEST_FOLDER [--country CC]",
    "back all messages of a message database (either schema) up into a local database folder (the job's\n"
    "      progress on standard error); print the job's final message",
    runBackupLocal});
}
