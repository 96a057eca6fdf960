// `bench NAME`: the window's timings on the local database NAME of the environment's data
// folder, started as main starts the program. The database is selected in the tree as a click
// selects it: the window reads its chats (listed in the tree) and all its messages into the
// node's model, sorts them in the list's order, loads them into the list and builds the
// conversation's first page; then the list and the page are painted. Then the chat with the
// most messages is selected the same way, from the model already read. Prints
//     database read=A sort=B list=C page=D total=T messages=N chats=C
//     chat rowid=ID messages=M sort=B list=C page=D total=U
// in milliseconds: A is the database's selection, C and D the paints of the list and the page
// (for the chat, C is its selection and the list's paint), T = A + C + D and U = C + D. B is a
// sort of the same messages in the list's order, timed apart to show its share; the selection
// already holds it, so the totals do not add it. Exit status: 0; 1 when the database is missing
// or cannot be read.
#include "UiProbeCommand.h"
#include "UiProbeWindow.h"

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

namespace {
struct Views {
    MyTreeView& tree;
    ItemModelMain& model;
    MyTreeView& list;
    ItemModelSms& smsModel;
    SmsBrowser& conversation;
};

struct Timings {
    qint64 select = 0, sort = 0, list = 0, page = 0;
};

// The node selected in the tree (the window shows it), then the list and the first page painted.
Timings showNode(Views& views, const AbsTreeItemModel::_ItemNode* node)
{
    Timings t;
    QElapsedTimer step;
    step.start();
    views.tree.setCurrentIndex(views.model.indexOfItemNode(node));
    t.select = step.restart();
    views.list.viewport()->repaint();
    t.list = step.restart();
    views.conversation.viewport()->repaint();
    t.page = step.restart();
    QList<_MsgMessage*> copy = views.smsModel.messages;
    step.restart();
    g_safeSort(copy, compareMsgMessageAsc);
    t.sort = step.elapsed();
    return t;
}

_LocalDBItemNode* localDb(ItemModelMain& tree, const QString& name)
{
    for (AbsTreeItemModel::_ItemNode* node : tree.rootLocalDbs->children) {
        if (node->name == name)
            return static_cast<_LocalDBItemNode*>(node);
    }
    throw std::runtime_error("no local database " + name.toStdString());
}

int measure(MainWindow& window, const QString& name, const bool& readFailed)
{
    auto& treeView = uiprobe::namedWidget<MyTreeView>(window, "treeViewDS");
    auto& list = uiprobe::namedWidget<MyTreeView>(window, "treeViewSMS");
    auto* tree = qobject_cast<ItemModelMain*>(treeView.model());
    auto* smsModel = qobject_cast<ItemModelSms*>(list.model());
    if (!tree || !smsModel)
        throw std::runtime_error("the views have not got the window's models");
    Views views{treeView, *tree, list, *smsModel, uiprobe::namedWidget<SmsBrowser>(window, "txtSMS")};
    uiprobe::settle();

    _LocalDBItemNode* node = localDb(*tree, name);
    // Opened (and upgraded) first, as the probe's read opens before it measures.
    node->messageDb->openCheck();
    const Timings db = showNode(views, node);
    if (readFailed || node->children.isEmpty())
        throw std::runtime_error("the database could not be read or has no chat");
    std::printf("database read=%lld sort=%lld list=%lld page=%lld total=%lld messages=%lld chats=%lld\n", qint64(db.select),
        qint64(db.sort), qint64(db.list), qint64(db.page), qint64(db.select + db.list + db.page),
        qint64(node->msgData.p()->messages.size()), qint64(node->msgData.p()->chats.size()));

    _ChatSessionItemNode* largest = nullptr;
    qsizetype most = -1;
    for (AbsTreeItemModel::_ItemNode* child : node->children) {
        auto* chat = static_cast<_ChatSessionItemNode*>(child);
        const qsizetype count = chat->chatMerge.unorderedMessages().size();
        if (count > most) {
            most = count;
            largest = chat;
        }
    }
    if (!largest || largest->chatMerge.chats.isEmpty())
        throw std::runtime_error("the database has no chat");
    const Timings chat = showNode(views, largest);
    std::printf("chat rowid=%lld messages=%lld sort=%lld list=%lld page=%lld total=%lld\n",
        qint64(largest->chatMerge.chats.first()->rowid), qint64(most), qint64(chat.sort), qint64(chat.select + chat.list),
        qint64(chat.page), qint64(chat.select + chat.list + chat.page));
    std::fflush(stdout);
    return 0;
}

int run(const QStringList& arguments)
{
    if (arguments.size() != 1) {
        std::fprintf(stderr, "usage: larkspindle-uiprobe bench NAME\n");
        return 2;
    }
    return uiprobe::runTimedWindow(
        [&](MainWindow& window, const bool& readFailed) { return measure(window, arguments.first(), readFailed); });
}

const bool registered = registerUiProbeCommand({"bench", "NAME",
    "the window's timings on local database NAME: read, sort, list, first page, then its largest chat", run});
}
