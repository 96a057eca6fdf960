// The part of every test program's main that all of them share.
#pragma once

#include <QCoreApplication>

#include <functional>
#include <memory>

namespace testenv {
using AppFactory = std::function<std::unique_ptr<QCoreApplication>(int& argc, char** argv)>;

// Points HOME and the XDG folders at a fresh temporary folder (removed at the end), then makes
// the application object with `makeApp` and runs every test. Returns the process's exit code.
int runInTemporaryHome(int& argc, char** argv, const AppFactory& makeApp);
}
