// `scenes OUT [SCENE...]`: starts the program as main does, on the data folder of the
// environment, brings the window into each scene through its own widgets and saves the window
// as OUT/SCENE.png (on xcb also the whole X screen as OUT/SCENE-screen.png). Prints
// "SCENE<TAB>PNG<TAB>WIDTHxHEIGHT" per scene and "box<TAB>ICON<TAB>TEXT" per message box, each
// answered with OK. Scenes: start (the tree expanded), chat (the largest listed chat selected
// in the tree, its messages in the list and its first page shown), page-2 (that chat's second
// page), and those that other files add (UiProbeScene.h), in their order; and, by name only,
// the update check's 20-update-offer, 21-update-forced and 22-status-link (see
// UiProbeUpdateScenes.h), each followed by the lines "last-adv: TEXT" and
// "last-check-version-time: TEXT". The opener and the exit hook print "open URL" and "exit".
// Exit status: 0; 1 when a widget is missing, a scene cannot be reached or a picture is one
// colour; 2 for bad arguments.
#include "UiProbeCommand.h"
#include "UiProbeScene.h"
#include "UiProbeUpdateScenes.h"
#include "UiProbeWindow.h"

#include "AppStartup.h"
#include "ItemModelMain.h"
#include "ItemModelSms.h"
#include "MainWindow.h"
#include "MessageBox.h"
#include "MyTreeView.h"
#include "SmsBrowser.h"
#include "_ChatSessionItemNode.h"

#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QElapsedTimer>
#include <QPainter>
#include <QPixmap>
#include <QScreen>
#include <QTimer>
#include <QWindow>

#include <algorithm>
#include <cstdio>
#include <exception>

namespace {
const char kUsage[] = "usage: larkspindle-uiprobe scenes OUT [SCENE...]\n";

std::vector<UiProbeScene>& table()
{
    static std::vector<UiProbeScene> scenes;
    return scenes;
}

// The chat with the most messages, selected in the tree as a click selects it: the window
// lists its messages and shows their first page.
void showLargestChat(MainWindow& window)
{
    auto& tree = uiprobe::namedWidget<MyTreeView>(window, "treeViewDS");
    auto* model = qobject_cast<ItemModelMain*>(tree.model());
    if (!model)
        throw std::runtime_error("the tree has not got the window's model");
    _ChatSessionItemNode* chat = uiprobe::largestListedChat(*model);
    if (!chat)
        throw std::runtime_error("no chat in the tree");
    tree.setCurrentIndex(model->indexOfItemNode(chat));
}

uiprobe::ScenePictures shootStart(MainWindow& window)
{
    uiprobe::namedWidget<MyTreeView>(window, "treeViewDS").expandAll();
    return uiprobe::shootWindow(window);
}

uiprobe::ScenePictures shootChat(MainWindow& window)
{
    uiprobe::namedWidget<MyTreeView>(window, "treeViewDS").expandAll();
    showLargestChat(window);
    return uiprobe::shootWindow(window);
}

uiprobe::ScenePictures shootPage2(MainWindow& window)
{
    auto& conversation = uiprobe::namedWidget<SmsBrowser>(window, "txtSMS");
    if (conversation.currentPage == 0) {
        uiprobe::namedWidget<MyTreeView>(window, "treeViewDS").expandAll();
        showLargestChat(window);
    }
    if (conversation.pageCount < 2)
        throw std::runtime_error("the chat has no second page");
    conversation.gotoPage(2);
    return uiprobe::shootWindow(window);
}

const bool registeredStart = registerUiProbeScene({"start", 1, shootStart});
const bool registeredChat = registerUiProbeScene({"chat", 2, shootChat});
const bool registeredPage2 = registerUiProbeScene({"page-2", 3, shootPage2});

// Until the window system has shown the window, a grab may come back empty.
void waitUntilShown(MainWindow& window)
{
    for (int i = 0; i < 100 && !(window.windowHandle() && window.windowHandle()->isExposed()); ++i)
        uiprobe::settle(50);
    uiprobe::settle(300);
}

bool save(const QImage& picture, const QString& path, const QString& scene)
{
    if (uiprobe::isOneColour(picture)) {
        std::fprintf(stderr, "larkspindle-uiprobe: %s is one colour\n", qPrintable(path));
        return false;
    }
    if (!picture.save(path, "PNG")) {
        std::fprintf(stderr, "larkspindle-uiprobe: cannot write %s\n", qPrintable(path));
        return false;
    }
    std::printf("%s\t%s\t%dx%d\n", qPrintable(scene), qPrintable(path), picture.width(), picture.height());
    std::fflush(stdout);
    return true;
}

const UiProbeScene* sceneNamed(const QString& name)
{
    for (const UiProbeScene& scene : table()) {
        if (name == QLatin1String(scene.name))
            return &scene;
    }
    return nullptr;
}

int run(const QStringList& arguments)
{
    if (arguments.isEmpty()) {
        std::fprintf(stderr, "%s", kUsage);
        return 2;
    }
    const QDir out(arguments.first());
    QStringList scenes = arguments.mid(1);
    if (scenes.isEmpty()) {
        for (const UiProbeScene& scene : uiProbeScenes())
            scenes << QString::fromLatin1(scene.name);
    }
    for (const QString& scene : scenes) {
        if (!sceneNamed(scene) && !uiprobe::updateScenes().contains(scene)) {
            std::fprintf(stderr, "%s", kUsage);
            return 2;
        }
    }
    if (!QDir().mkpath(out.path())) {
        std::fprintf(stderr, "larkspindle-uiprobe: cannot make %s\n", qPrintable(out.path()));
        return 1;
    }
    g_setMessageBoxHook([](QMessageBox::Icon icon, const QString& text, int) {
        std::printf("box\t%s\t%s\n", uiprobe::iconName(icon), qPrintable(text));
        std::fflush(stdout);
        return int(QMessageBox::Ok);
    });

    const bool onX = QGuiApplication::platformName() == QLatin1String("xcb");
    uiprobe::UpdateBoxes updateBoxes(onX);
    AppStartupHooks hooks;
    hooks.runLoop = [&](MainWindow& window) {
        waitUntilShown(window);
        int status = 0;
        for (const QString& scene : scenes) {
            try {
                const bool updateScene = uiprobe::updateScenes().contains(scene);
                const uiprobe::ScenePictures pictures =
                    updateScene ? updateBoxes.reach(scene, window) : sceneNamed(scene)->shoot(window);
                if (!save(pictures.window, out.filePath(scene + ".png"), scene))
                    status = 1;
                if (onX && !save(pictures.screen, out.filePath(scene + "-screen.png"), scene + "-screen"))
                    status = 1;
                if (updateScene)
                    uiprobe::printUpdateFiles();
            } catch (const std::exception& e) {
                std::fprintf(stderr, "larkspindle-uiprobe: %s: %s\n", qPrintable(scene), e.what());
                status = 1;
            }
        }
        return status;
    };
    const int status = g_runApplication(hooks);
    g_setMessageBoxHook({});
    return status;
}

const bool registered = registerUiProbeCommand({"scenes", "OUT [SCENE...]",
    "starts the program on the environment's data folder and saves each scene of its window as OUT/SCENE.png\n"
    "      (scenes: start, chat, page-2, 10-about, 11-localdb-chooser, 12-device-chooser,\n"
    "      13-country-chooser, 14-search-hit, 15-tree-menu-localdb; by name 20-update-offer,\n"
    "      21-update-forced, 22-status-link against LARKSPINDLE_WEB_HOST; on xcb also\n"
    "      OUT/SCENE-screen.png); prints SCENE<TAB>PNG<TAB>WxH and box<TAB>ICON<TAB>TEXT for each\n"
    "      message box, answered OK",
    run});
}

