// mobilebackup2 subcommands: a backup of a phone into a folder with the default hook (every file
// kept) and a restore of such a folder to the phone, through the program's own client. Against
// the tests' fake phone (USBMUXD_SOCKET_ADDRESS set) they can be compared by hand with Debian's
// idevicebackup2, and bench/device_backup.sh times them against it.
#include "ProbeCommand.h"

#include "backup2tool.h"

#include <QDir>
#include <QFileInfo>
#include <QTextStream>

#include <cstdio>
#include <exception>

namespace {
int failure(const char* what)
{
    std::fprintf(stderr, "larkspindle-probe: %s\n", what);
    return 1;
}

void printLine(const QString& line)
{
    std::fputs(line.toUtf8().append('\n').constData(), stdout);
}

int runBackup(const QStringList& arguments)
{
    if (arguments.size() != 2) {
        std::fprintf(stderr, "usage: larkspindle-probe mb2-backup UDID OUT_DIR\n");
        return 2;
    }
    const QString udid = arguments[0];
    const QDir root(QFileInfo(arguments[1]).absoluteFilePath());
    backup2tool tool(udid, root, nullptr);
    try {
        tool.runThrow(_backup2tool_req(backup2tool_op_backup));
    } catch (const std::exception& error) {
        return failure(error.what());
    }
    printLine(QStringLiteral("received\t%1\t%2").arg(tool.filesReceived).arg(tool.bytesReceived));
    printLine(QStringLiteral("folder\t") + root.absoluteFilePath(udid));
    return 0;
}

int runRestore(const QStringList& arguments)
{
    QStringList positional;
    _backup2tool_req request(backup2tool_op_restore);
    // As the restore job asks: only the options that differ from the phone's defaults.
    request.onlyChangedOptions = true;
    QString override;
    for (int i = 0; i < arguments.size(); ++i) {
        if (arguments[i] == QLatin1String("--override") && i + 1 < arguments.size())
            override = arguments[++i];
        else if (arguments[i] == QLatin1String("--password-stdin"))
            request.password = QTextStream(stdin).readLine();
        else if (arguments[i].startsWith(QLatin1String("--")))
            positional << QString();
        else
            positional << arguments[i];
    }
    if (positional.size() != 2 || positional.contains(QString())) {
        std::fprintf(stderr, "usage: larkspindle-probe mb2-restore UDID DIR [--override NAME] [--password-stdin]\n");
        return 2;
    }
    backup2tool tool(positional[0], QDir(QFileInfo(positional[1]).absoluteFilePath()), nullptr);
    tool.manifestDbOverride = override;
    try {
        tool.runThrow(request);
    } catch (const std::exception& error) {
        return failure(error.what());
    }
    printLine(QStringLiteral("sent\t%1\t%2").arg(tool.filesSent).arg(tool.bytesSent));
    return 0;
}

const bool registeredBackup = registerProbeCommand(
    {"mb2-backup", "UDID OUT_DIR", "back a phone up into OUT_DIR/UDID over mobilebackup2", runBackup});
const bool registeredRestore = registerProbeCommand({"mb2-restore", "UDID DIR [--override NAME] [--password-stdin]",
    "restore DIR/UDID to a phone over mobilebackup2", runRestore});
}
