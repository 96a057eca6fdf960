/*
 * Gives a fuzz target a throwaway home and detects what was written outside its work folder. The
 * constructor redirects the environment, so it has to run before the program works out its
 * folders. For one input, freshWork() and writeFile() prepare the work folder, outsideWork() lists
 * the rest before the run, and checkNothingWrittenOutside() compares with that listing afterwards.
 * Errors passed to fail() print a reason and abort, which a fuzzer records as a crash.
 */
#include "FuzzHome.h"

#include <QDateTime>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>

#include <cstdio>
#include <cstdlib>

namespace {
[[noreturn]] void fail(const QString& what)
{
    std::fprintf(stderr, "fuzz home: %s\n", qPrintable(what));
    std::abort();
}

void setEnv(const char* name, const QString& value)
{
    ::setenv(name, QFile::encodeName(value).constData(), 1);
}
}

// `work` is built from home.path(), so `home` has to stay declared before it in the class.
FuzzHome::FuzzHome()
    : home(QDir::tempPath() + QStringLiteral("/larkspindle-fuzz-XXXXXX"))
    , work(home.path() + QStringLiteral("/work"))
{
    if (!home.isValid())
        fail(QStringLiteral("cannot make a temporary home"));
    setEnv("HOME", home.path());
    setEnv("XDG_DATA_HOME", home.path() + QStringLiteral("/.local/share"));
    setEnv("XDG_CACHE_HOME", home.path() + QStringLiteral("/.cache"));
    setEnv("XDG_CONFIG_HOME", home.path() + QStringLiteral("/.config"));
}

QString FuzzHome::freshWork()
{
    QDir(work).removeRecursively();
    if (!QDir().mkpath(work))
        fail(QStringLiteral("cannot make ") + work);
    return work;
}

void FuzzHome::writeFile(const QString& path, const QByteArray& bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(bytes) != bytes.size())
        fail(QStringLiteral("cannot write ") + path);
}

QMap<QString, QString> FuzzHome::outsideWork() const
{
    QMap<QString, QString> entries;
    QDirIterator it(home.path(), QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System,
        QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        // The slash keeps a neighbour such as "work2" in the listing.
        if (path == work || path.startsWith(work + QLatin1Char('/')))
            continue;
        const QFileInfo info = it.fileInfo();
        entries.insert(path,
            QStringLiteral("%1 %2").arg(info.size()).arg(info.lastModified().toMSecsSinceEpoch()));
    }
    return entries;
}

void FuzzHome::checkNothingWrittenOutside(const QMap<QString, QString>& before) const
{
    const QMap<QString, QString> after = outsideWork();
    if (after == before)
        return;
    QStringList changed;
    for (auto it = after.cbegin(); it != after.cend(); ++it) {
        // value() gives an empty string for a path missing from `before`, so a new entry counts as
        // changed too.
        if (before.value(it.key()) != it.value())
            changed.append(it.key());
    }
    for (auto it = before.cbegin(); it != before.cend(); ++it) {
        if (!after.contains(it.key()))
            changed.append(it.key() + QStringLiteral(" (removed)"));
    }
    fail(QStringLiteral("written outside the work folder: ") + changed.join(QStringLiteral(", ")));
}
