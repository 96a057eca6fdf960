// Backup subcommands: `backup-info` prints a backup's summary, `backup-ls` its file records and
// `backup-cat` copies one backed-up file out, decrypted where needed. They read the backup
// exactly as the program does, through BackupManifest, and never write into it.
#include "ProbeCommand.h"

#include "BackupManifest.h"

#include <QStringList>

#include <algorithm>
#include <cstdio>
#include <exception>
#include <memory>
#include <stdexcept>

namespace {
// Takes "--password P" out of the arguments; empty when not given.
QString takePassword(QStringList& arguments)
{
    // An option without a value stays in the list and gives an empty password. For `backup-info
    // DIR --password`, at is 1 and at + 1 equals the size 2, so both arguments remain and the
    // caller's count check prints the usage.
    const int at = arguments.indexOf(QStringLiteral("--password"));
    if (at < 0 || at + 1 >= arguments.size())
        return {};
    const QString password = arguments.at(at + 1);
    // Removes the option and its value together, so the positions of the others do not depend on
    // where it stood: "--password P DIR" becomes "DIR".
    arguments.remove(at, 2);
    return password;
}

// The backup, summary read and, when encrypted, unlocked with the password.
std::unique_ptr<BackupManifest> openBackupThrow(const QString& folder, const QString& password)
{
    // The order matters: the summary is read first, then the backup is checked, and only then is
    // isEncrypted consulted. A password given for an unencrypted backup is ignored.
    auto backup = std::make_unique<BackupManifest>(folder);
    backup->readManifestInfo();
    backup->checkReadableThrow();
    if (backup->info.isEncrypted) {
        if (password.isEmpty())
            throw std::runtime_error("The backup is encrypted: give its password with --password.");
        // A refused password comes back as false; it is turned into an exception so that callers
        // have a single way of failing.
        if (!backup->setPasscodeNoUIThrow(password))
            throw std::runtime_error("Invalid password.");
    }
    return backup;
}

// Output is UTF-8 whatever the locale. The temporary byte array lives until the end of the
// statement, so its pointer stays valid during printf.
void print(const QString& line)
{
    std::printf("%s\n", line.toUtf8().constData());
}

// Status 1 means that the work failed; the callers return 2 for bad arguments, so a script can
// tell the two apart.
int failed(const std::exception& e)
{
    std::fprintf(stderr, "larkspindle-probe: %s\n", e.what());
    return 1;
}

int runInfo(const QStringList& args)
{
    // A copy, because takePassword removes what it finds and args is const.
    QStringList arguments = args;
    const QString password = takePassword(arguments);
    if (arguments.size() != 1) {
        std::fprintf(stderr, "usage: larkspindle-probe backup-info DIR [--password P]\n");
        return 2;
    }
    // main catches nothing, so an exception has to be turned into an exit status here.
    try {
        const auto backup = openBackupThrow(arguments.first(), password);
        const BackupManifest::_InfoPlist& info = backup->info;
        print(QStringLiteral("udid: ") + info.udid);
        print(QStringLiteral("name: ") + info.deviceName);
        print(QStringLiteral("product: ") + info.productType);
        print(QStringLiteral("version: ") + info.productVersion);
        print(QStringLiteral("encrypted: ") + (info.isEncrypted ? QStringLiteral("yes") : QStringLiteral("no")));
        // Given in UTC so that the same backup prints the same date in every time zone.
        print(QStringLiteral("date: ") + info.date.toUTC().toString(Qt::ISODate));
        print(QStringLiteral("display name: ") + backup->displayName);
    } catch (const std::exception& e) {
        return failed(e);
    }
    return 0;
}

int runLs(const QStringList& args)
{
    QStringList arguments = args;
    const QString password = takePassword(arguments);
    if (arguments.size() != 1) {
        std::fprintf(stderr, "usage: larkspindle-probe backup-ls DIR [--password P]\n");
        return 2;
    }
    try {
        const auto backup = openBackupThrow(arguments.first(), password);
        // Fills the file records, which openBackupThrow leaves unread; runInfo does without this
        // step because the summary is enough for it.
        backup->parseInfo();
        QStringList ids = backup->items.items.keys();
        // Sorted by id so that two listings can be compared, whatever order the container gives
        // its keys in.
        std::sort(ids.begin(), ids.end());
        for (const QString& id : ids) {
            const MBDBParser::_MBDBItem& item = backup->items.items[id];
            // All six values go into one arg() call, which substitutes them in a single pass: a
            // "%2" inside a file's path is printed as it is. That is why the numbers are made
            // strings first. The mode is octal, as ls and chmod users know it: 33188 prints as
            // 100644.
            print(QStringLiteral("%1\t%2\t%3\t%4\t%5\t%6")
                      .arg(id, item.domain.toString(), item.relativePath.toString(), QString::number(item.size),
                           QString::number(item.mode, 8), QString::number(item.protectionClass)));
        }
    } catch (const std::exception& e) {
        return failed(e);
    }
    return 0;
}

int runCat(const QStringList& args)
{
    QStringList arguments = args;
    const QString password = takePassword(arguments);
    if (arguments.size() != 4) {
        std::fprintf(stderr, "usage: larkspindle-probe backup-cat DIR DOMAIN RELPATH OUT [--password P]\n");
        return 2;
    }
    try {
        const auto backup = openBackupThrow(arguments.at(0), password);
        backup->parseInfo();
        // Records are keyed by the id computed from domain and path, so the file is found by one
        // lookup and not by a search through the records. Both must match the backup's spelling
        // exactly.
        const QString id = MBDBParser::getFileHashName(arguments.at(1), arguments.at(2));
        const auto found = backup->items.items.constFind(id);
        // A missing record is reported before the copy is tried, so found is only dereferenced
        // when it points at a record.
        if (found == backup->items.items.cend())
            throw std::runtime_error(QStringLiteral("The backup holds no file %1-%2.")
                                         .arg(arguments.at(1), arguments.at(2))
                                         .toStdString());
        backup->copyItemThrow(*found, arguments.at(3), nullptr, nullptr);
    } catch (const std::exception& e) {
        return failed(e);
    }
    return 0;
}

// Statics of one file are initialised in the order they are written, so the usage text lists info,
// ls and cat in this order. The order between files is not fixed.
const bool registeredInfo = registerProbeCommand(
    {"backup-info", "DIR [--password P]", "print the summary of a backup folder", runInfo});
const bool registeredLs = registerProbeCommand(
    {"backup-ls", "DIR [--password P]", "list a backup's file records: id, domain, path, size, mode, class", runLs});
const bool registeredCat = registerProbeCommand({"backup-cat", "DIR DOMAIN RELPATH OUT [--password P]",
    "copy one backed-up file out, decrypted where needed", runCat});
}
