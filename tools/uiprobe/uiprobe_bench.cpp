// `bench NAME`: the window's timings on the local database NAME of the environment's data
// folder, started as main starts the program. The database: its node's database read into the
// node's model (chats listed in the tree), the messages sorted in the list's first order,
// loaded into the message list and the list painted, the conversation's first page painted.
// Then the chat with the most messages, from the model already read: sorted, listed, painted.
// Prints
//     database read=A sort=B list=C page=D total=T messages=N chats=C
//     chat rowid=ID messages=M sort=B list=C page=D total=U
// in milliseconds. Exit status: 0; 1 when the database is missing or cannot be read.
#include "UiProbeCommand.h"
#include "UiProbeWindow.h"

#include "AppStartup.h"
#include "ItemModelMain.h"
#include "ItemModelSms.h"
#include "MainWindow.h"
#include "MsgOrder.h"
#include "MyTreeView.h"
#include "SmsBrowser.h"
#include "_ChatSessionItemNode.h"
#include "_LocalDBItemNode.h"
#include "_MsgChat.h"
#include "safe_sort.h"

#include <QElapsedTimer>

#include <cstdio>
#include <exception>

namespace {
struct Views {
    ItemModelMain& tree;
    MyTreeView& list;
    ItemModelSms& smsModel;
    SmsBrowser& conversation;
};

// Sorted as the list first shows them, listed and painted, the first page painted.
void show(Views& views, QList<_MsgMessage*> messages, qint64* sortMs, qint64* listMs, qint64* pageMs)
{
    QElapsedTimer step;
    step.start();
    g_safeSort(messages, compareMsgMessageAsc);
    *sortMs = step.restart();
    views.smsModel.loadSMS(messages);
    views.list.viewport()->repaint();
    *listMs = step.restart();
    views.conversation.showConversation(messages);
    views.conversation.viewport()->repaint();
    *pageMs = step.restart();
}

_LocalDBItemNode* localDb(ItemModelMain& tree, const QString& name)
{
    for (AbsTreeItemModel::_ItemNode* node : tree.rootLocalDbs->children) {
        if (node->name == name)
            return static_cast<_LocalDBItemNode*>(node);
    }
    throw std::runtime_error("no local database " + name.toStdString());
}

int measure(MainWindow& window, const QString& name)
{
    auto& treeView = uiprobe::namedWidget<MyTreeView>(window, "treeViewDS");
    auto& list = uiprobe::namedWidget<MyTreeView>(window, "treeViewSMS");
    auto* tree = qobject_cast<ItemModelMain*>(treeView.model());
    auto* smsModel = qobject_cast<ItemModelSms*>(list.model());
    if (!tree || !smsModel)
        throw std::runtime_error("the views have not got the window's models");
    Views views{*tree, list, *smsModel, uiprobe::namedWidget<SmsBrowser>(window, "txtSMS")};
    uiprobe::settle();

    _LocalDBItemNode* node = localDb(*tree, name);
    // Opened (and upgraded) first, as the probe's read opens before it measures.
    node->messageDb->openCheck();
    QElapsedTimer total;
    total.start();
    node->messageDb->messages(node->msgData, 0);
    tree->listChats(node);
    const qint64 readMs = total.elapsed();
    qint64 sortMs = 0, listMs = 0, pageMs = 0;
    show(views, node->msgData.messages(), &sortMs, &listMs, &pageMs);
    const qint64 totalMs = total.elapsed();
    std::printf("database read=%lld sort=%lld list=%lld page=%lld total=%lld messages=%lld chats=%lld\n",
        qint64(readMs), qint64(sortMs), qint64(listMs), qint64(pageMs), qint64(totalMs),
        qint64(node->msgData.p()->messages.size()), qint64(node->msgData.p()->chats.size()));

    _ChatSessionItemNode* largest = nullptr;
    qsizetype most = -1;
    for (AbsTreeItemModel::_ItemNode* child : node->children) {
        auto* chat = static_cast<_ChatSessionItemNode*>(child);
        const qsizetype count = uiprobe::unorderedMessages(chat->chatMerge).size();
        if (count > most) {
            most = count;
            largest = chat;
        }
    }
    if (!largest || largest->chatMerge.chats.isEmpty())
        throw std::runtime_error("the database has no chat");
    total.restart();
    show(views, uiprobe::unorderedMessages(largest->chatMerge), &sortMs, &listMs, &pageMs);
    const qint64 chatMs = total.elapsed();
    std::printf("chat rowid=%lld messages=%lld sort=%lld list=%lld page=%lld total=%lld\n",
        qint64(largest->chatMerge.chats.first()->rowid), qint64(most), qint64(sortMs), qint64(listMs), qint64(pageMs),
        qint64(chatMs));
    std::fflush(stdout);
    return 0;
}

int run(const QStringList& arguments)
{
    if (arguments.size() != 1) {
        std::fprintf(stderr, "usage: larkspindle-uiprobe bench NAME\n");
        return 2;
    }
    AppStartupHooks hooks;
    hooks.runLoop = [&](MainWindow& window) {
        try {
            return measure(window, arguments.first());
        } catch (const std::exception& e) {
            std::fprintf(stderr, "larkspindle-uiprobe: %s\n", e.what());
            return 1;
        }
    };
    return g_runApplication(hooks);
}

const bool registered = registerUiProbeCommand({"bench", "NAME",
    "the window's timings on local database NAME: read, sort, list, first page, then its largest chat", run});
}
