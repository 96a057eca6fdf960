// libFuzzer target over Manifest.mbdb: the bytes are a backup folder's Manifest.mbdb, read into
// records and a file tree as the program opens a backup. Reading must leave the file as it was.
#include "BackupManifest.h"
#include "FuzzHome.h"

#include <QFile>
#include <QtGlobal>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>

namespace {
void quiet(QtMsgType, const QMessageLogContext&, const QString&) {}

FuzzHome& home()
{
    static FuzzHome made;
    return made;
}
}

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    qInstallMessageHandler(quiet);
    home();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    const QString folder = home().freshWork();
    const QString path = folder + QStringLiteral("/Manifest.mbdb");
    FuzzHome::writeFile(path, bytes);
    try {
        BackupManifest manifest(folder);
        manifest.parseInfo();
        for (const MBDBParser::_MBDBItem& item : std::as_const(manifest.items.items))
            (void)MBDBParser::getBKFilePath(manifest.backupDir, item.backupFileName(), false);
    } catch (const std::runtime_error&) {
    }
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly) || file.readAll() != bytes) {
        std::fprintf(stderr, "fuzz_mbdb: reading changed Manifest.mbdb\n");
        std::abort();
    }
    return 0;
}
