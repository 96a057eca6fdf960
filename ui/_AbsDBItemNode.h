// A tree node that stands for one message database (a device's or a local one) and holds the
// model read from it; its children are the database's chats.
#pragma once

#include "AbsMessageDb.h"
#include "AbsTreeItemModel.h"
#include "MsgData.h"

#include <QSharedPointer>

class _AbsDBItemNode : public AbsTreeItemModel::_ItemNode {
public:
    _AbsDBItemNode(int type, const QString& name, _ItemNode* parent, QSharedPointer<AbsMessageDb> messageDb)
        : _ItemNode(type, name, parent), messageDb(std::move(messageDb))
    {
    }

    // The database node the messages of a node belong to: the node itself, or a chat's parent;
    // null for the roots.
    static _AbsDBItemNode* databaseNodeOf(AbsTreeItemModel::_ItemNode* node)
    {
        if (node && node->type == ITEMNODE_CHAT_SESSION)
            node = node->parent;
        if (node && (node->type == ITEMNODE_IOS_DEVICE || node->type == ITEMNODE_LOCALDB))
            return static_cast<_AbsDBItemNode*>(node);
        return nullptr;
    }

    QSharedPointer<AbsMessageDb> messageDb; // shared with the main window and the jobs
    // Declared after messageDb, so the model goes before the database it was read from. The
    // chat children keep pointers into it but never follow them when deleted.
    MsgData msgData;
};
