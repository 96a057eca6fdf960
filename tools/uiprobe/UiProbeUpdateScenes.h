// The scenes of the update check in `scenes`: 20-update-offer (the offer box), 21-update-forced
// (the box of a first run) and 22-status-link (the window with the served status-bar link). They
// need the web service that LARKSPINDLE_WEB_HOST names and a data folder laid out for them.
#pragma once

#include "UiProbeScene.h"

#include <QImage>
#include <QString>
#include <QStringList>
#include <QTimer>

class MainWindow;

namespace uiprobe {

const QStringList& updateScenes();

// Answers the download boxes from the moment the window's event loop first runs (the answers may
// come before any scene is reached): the offer with "Download later", the forced box with
// "Download", each pictured first. While it lives, the opener and the exit hook print "open URL"
// and "exit" instead of opening and ending.
class UpdateBoxes
{
public:
    explicit UpdateBoxes(bool grabScreen);
    ~UpdateBoxes();
    UpdateBoxes(const UpdateBoxes&) = delete;
    UpdateBoxes& operator=(const UpdateBoxes&) = delete;

    // Waits until the scene is there and returns its pictures; std::runtime_error when it does
    // not come in time.
    ScenePictures reach(const QString& scene, MainWindow& window);

private:
    void poll();

    bool grabScreen;
    QTimer timer;
    QString boxSeen;
    ScenePictures boxPictures;
};

// "last-adv: TEXT" and "last-check-version-time: TEXT" as the data folder holds them now.
void printUpdateFiles();

}
