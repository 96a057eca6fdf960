// The main of every fuzz target outside libFuzzer builds: a replay tool that runs the files (or
// folders of files) named on its command line through the target, so its seed corpus and every
// input that once failed are checked by each test run. It fails when an input cannot be read or
// when it was given no input at all; a fault in the target fails it as it would fail libFuzzer.
#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringList>

#include <cstdint>
#include <cstdio>

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv);
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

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
    std::printf("%d inputs replayed\n", inputs);
    return failures == 0 && inputs > 0 ? 0 : 1;
}
