// Everything the program does after the application object exists, up to its teardown: the
// catalogue, the display-sleep request, the log files, the main window, the conversion of old
// local databases, the storage warning and the event loop. main, the window tests and
// larkspindle-uiprobe all start the program through it, so they build the same window.
#pragma once

#include <QString>

#include <functional>

class MainWindow;

struct AppStartupHooks {
    // Whether the default base folder can be written; by default what its file information
    // says. Tests replace it: running as root, every folder reads as writable.
    std::function<bool(const QString& folder)> isWritable;
    // Runs the event loop with the shown window and returns the loop's result; by default
    // QApplication::exec. The probe drives the window from here instead.
    std::function<int(MainWindow& window)> runLoop;
};

// Runs the program in the QApplication that exists; returns the event loop's result after
// the window, the display-sleep request and the catalogue have gone, in that order.
int g_runApplication(const AppStartupHooks& hooks = {});
