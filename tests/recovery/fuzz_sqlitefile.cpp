// libFuzzer target over the raw reader and the carver: every input is written to a file and
// run through exerciseSqliteFile. Built by clang with -DLARK_FUZZ=ON; in other builds it replays
// its seeds (tests/support/FuzzReplayMain.cpp).
#include "SqliteFileExercise.h"

#include <QDir>
#include <QFile>
#include <QtGlobal>

#include <cstdint>

#include <unistd.h>

namespace {
// Damaged inputs make the reader warn for nearly every record; the fuzzer's output is for
// crashes.
void quiet(QtMsgType, const QMessageLogContext&, const QString&) {}

// Removed when the program ends.
struct InputFile {
    const QString path = QDir::tempPath() + QStringLiteral("/larkspindle-fuzz-%1.db").arg(qint64(::getpid()));
    ~InputFile() { QFile::remove(path); }
};

const QString& inputPath()
{
    static const InputFile file;
    return file.path;
}
}

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    qInstallMessageHandler(quiet);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    QFile file(inputPath());
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return 0;
    file.write(reinterpret_cast<const char*>(data), qint64(size));
    file.close();
    (void)exerciseSqliteFile(inputPath());
    return 0;
}
