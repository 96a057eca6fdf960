#include "platform.h"

#include <QDir>
#include <QProcess>
#include <QStandardPaths>

#include <signal.h>
#include <unistd.h>

#ifdef Q_OS_MACOS
#include <IOKit/pwr_mgt/IOPMLib.h>
#endif

namespace {
std::function<void(const QString&)>& opener()
{
    static std::function<void(const QString&)> f;
    return f;
}

std::function<void()>& exitHook()
{
    static std::function<void()> f;
    return f;
}

#ifdef Q_OS_MACOS
IOPMAssertionID g_displayAssertion = 0;
bool g_displayAssertionHeld = false;
#endif
}

QString g_platformAppSupportDir()
{
#ifdef Q_OS_MACOS
    return QDir::home().absoluteFilePath(QStringLiteral("Library/Application Support"));
#else
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
#endif
}

void g_platformOpen(const QString& pathOrUrl)
{
    if (opener()) {
        opener()(pathOrUrl);
        return;
    }
#ifdef Q_OS_MACOS
    const QString program = QStringLiteral("open");
#else
    const QString program = QStringLiteral("xdg-open");
#endif
    // One argument, no shell: a name holding spaces, quotes or ";" stays one name.
    QProcess::startDetached(program, {pathOrUrl});
}

void g_setPlatformOpener(std::function<void(const QString&)> f)
{
    opener() = std::move(f);
}

void g_platformExit()
{
    if (exitHook()) {
        exitHook()();
        return;
    }
    // The kill signal cannot be caught or ignored, so nothing of the program runs after it.
    ::kill(::getpid(), SIGKILL);
}

void g_setPlatformExitHook(std::function<void()> f)
{
    exitHook() = std::move(f);
}

bool g_platformPreventDisplaySleep()
{
#ifdef Q_OS_MACOS
    if (g_displayAssertionHeld)
        return true;
    g_displayAssertionHeld = IOPMAssertionCreateWithName(kIOPMAssertionTypeNoDisplaySleep, kIOPMAssertionLevelOn,
                                                         CFSTR("Describe Activity Type"), &g_displayAssertion)
        == kIOReturnSuccess;
    return g_displayAssertionHeld;
#else
    // A desktop session on Linux has no per-process display assertion that works everywhere;
    // the program only reads and writes files while it runs, so nothing is lost without one.
    return true;
#endif
}

void g_platformAllowDisplaySleep()
{
#ifdef Q_OS_MACOS
    if (g_displayAssertionHeld)
        IOPMAssertionRelease(g_displayAssertion);
    g_displayAssertionHeld = false;
#endif
}

QString g_platformMobileSyncBackupDir()
{
    return QDir(g_platformAppSupportDir()).absoluteFilePath(QStringLiteral("MobileSync/Backup"));
}
