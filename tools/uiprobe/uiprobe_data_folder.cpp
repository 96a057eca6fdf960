// `data-folder`: prints the data folder the program uses in this environment (made when
// missing), so a script can lay out local databases and virtual devices in it.
#include "UiProbeCommand.h"

#include "data_path_util.h"

#include <cstdio>

namespace {
int run(const QStringList& arguments)
{
    if (!arguments.isEmpty()) {
        std::fprintf(stderr, "usage: larkspindle-uiprobe data-folder\n");
        return 2;
    }
    std::printf("%s\n", qPrintable(g_dataSaveDir().absolutePath()));
    return 0;
}

const bool registered = registerUiProbeCommand({"data-folder", "", "prints the program's data folder (made when missing)", run});
}
