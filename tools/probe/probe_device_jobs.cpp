// The device backup and restore jobs from the command line, as the main window runs them: the
// backup with the faked hook and the reuse decision (non-app files kept), the phone's
// ProductVersion read over lockdown; the restore as a transfer does it (only changed options,
// "Manifest-sys.db" sent as the manifest). Against the tests' fake phone they show what the
// catalogue saves, and bench/device_backup.sh times them.
#include "ProbeCommand.h"

#include "ConsoleJobReport.h"
#include "FakeBackup2ToolHook.h"
#include "IOSDevice.h"
#include "IOSMobileBackupThread.h"
#include "IOSMobileRestoreThread.h"
#include "Sqlite3DB.h"
#include "backup2tool.h"
#include "device_backup_reuse.h"
#include "device_udid.h"
#include "mobiledevice_info.h"

#include <QDirIterator>
#include <QFileInfo>
#include <QTextStream>

#include <cstdio>
#include <exception>
#include <memory>

namespace {
void printLine(const QString& line)
{
    std::fputs(line.toUtf8().append('\n').constData(), stdout);
}

// Sets nothing but the UDID. runBackup adds the product version itself, because its reuse decision
// depends on it; the restore passes the record on as it is.
QSharedPointer<IOSDevice> phone(const QString& udid)
{
    auto device = QSharedPointer<IOSDevice>::create();
    device->udid = udid;
    return device;
}

// Rows and kept rows of the catalogue, and with `list` its rows by name. Read after the job (and
// with it the hook) is gone, so every row has been committed.
QStringList readCatalogue(const QString& path, bool list, QString& counts)
{
    QStringList rows;
    // The line to print when the catalogue cannot be opened or queried, so the output has the same
    // lines in either case.
    counts = QStringLiteral("catalogued\t0\t0");
    Sqlite3DB db;
    // A failure here goes to standard error only: the backup has already succeeded, so runBackup
    // still returns 0. Rows read before the failure are kept.
    try {
        db.openThrow(path, 1);
        // sum() over no rows is NULL, so coalesce makes an empty catalogue give 0 and 0.
        Sqlite3Cursor totals = db.queryThrow("select count(*), coalesce(sum(incl), 0) from dname");
        if (totals.moveNext())
            counts = QStringLiteral("catalogued\t%1\t%2").arg(totals.getInt64(0)).arg(totals.getInt64(1));
        if (!list)
            return rows;
        // Ordered by name so that the listings of two runs can be compared.
        Sqlite3Cursor cursor = db.queryThrow("select f, incl, size, d from dname order by f");
        while (cursor.moveNext())
            rows << QStringLiteral("%1\t%2\t%3\t%4").arg(cursor.getText(0)).arg(cursor.getInt64(1)).arg(cursor.getInt64(2)).arg(cursor.getText(3));
    } catch (const std::exception& error) {
        std::fprintf(stderr, "larkspindle-probe: %s\n", error.what());
    }
    return rows;
}

int runBackup(const QStringList& arguments)
{
    QStringList positional;
    bool list = false;
    for (const QString& argument : arguments) {
        if (argument == QLatin1String("--list"))
            list = true;
        else
            positional << argument;
    }
    // Catches mistyped options too: "UDID --lst" has two positional arguments, and without the
    // prefix test the backup would go into a folder called "--lst".
    if (positional.size() != 2 || positional[0].startsWith(QLatin1String("--")) || positional[1].startsWith(QLatin1String("--"))) {
        std::fprintf(stderr, "usage: larkspindle-probe device-backup UDID OUT_DIR [--list]\n");
        return 2;
    }
    const QString udid = positional[0];
    // Made absolute here, which the comparison with the catalogue's path further down relies on.
    const QDir root(QFileInfo(positional[1]).absoluteFilePath());
    const QSharedPointer<IOSDevice> device = phone(udid);
    // Read before the reuse decision, which compares with it, and set on the record before the job
    // receives it.
    device->productVersion = mobiledevice_info(udid, QString(), QString()).get(QStringLiteral("ProductVersion")).CFStringQString();
    const QString deviceDir = root.absoluteFilePath(udid);
    // Has to be asked before the job runs, as the job changes the folder. The UDID test comes
    // first, so a malformed one never has its folder examined.
    const bool reused = g_isSafeDeviceUdid(udid) && g_deviceBackupReusable(QDir(deviceDir), device->productVersion);

    ConsoleJobReport report(QString{});
    // On the heap so that it can be destroyed before the catalogue is read; the report is declared
    // earlier and so outlives the job that refers to it.
    auto job = std::make_unique<IOSMobileBackupThread>(true, device, true, root, report);
    const int status = report.run(*job);
    if (status != 0)
        return status;
    // The counters belong to the job's engine and must be copied before the reset below.
    const quint64 files = job->engine().filesReceived;
    const quint64 bytes = job->engine().bytesReceived;
    job.reset();

    qint64 diskFiles = 0;
    qint64 diskBytes = 0;
    const QString catalogue = deviceDir + QLatin1Char('/') + QLatin1String(FakeBackup2ToolHook::kCatalogueName);
    // Hidden and system entries are included, so that nothing in the folder escapes the count.
    // Directories are walked through but not counted themselves.
    QDirIterator it(deviceDir, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QFileInfo info(it.next());
        // The catalogue is the hook's own file and not part of what the phone sent, so it would
        // distort the on-disk figures.
        if (info.absoluteFilePath() == catalogue)
            continue;
        ++diskFiles;
        diskBytes += info.size();
    }
    printLine(QStringLiteral("folder\t") + deviceDir);
    printLine(QStringLiteral("reused\t") + (reused ? QStringLiteral("yes") : QStringLiteral("no")));
    // These figures cover this run alone, while the on-disk ones cover the whole folder. When a
    // reused folder holds 500 files and the phone sends 3, this line says 3 and on-disk stays near
    // 500.
    printLine(QStringLiteral("received\t%1\t%2").arg(files).arg(bytes));
    QString counts;
    const QStringList rows = readCatalogue(catalogue, list, counts);
    printLine(counts);
    printLine(QStringLiteral("on-disk\t%1\t%2").arg(diskFiles).arg(diskBytes));
    for (const QString& row : rows)
        printLine(row);
    return 0;
}

int runRestore(const QStringList& arguments)
{
    QStringList positional;
    QString password;
    for (const QString& argument : arguments) {
        // Takes the first line of standard input, which keeps the password out of the process
        // list. Without the option it stays empty and is handed to the job like that.
        if (argument == QLatin1String("--password-stdin"))
            password = QTextStream(stdin).readLine();
        else
            positional << argument;
    }
    if (positional.size() != 2 || positional[0].startsWith(QLatin1String("--")) || positional[1].startsWith(QLatin1String("--"))) {
        std::fprintf(stderr, "usage: larkspindle-probe device-restore UDID DIR [--password-stdin]\n");
        return 2;
    }
    ConsoleJobReport report(QString{});
    IOSMobileRestoreThread job(true, phone(positional[0]), QDir(QFileInfo(positional[1]).absoluteFilePath()), true, report);
    // This and the password must be set before report.run, which starts the job's thread.
    job.manifestDbOverride = QStringLiteral("Manifest-sys.db");
    job.setBackupPasscode(password);
    const int status = report.run(job);
    if (status != 0)
        return status;
    // Read while the job still exists and after run has waited for its thread, so the totals are
    // final.
    printLine(QStringLiteral("sent\t%1\t%2").arg(job.engine().filesSent).arg(job.engine().bytesSent));
    return 0;
}

// The static's only purpose is its initialiser, which adds the command before main starts; nothing
// reads the value.
const bool registeredBackup = registerProbeCommand({"device-backup", "UDID OUT_DIR [--list]",
    "the device backup job (faked hook, reuse of OUT_DIR/UDID) with its catalogue's figures", runBackup});
const bool registeredRestore = registerProbeCommand({"device-restore", "UDID DIR [--password-stdin]",
    "the device restore job of a transfer (DIR/UDID, Manifest-sys.db as its manifest)", runRestore});
}
