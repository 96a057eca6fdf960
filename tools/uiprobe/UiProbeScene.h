// The scenes of `larkspindle-uiprobe scenes`. Each scene lives where its commands are pictured
// and adds itself from a static initialiser, as the subcommands do:
//
//     static const bool registered = registerUiProbeScene({"10-about", 10, shoot});
//
// A scene brings the started window into its state through the window's own widgets and
// actions and takes its pictures.
#pragma once

#include <QImage>

#include <functional>
#include <vector>

class MainWindow;
class QWidget;

namespace uiprobe {
// The pictures of one scene: the window (with the dialog, menu or box that the scene opened drawn
// in place), and on xcb the whole X screen as well (null elsewhere).
struct ScenePictures {
    QImage window;
    QImage screen;
};
}

struct UiProbeScene {
    const char* name;
    int order; // the order in which all scenes run when none is named
    // Throws std::runtime_error when the scene cannot be reached.
    uiprobe::ScenePictures (*shoot)(MainWindow& window);
};

bool registerUiProbeScene(const UiProbeScene& scene);
// The table, by order.
std::vector<UiProbeScene> uiProbeScenes();

namespace uiprobe {
// The window as it is now, once posted events and paints are done.
ScenePictures shootWindow(MainWindow& window);
// Runs `open`, which shows a modal dialog or a popup menu and returns only when it is closed;
// once `opened` answers a visible widget, takes the pictures with it in place and closes it.
// Throws std::runtime_error when nothing opened within a few seconds.
ScenePictures shootWhileOpen(MainWindow& window, const std::function<void()>& open, const std::function<QWidget*()>& opened);
}
