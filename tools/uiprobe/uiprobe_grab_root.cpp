// `grab-root FILE`: saves the whole X screen as a PNG (the xcb platform only), so a script can
// picture the real application window while it runs in another process.
#include "UiProbeCommand.h"
#include "UiProbeWindow.h"

#include <QGuiApplication>
#include <QPixmap>
#include <QScreen>

#include <cstdio>

namespace {
int run(const QStringList& arguments)
{
    if (arguments.size() != 1) {
        std::fprintf(stderr, "usage: larkspindle-uiprobe grab-root FILE\n");
        return 2;
    }
    if (QGuiApplication::platformName() != QLatin1String("xcb")) {
        std::fprintf(stderr, "larkspindle-uiprobe: grab-root needs the xcb platform (an X display)\n");
        return 1;
    }
    const QImage screen = QGuiApplication::primaryScreen()->grabWindow(0).toImage();
    if (uiprobe::isOneColour(screen)) {
        std::fprintf(stderr, "larkspindle-uiprobe: the screen is one colour\n");
        return 1;
    }
    if (!screen.save(arguments.first(), "PNG")) {
        std::fprintf(stderr, "larkspindle-uiprobe: cannot write %s\n", qPrintable(arguments.first()));
        return 1;
    }
    std::printf("root\t%s\t%dx%d\n", qPrintable(arguments.first()), screen.width(), screen.height());
    return 0;
}

const bool registered = registerUiProbeCommand({"grab-root", "FILE", "saves the whole X screen as a PNG (xcb only)", run});
}
