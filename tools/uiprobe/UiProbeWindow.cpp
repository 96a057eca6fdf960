/*
 * Runs the real application with a measuring function in place of its event loop, and gives such
 * functions their helpers: waiting, checking for blank pictures, and loading chats. Message boxes
 * are answered by a hook, so none blocks the run, and a critical one raises a flag that the
 * measuring function can watch by reference. The chat helpers load messages on demand, so using
 * them changes the model.
 */
#include "UiProbeWindow.h"

#include "AppStartup.h"
#include "ItemModelMain.h"
#include "MessageBox.h"
#include "MsgOrder.h"
#include "_AbsDBItemNode.h"
#include "_ChatSessionItemNode.h"
#include "_MsgChat.h"
#include "safe_sort.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>

#include <cstdio>
#include <exception>

namespace uiprobe {

int runTimedWindow(const std::function<int(MainWindow& window, const bool& readFailed)>& measure)
{
    bool readFailed = false;
    g_setMessageBoxHook([&readFailed](QMessageBox::Icon icon, const QString& text, int) {
        if (icon == QMessageBox::Critical) {
            readFailed = true;
            std::fprintf(stderr, "larkspindle-uiprobe: %s\n", qPrintable(text));
        }
        return int(QMessageBox::Ok);
    });
    AppStartupHooks hooks;
    hooks.runLoop = [&](MainWindow& window) {
        // Exceptions end here as status 1 instead of passing through the application's startup
        // code.
        try {
            return measure(window, readFailed);
        } catch (const std::exception& e) {
            std::fprintf(stderr, "larkspindle-uiprobe: %s\n", e.what());
            return 1;
        }
    };
    const int status = g_runApplication(hooks);
    // The hook holds a reference to the local flag, so it must be removed before this function
    // returns.
    g_setMessageBoxHook({});
    return status;
}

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

// Keeps handling events for the whole time, even when the queue runs empty, so timers and late
// paints get their turn.
void settle(int ms)
{
    QElapsedTimer timer;
    timer.start();
    while (!timer.hasExpired(ms))
        QApplication::processEvents(QEventLoop::AllEvents, 10);
}

bool isOneColour(const QImage& image)
{
    // A null image counts as blank; this also guarantees that pixel (0, 0) exists below.
    if (image.isNull())
        return true;
    // In this format a pixel is one 32-bit QRgb, which the cast of the scan line depends on.
    const QImage pixels = image.convertToFormat(QImage::Format_ARGB32);
    const QRgb first = pixels.pixel(0, 0);
    for (int y = 0; y < pixels.height(); ++y) {
        const auto* line = reinterpret_cast<const QRgb*>(pixels.constScanLine(y));
        for (int x = 0; x < pixels.width(); ++x) {
            if (line[x] != first)
                return false;
        }
    }
    return true;
}

// The chat's parent must be a database node, as the cast is unchecked. Only chats with no messages
// yet are read, so a truly empty one is queried again on each call.
QList<_MsgMessage*> chatMessages(_ChatSessionItemNode& chat)
{
    auto* database = static_cast<_AbsDBItemNode*>(chat.parent);
    for (_MsgChat* one : chat.chatMerge.chats) {
        if (one->messages.isEmpty())
            database->messageDb->messages(database->msgData, one->rowid);
    }
    QList<_MsgMessage*> list = chat.chatMerge.unorderedMessages();
    g_safeSort(list.begin(), list.end(), compareMsgMessageAsc);
    return list;
}

// Loads the messages of every listed chat to count them. Starting at -1 lets an empty chat win
// when there is nothing larger, and the strict comparison keeps the first of equals: counts 3, 7,
// 7 give the second chat. Null means no chat is listed.
_ChatSessionItemNode* largestListedChat(ItemModelMain& model)
{
    _ChatSessionItemNode* largest = nullptr;
    qsizetype most = -1;
    for (const AbsTreeItemModel::_ItemNode* node : model.nodes()) {
        if (node->type != ITEMNODE_CHAT_SESSION)
            continue;
        auto* chat = const_cast<_ChatSessionItemNode*>(static_cast<const _ChatSessionItemNode*>(node));
        const qsizetype count = chatMessages(*chat).size();
        if (count > most) {
            most = count;
            largest = chat;
        }
    }
    return largest;
}

}
