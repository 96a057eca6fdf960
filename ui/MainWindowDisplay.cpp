// What the window shows: a tree selection loads and lists messages, a list selection scrolls the
// conversation, the list is sorted by date only, and the two search fields find messages and
// chats. The commands take their messages from here.
#include "MainWindow.h"

#include "ui_MainWindow.h"

#include "BusyGuard.h"
#include "ItemModelMain.h"
#include "ItemModelSms.h"
#include "MsgOrder.h"
#include "Tips.h"
#include "_ChatSessionItemNode.h"
#include "_MsgChatMerge.h"
#include "_MsgMessage.h"
#include "safe_sort.h"
#include "textutil.h"

#include <QHeaderView>
#include <QPersistentModelIndex>

#include <exception>

namespace {
_AbsDBItemNode* databaseNode(AbsTreeItemModel::_ItemNode* node)
{
    if (node && (node->type == ITEMNODE_IOS_DEVICE || node->type == ITEMNODE_LOCALDB))
        return static_cast<_AbsDBItemNode*>(node);
    return nullptr;
}

// The first place at or after start (going round once, so start itself comes last when it is
// not 0) where the item matches; -1 for none.
template <typename Matches>
int findFrom(int start, int count, Matches matches)
{
    for (int i = start; i < count; ++i) {
        if (matches(i))
            return i;
    }
    for (int i = 0; i < start && i < count; ++i) {
        if (matches(i))
            return i;
    }
    return -1;
}

void showError(const std::exception& e)
{
    Tips::error(QString::fromUtf8(e.what()));
}

// The list's order is the header's indicator; the model itself never sorts.
void sortInListOrder(QList<_MsgMessage*>& messages, Qt::SortOrder order)
{
    if (order == Qt::DescendingOrder)
        g_safeSort(messages, compareMsgMessageDesc);
    else
        g_safeSort(messages, compareMsgMessageAsc);
}
}

void MainWindow::showMessages(QList<_MsgMessage*> messages)
{
    sortInListOrder(messages, ui->treeViewSMS->header()->sortIndicatorOrder());
    smsModel->loadSMS(messages);
    ui->txtSMS->clearHtml();
    ui->txtSMS->showConversation(smsModel->messages);
    ui->lbSMSCount->setText(tr("Messages: %1").arg(messages.size()));
}

void MainWindow::resetMessagesShow()
{
    smsModel->loadSMS({});
    ui->txtSMS->clearHtml();
    ui->lbSMSCount->setText(tr("Messages: 0"));
}

void MainWindow::iniShowDSNode(const AbsTreeItemModel::_ItemNode* node)
{
    const QPersistentModelIndex index(mainModel->indexOfItemNode(node));
    ui->treeViewDS->expand(index);
    // Queued, so the node's rows are in place first; a node removed meanwhile is not selected.
    QMetaObject::invokeMethod(
        this,
        [this, index] {
            if (index.isValid())
                ui->treeViewDS->setCurrentIndex(index);
        },
        Qt::QueuedConnection);
}

void MainWindow::onMainTreeSelected(const QItemSelection& selected, const QItemSelection&)
{
    BusyGuard busy(deviceEvents);
    updateMenuActionState();
    if (selected.isEmpty() || selected.first().indexes().isEmpty())
        return;
    AbsTreeItemModel::_ItemNode* node = AbsTreeItemModel::nodeOf(selected.first().indexes().first());
    if (!node)
        return;
    try {
        switch (node->type) {
        case ITEMNODE_IOS_DEVICE: {
            auto* device = static_cast<_AbsDBItemNode*>(node);
            device->messageDb->messages(device->msgData, 0);
            showMessages(device->msgData.messages());
            break;
        }
        case ITEMNODE_CHAT_SESSION: {
            // A virtual device lists its chats at start-up without their messages: a chat chosen
            // before its device would show none. They are read once, as the device's selection does.
            if (auto* device = databaseNode(node->parent); device && device->type == ITEMNODE_IOS_DEVICE
                && device->msgData.p()->messages.isEmpty())
                device->messageDb->messages(device->msgData, 0);
            const _MsgChatMerge& merge = static_cast<_ChatSessionItemNode*>(node)->chatMerge;
            if (merge.chats.isEmpty())
                resetMessagesShow();
            else
                showMessages(merge.unorderedMessages());
            break;
        }
        case ITEMNODE_LOCALDB: {
            auto* database = static_cast<_AbsDBItemNode*>(node);
            if (database->children.isEmpty()) {
                // Read on the first visit only; later visits show what was read then.
                database->messageDb->chats(database->msgData);
                mainModel->listChats(database);
                const QPersistentModelIndex index(mainModel->indexOfItemNode(database));
                QMetaObject::invokeMethod(
                    this,
                    [this, index] {
                        if (index.isValid())
                            ui->treeViewDS->expand(index);
                    },
                    Qt::QueuedConnection);
                // A database without chats leaves the display as it was.
                if (database->children.isEmpty())
                    break;
                database->messageDb->messages(database->msgData, 0);
            }
            showMessages(database->msgData.messages());
            break;
        }
        default:
            resetMessagesShow();
            break;
        }
    } catch (const std::exception& e) {
        showError(e);
    }
}

