// The temporary home that every test process runs in, so no test can reach the user's real data.
#include "TestEnv.h"
#include "TestMain.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <cstdlib>

namespace {
// Points at a local of runInTemporaryHome(), so home() and freshDir() work only while that
// function runs.
QTemporaryDir* g_home = nullptr;

void setEnv(const char* name, const QString& value)
{
    ::setenv(name, value.toUtf8().constData(), 1);
}
}

QString testenv::home()
{
    return g_home->path();
}

QString testenv::freshDir(const QString& name)
{
    QDir dir(g_home->path() + "/work/" + name);
    // Asking for the same name again deletes what the earlier call's user left there.
    dir.removeRecursively();
    QDir().mkpath(dir.path());
    return dir.path();
}

QStringList testenv::entries(const QString& folder)
{
    return QDir(folder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System, QDir::Name);
}

int testenv::runInTemporaryHome(int& argc, char** argv, const AppFactory& makeApp)
{
    // Before anything reads the environment.
    QTemporaryDir home(QDir::tempPath() + "/larkspindle-test-XXXXXX");
    // Ends before any test runs; 2 differs from the 0 or 1 that RUN_ALL_TESTS() returns.
    if (!home.isValid())
        return 2;
    g_home = &home;
    setEnv("HOME", home.path());
    setEnv("XDG_DATA_HOME", home.path() + "/.local/share");
    setEnv("XDG_CACHE_HOME", home.path() + "/.cache");
    setEnv("XDG_CONFIG_HOME", home.path() + "/.config");
    setEnv("XDG_RUNTIME_DIR", home.path() + "/.runtime");
    QDir().mkpath(home.path() + "/.runtime");
    // The runtime folder has to be accessible to its owner alone, as the XDG rules demand.
    QFile::setPermissions(home.path() + "/.runtime", QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    // A zone set by the caller wins; otherwise a fixed one keeps local times independent of the
    // machine.
    if (!::getenv("TZ"))
        setEnv("TZ", "Europe/Berlin");

    // Declared after the folder, so the application is destroyed before the folder is removed.
    const std::unique_ptr<QCoreApplication> app = makeApp(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
