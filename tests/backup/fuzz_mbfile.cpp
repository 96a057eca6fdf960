// libFuzzer target over the "file" column of Manifest.db: the bytes are the MBFile keyed archive
// of one record in a Manifest.db made here, which is read into records and a file tree as the
// program opens a backup. Reading must leave Manifest.db as it was.
#include "BackupManifest.h"
#include "FuzzHome.h"

#include <QFile>
#include <QtGlobal>

#include <sqlite3.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>

namespace {
void quiet(QtMsgType, const QMessageLogContext&, const QString&) {}

[[noreturn]] void fail(const char* what)
{
    std::fprintf(stderr, "fuzz_mbfile: %s\n", what);
    std::abort();
}

FuzzHome& home()
{
    static FuzzHome made;
    return made;
}

// A Manifest.db with the table Files as iOS 10 and later write it, holding one sms.db record.
void writeManifestDb(const QString& path, const QByteArray& file)
{
    sqlite3* db = nullptr;
    if (sqlite3_open(QFile::encodeName(path).constData(), &db) != SQLITE_OK)
        fail("cannot make Manifest.db");
    sqlite3_stmt* insert = nullptr;
    const bool made = sqlite3_exec(db,
                          "CREATE TABLE Files (fileID TEXT PRIMARY KEY, domain TEXT, relativePath TEXT, "
                          "flags INTEGER, file BLOB)",
                          nullptr, nullptr, nullptr)
            == SQLITE_OK
        && sqlite3_prepare_v2(db,
               "INSERT INTO Files VALUES('3d0d7e5fb2ce288813306e4d4636395e047a3d28', 'HomeDomain', "
               "'Library/SMS/sms.db', 1, ?)",
               -1, &insert, nullptr)
            == SQLITE_OK
        && sqlite3_bind_blob(insert, 1, file.constData(), int(file.size()), SQLITE_TRANSIENT) == SQLITE_OK
        && sqlite3_step(insert) == SQLITE_DONE;
    sqlite3_finalize(insert);
    sqlite3_close(db);
    if (!made)
        fail("cannot fill Manifest.db");
}

QByteArray bytesOf(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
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
    const QString folder = home().freshWork();
    const QString path = folder + QStringLiteral("/Manifest.db");
    writeManifestDb(path, QByteArray(reinterpret_cast<const char*>(data), qsizetype(size)));
    const QByteArray before = bytesOf(path);
    try {
        BackupManifest manifest(folder);
        manifest.parseInfo();
        for (const MBDBParser::_MBDBItem& item : std::as_const(manifest.items.items)) {
            (void)item.isFolder();
            (void)MBDBParser::getBKFilePath(manifest.backupDir, item.backupFileName(), false);
        }
    } catch (const std::runtime_error&) {
    }
    if (bytesOf(path) != before)
        fail("reading changed Manifest.db");
    return 0;
}
