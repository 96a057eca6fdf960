// The temporary home folder that every test process runs in.
#pragma once

#include <QString>
#include <QStringList>

namespace testenv {
// The folder that HOME, XDG_DATA_HOME, XDG_CACHE_HOME and XDG_CONFIG_HOME point below.
QString home();
// A fresh, empty folder below the temporary home, for one test's files.
QString freshDir(const QString& name);
// The names in the folder, hidden ones and special files too, sorted by name.
QStringList entries(const QString& folder);
}