bool registerUiProbeScene(const UiProbeScene& scene)
{
    table().push_back(scene);
    return true;
}

std::vector<UiProbeScene> uiProbeScenes()
{
    std::vector<UiProbeScene> scenes = table();
    std::stable_sort(scenes.begin(), scenes.end(), [](const UiProbeScene& a, const UiProbeScene& b) { return a.order < b.order; });
    return scenes;
}

namespace uiprobe {

uiprobe::ScenePictures shootWindow(MainWindow& window)
{
    settle(300);
    ScenePictures pictures;
    pictures.window = window.grab().toImage();
    if (QGuiApplication::platformName() == QLatin1String("xcb"))
        pictures.screen = window.screen()->grabWindow(0).toImage();
    return pictures;
}

uiprobe::ScenePictures shootWhileOpen(MainWindow& window, const std::function<void()>& open, const std::function<QWidget*()>& opened)
{
    ScenePictures pictures;
    bool shot = false;
    QElapsedTimer waited;
    waited.start();
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        QWidget* widget = opened();
        if (!widget || !widget->isVisible()) {
            if (waited.hasExpired(5000)) {
                // Something else opened instead: close it, so that open() returns.
                if (QWidget* other = QApplication::activePopupWidget())
                    other->close();
                else if (QWidget* modal = QApplication::activeModalWidget())
                    modal->close();
            }
            return;
        }
        poll.stop();
        settle(300);
        QImage composed = window.grab().toImage();
        QPainter painter(&composed);
        const QPoint at = widget->mapToGlobal(QPoint(0, 0)) - window.mapToGlobal(QPoint(0, 0));
        painter.drawPixmap(at, widget->grab());
        painter.end();
        pictures.window = composed;
        if (QGuiApplication::platformName() == QLatin1String("xcb"))
            pictures.screen = window.screen()->grabWindow(0).toImage();
        shot = true;
        // done() and not close(): a dialog that ignores Escape ignores a close as well.
        if (auto* dialog = qobject_cast<QDialog*>(widget))
            dialog->done(QDialog::Rejected);
        else
            widget->close();
    });
    poll.start(20);
    open();
    poll.stop();
    if (!shot)
        throw std::runtime_error("the scene's dialog or menu did not open");
    return pictures;
}

}