void MainWindow::onSMSItemSelected(const QItemSelection& selected, const QItemSelection&)
{
    const QModelIndexList indexes = selected.indexes();
    if (indexes.isEmpty() || !indexes.first().internalPointer())
        return;
    ui->txtSMS->scrollToPos(indexes.first().row());
}

void MainWindow::onSMSSortIndicatorChanged(int logicalIndex, Qt::SortOrder)
{
    if (logicalIndex != 0) {
        // Only the date sorts; moving the indicator back signals again, with column 0.
        ui->treeViewSMS->header()->setSortIndicator(0, Qt::DescendingOrder);
        return;
    }
    showMessages(smsModel->messages);
}

void MainWindow::searchMessages()
{
    const QString keyword = ui->txtSMSKeyword->text().trimmed();
    if (keyword.isEmpty())
        return;
    const QList<_MsgMessage*>& shown = smsModel->messages;
    if (shown.isEmpty()) {
        Tips::info(tr("IDS_CAN_NOT_FOUND_AND_MESSAGES"));
        return;
    }
    const QModelIndex current = ui->treeViewSMS->currentIndex();
    const int start = current.isValid() ? current.row() + 1 : 0;
    const int row = findFrom(start, int(shown.size()), [&](int i) {
        return shown.at(i)->summary().contains(keyword, Qt::CaseInsensitive);
    });
    if (row < 0) {
        // The box shows rich text: the keyword is the user's and must show as typed.
        Tips::info(tr("IDS_CAN_NOT_FOUNDSMS_KEYWORD_%0").arg(g_htmlEncode(keyword)));
        return;
    }
    ui->treeViewSMS->setCurrentIndex(smsModel->indexOfPos(row));
}

void MainWindow::searchCotnact()
{
    AbsTreeItemModel::_ItemNode* node = AbsTreeItemModel::nodeOf(ui->treeViewDS->currentIndex());
    if (!node)
        return;
    const AbsTreeItemModel::_ItemNode* parent = nullptr;
    int start = 0;
    switch (node->type) {
    case ITEMNODE_IOS_DEVICE:
    case ITEMNODE_ANDROID_DEVICE:
    case ITEMNODE_LOCALDB:
        parent = node;
        break;
    case ITEMNODE_CHAT_SESSION:
        if (!node->parent)
            return;
        parent = node->parent;
        start = int(parent->children.indexOf(node)) + 1;
        break;
    default:
        return;
    }
    const QString keyword = ui->txtHandleKeyword->text().trimmed();
    if (keyword.isEmpty())
        return;
    const QList<AbsTreeItemModel::_ItemNode*>& children = parent->children;
    const int found = findFrom(start, int(children.size()), [&](int i) {
        return children.at(i)->name.contains(keyword, Qt::CaseInsensitive);
    });
    if (found < 0) {
        Tips::info(tr("IDS_CAN_NOT_FOUNDCONTACT_KEYWORD_%0").arg(g_htmlEncode(keyword)));
        return;
    }
    ui->treeViewDS->setCurrentIndex(mainModel->indexOfItemNode(children.at(found)));
}

QList<_MsgMessage*> MainWindow::selectedMessages() const
{
    QList<_MsgMessage*> messages;
    for (const QModelIndex& index : ui->treeViewSMS->selectionModel()->selectedRows(0)) {
        if (auto* message = static_cast<_MsgMessage*>(index.internalPointer()))
            messages << message;
    }
    return messages;
}

QList<_MsgMessage*> MainWindow::curAllMessages()
{
    _AbsDBItemNode* node = databaseNode(AbsTreeItemModel::nodeOf(ui->treeViewDS->currentIndex()));
    if (!node)
        return {};
    try {
        node->messageDb->messages(node->msgData, 0);
        QList<_MsgMessage*> messages = node->msgData.messages();
        sortInListOrder(messages, ui->treeViewSMS->header()->sortIndicatorOrder());
        return messages;
    } catch (const std::exception& e) {
        showError(e);
        return {};
    }
}
