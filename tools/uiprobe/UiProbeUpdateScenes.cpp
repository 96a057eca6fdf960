/*
 * Drives the window through the update check and collects a picture of each result. A timer looks
 * for a known download box, pictures it and presses its button, while the waiting side runs the
 * event loop until the wanted scene has been recorded. Both sides meet in one pair of members, the
 * last box seen and its pictures, so scenes must be asked for in the order their boxes appear.
 */
#include "UiProbeUpdateScenes.h"

#include "UiProbeWindow.h"

#include "MainWindow.h"
#include "UpdateCheck.h"
#include "data_path_util.h"
#include "platform.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDeadlineTimer>
#include <QFile>
#include <QLabel>
#include <QScreen>

#include <cstdio>
#include <functional>
#include <stdexcept>

namespace {
// The web service answers on this machine, but the window must first be shown and painted.
constexpr int kSceneTimeoutMs = 20000;

struct BoxAnswer {
    const char* box;
    const char* button;
    const char* scene;
};

const BoxAnswer kAnswers[] = {
    {"updateOfferBox", "btnDownloadLater", "20-update-offer"},
    {"updateForcedBox", "btnDownload", "21-update-forced"},
};

// The condition is tested before the deadline, so a state already reached returns at once.
// Settling between tests runs the event loop, without which neither the window nor the polling
// timer could move on.
void waitFor(const std::function<bool()>& reached, const QString& scene)
{
    QDeadlineTimer deadline(kSceneTimeoutMs);
    while (!reached()) {
        if (deadline.hasExpired())
            throw std::runtime_error(qPrintable(QStringLiteral("%1 did not come from the web service").arg(scene)));
        uiprobe::settle(50);
    }
}

QString fileText(const char* name)
{
    QFile file(g_dataSaveDir().absoluteFilePath(QString::fromLatin1(name)));
    // A file that cannot be opened gives the same text as a missing one; an existing empty file
    // gives an empty string.
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QStringLiteral("(absent)");
}
}

namespace uiprobe {

const QStringList& updateScenes()
{
    static const QStringList scenes = {
        QStringLiteral("20-update-offer"), QStringLiteral("21-update-forced"), QStringLiteral("22-status-link")};
    return scenes;
}

UpdateBoxes::UpdateBoxes(bool grabScreen)
    : grabScreen(grabScreen)
{
    // The opener and the exit hook are global, so only one of these objects should live at a time.
    // Flushing each line keeps it in order for a reader on a pipe.
    g_setPlatformOpener([](const QString& what) {
        std::printf("open %s\n", qPrintable(what));
        std::fflush(stdout);
    });
    g_setPlatformExitHook([] {
        std::printf("exit\n");
        std::fflush(stdout);
    });
    // The timer is a member, so the connection ends with the object and the captured pointer
    // cannot outlive it.
    QObject::connect(&timer, &QTimer::timeout, [this] { poll(); });
    timer.start(50);
}

UpdateBoxes::~UpdateBoxes()
{
    g_setPlatformOpener({});
    g_setPlatformExitHook({});
}

void UpdateBoxes::poll()
{
    QWidget* modal = QApplication::activeModalWidget();
    if (!modal || !modal->isVisible())
        return;
    for (const BoxAnswer& answer : kAnswers) {
        if (modal->objectName() != QLatin1String(answer.box))
            continue;
        auto* button = modal->findChild<QAbstractButton*>(QString::fromLatin1(answer.button));
        // The timer is still running here, so the next tick tries again.
        if (!button)
            return;
        // This runs inside the box's own event loop: let it be laid out and painted first.
        timer.stop();
        settle(300);
        boxPictures = {modal->grab().toImage(), grabScreen ? modal->screen()->grabWindow(0).toImage() : QImage()};
        // Set only after the pictures are stored, because reach() takes this name as the sign that
        // they are ready.
        boxSeen = QString::fromLatin1(answer.scene);
        button->click();
        timer.start();
        return;
    }
}

ScenePictures UpdateBoxes::reach(const QString& scene, MainWindow& window)
{
    if (scene == QLatin1String("22-status-link")) {
        auto& label = namedWidget<QLabel>(window, "linkLabel");
        // Waiting for the modal box to go as well keeps the picture to the bare window.
        waitFor([&] { return label.text().startsWith(QLatin1String("<a style=")) && !QApplication::activeModalWidget(); },
            scene);
        settle(300);
        return {window.grab().toImage(), grabScreen ? window.screen()->grabWindow(0).toImage() : QImage()};
    }
    waitFor([&] { return boxSeen == scene; }, scene);
    return boxPictures;
}

void printUpdateFiles()
{
    std::printf("last-adv: %s\n", qPrintable(fileText(UpdateCheck::kStatusLinkFile)));
    std::printf("last-check-version-time: %s\n", qPrintable(fileText(UpdateCheck::kCheckTimeFile)));
    std::fflush(stdout);
}

}
