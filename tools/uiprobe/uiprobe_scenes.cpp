// `scenes OUT [SCENE...]`: starts the program as main does, on the data folder of the
// environment, brings the window into each scene through its own widgets and saves the window
// as OUT/SCENE.png (on xcb also the whole X screen as OUT/SCENE-screen.png). Prints
// "SCENE<TAB>PNG<TAB>WIDTHxHEIGHT" per scene and "box<TAB>ICON<TAB>TEXT" per message box, each
// answered with OK. Scenes: start (the tree expanded), chat (the largest listed chat current,
// its messages in the list and its first page shown), page-2 (that chat's second page), and
// the questions 11-localdb-chooser, 12-device-chooser and 13-country-chooser (the dialog alone).
// Exit status: 0; 1 when a widget is missing, a scene cannot be reached or a picture is one
// colour; 2 for bad arguments.
#include "UiProbeChoosers.h"
#include "UiProbeCommand.h"
#include "UiProbeWindow.h"

#include "AppStartup.h"
#include "ItemModelMain.h"
#include "ItemModelSms.h"
#include "MainWindow.h"
#include "MessageBox.h"
#include "MyTreeView.h"
#include "SmsBrowser.h"
#include "_ChatSessionItemNode.h"

#include <QDir>
#include <QGuiApplication>
#include <QPixmap>
#include <QScreen>
#include <QWindow>

#include <cstdio>
#include <exception>

namespace {
const char kUsage[] = "usage: larkspindle-uiprobe scenes OUT [start|chat|page-2|11-localdb-chooser|...]\n";
const QStringList kWindowScenes = {QStringLiteral("start"), QStringLiteral("chat"), QStringLiteral("page-2")};
const QStringList kScenes = kWindowScenes + uiprobe::chooserScenes();

const char* iconName(QMessageBox::Icon icon)
{
    switch (icon) {
    case QMessageBox::Information:
        return "information";
    case QMessageBox::Warning:
        return "warning";
    case QMessageBox::Critical:
        return "critical";
    case QMessageBox::Question:
        return "question";
    default:
        return "none";
    }
}

// Shows the chat with the most messages as a selection will: current in the tree, its
// messages in the list and on the conversation's first page.
void showLargestChat(MainWindow& window)
{
    auto& tree = uiprobe::namedWidget<MyTreeView>(window, "treeViewDS");
    auto& list = uiprobe::namedWidget<MyTreeView>(window, "treeViewSMS");
    auto& conversation = uiprobe::namedWidget<SmsBrowser>(window, "txtSMS");
    auto* model = qobject_cast<ItemModelMain*>(tree.model());
    auto* smsModel = qobject_cast<ItemModelSms*>(list.model());
    if (!model || !smsModel)
        throw std::runtime_error("the views have not got the window's models");
    _ChatSessionItemNode* chat = uiprobe::largestListedChat(*model);
    if (!chat)
        throw std::runtime_error("no chat in the tree");
    const QList<_MsgMessage*> messages = uiprobe::chatMessages(*chat);
    tree.setCurrentIndex(model->indexOfItemNode(chat));
    smsModel->loadSMS(messages);
    conversation.showConversation(messages);
}

void bringInto(const QString& scene, MainWindow& window)
{
    auto& tree = uiprobe::namedWidget<MyTreeView>(window, "treeViewDS");
    if (scene == QLatin1String("start")) {
        tree.expandAll();
    } else if (scene == QLatin1String("chat")) {
        tree.expandAll();
        showLargestChat(window);
    } else {
        auto& conversation = uiprobe::namedWidget<SmsBrowser>(window, "txtSMS");
        if (conversation.currentPage == 0)
            bringInto(QStringLiteral("chat"), window);
        if (conversation.pageCount < 2)
            throw std::runtime_error("the chat has no second page");
        conversation.gotoPage(2);
    }
}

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

int run(const QStringList& arguments)
{
    if (arguments.isEmpty()) {
        std::fprintf(stderr, "%s", kUsage);
        return 2;
    }
    const QDir out(arguments.first());
    const QStringList scenes = arguments.size() > 1 ? arguments.mid(1) : kScenes;
    for (const QString& scene : scenes) {
        if (!kScenes.contains(scene)) {
            std::fprintf(stderr, "%s", kUsage);
            return 2;
        }
    }
    if (!QDir().mkpath(out.path())) {
        std::fprintf(stderr, "larkspindle-uiprobe: cannot make %s\n", qPrintable(out.path()));
        return 1;
    }
    g_setMessageBoxHook([](QMessageBox::Icon icon, const QString& text, int) {
        std::printf("box\t%s\t%s\n", iconName(icon), qPrintable(text));
        std::fflush(stdout);
        return int(QMessageBox::Ok);
    });

    AppStartupHooks hooks;
    hooks.runLoop = [&](MainWindow& window) {
        waitUntilShown(window);
        const bool onX = QGuiApplication::platformName() == QLatin1String("xcb");
        int status = 0;
        const auto picture = [&](QWidget& shown, const QString& scene) {
            if (!save(shown.grab().toImage(), out.filePath(scene + ".png"), scene))
                status = 1;
            if (onX && !save(window.screen()->grabWindow(0).toImage(), out.filePath(scene + "-screen.png"), scene + "-screen"))
                status = 1;
        };
        for (const QString& scene : scenes) {
            try {
                if (kWindowScenes.contains(scene)) {
                    bringInto(scene, window);
                    uiprobe::settle(300);
                    picture(window, scene);
                } else {
                    uiprobe::showChooser(scene, window, [&](QWidget& dialog) { picture(dialog, scene); });
                }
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
    "      (scenes: start, chat, page-2, 11-localdb-chooser, 12-device-chooser, 13-country-chooser;\n"
    "      on xcb also OUT/SCENE-screen.png); prints SCENE<TAB>PNG<TAB>WxH\n"
    "      and box<TAB>ICON<TAB>TEXT for each message box, answered OK",
    run});
}
