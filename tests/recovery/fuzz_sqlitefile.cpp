// libFuzzer target over the raw reader and the carver: every input is written to a file and
// run through exerciseSqliteFile. Built by clang with -DLARK_FUZZ=ON; in other builds the same
// source is a replay tool that runs the files (or folders of files) named on its command line,
// so the seed corpus and any input that once failed are checked by every test run.
#include "SqliteFileExercise.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QtGlobal>

#include <cstdint>
#include <cstdio>

#include <unistd.h>

namespace {
// Damaged inputs make the reader warn for nearly every record; the fuzzer's output is for
// crashes.
void quiet(QtMsgType, const QMessageLogContext&, const QString&) {}

const QString& inputPath()
{
    static const QString path =
        QDir::tempPath() + QStringLiteral("/larkspindle-fuzz-%1.db").arg(qint64(::getpid()));
    return path;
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

#ifndef LARK_LIBFUZZER
namespace {
int replay(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        std::fprintf(stderr, "cannot read %s\n", qPrintable(path));
        return 1;
    }
    const QByteArray bytes = file.readAll();
    LLVMFuzzerTestOneInput(reinterpret_cast<const uint8_t*>(bytes.constData()), size_t(bytes.size()));
    return 0;
}
}

int main(int argc, char** argv)
{
    LLVMFuzzerInitialize(&argc, &argv);
    int failures = 0;
    int inputs = 0;
    for (int i = 1; i < argc; ++i) {
        const QString argument = QString::fromLocal8Bit(argv[i]);
        QStringList paths = {argument};
        if (QFileInfo(argument).isDir()) {
            paths.clear();
            for (const QFileInfo& entry : QDir(argument).entryInfoList(QDir::Files, QDir::Name))
                paths.append(entry.filePath());
        }
        for (const QString& path : paths) {
            failures += replay(path);
            ++inputs;
        }
    }
    QFile::remove(inputPath());
    std::printf("%d inputs replayed\n", inputs);
    return failures == 0 && inputs > 0 ? 0 : 1;
}
#endif
