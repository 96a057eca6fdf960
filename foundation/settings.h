// The program's built-in settings, kept in one place so that none of them is scattered through
// the code and the ones that must not be fixed in code can come from the environment.
#pragma once

#include <QString>

namespace AppSettings {
// The 32 hexadecimal digits that name the data folder and the redirect file.
QString productId();
}
