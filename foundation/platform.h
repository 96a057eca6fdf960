// The few services of the operating system that the program needs, behind one header: the
// macOS behaviour under Q_OS_MACOS, the natural Linux (XDG) one elsewhere. Tests replace the
// opener so that nothing is really launched.
#pragma once

#include <QString>
#include <functional>

// The per-user folder for application data: ~/Library/Application Support on macOS, the XDG
// data folder ($XDG_DATA_HOME, usually ~/.local/share) on Linux.
QString g_platformAppSupportDir();

// Hands a file, folder or URL to the system's opener (`open` on macOS, `xdg-open` elsewhere),
// as its one argument and without a shell. Returns at once: an opener may block for as long as
// the opened program runs.
void g_platformOpen(const QString& pathOrUrl);

// Replaces the opener (tests record the argument instead of launching anything); an empty
// function restores the system's opener.
void g_setPlatformOpener(std::function<void(const QString&)> opener);

// Ends the process at once by sending it SIGKILL: no destructors, no atexit handlers, no shell.
// For the one path that must leave without the normal teardown (a download chosen in the update
// check), where tearing the window down could still show or save something.
void g_platformExit();
// Replaces what g_platformExit does (tests record the call and go on); an empty function
// restores the immediate end of the process.
void g_setPlatformExitHook(std::function<void()> exitHook);

// Keeps the display awake while the program runs. Returns true when the request was granted
// (or, where the system offers no such request, when there is nothing to do).
bool g_platformPreventDisplaySleep();
void g_platformAllowDisplaySleep();

// The folder where iTunes and Finder keep a Mac's iPhone backups: "MobileSync/Backup" in the
// application-support folder. On Linux the same place below the XDG data folder, so backups
// copied over from a Mac can be placed there. Whether it exists is not tested.
QString g_platformMobileSyncBackupDir();
