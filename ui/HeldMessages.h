// What a command holds of the database node its messages come from while a job, a preview or a
// chain reads them: shares of the node's model and database. A device removed meanwhile then
// frees neither; the messages live until the command ends.
#pragma once

#include "AbsMessageDb.h"
#include "AbsTreeItemModel.h"
#include "MsgData.h"
#include "_AbsDBItemNode.h"

#include <QSharedPointer>

struct HeldMessages {
    MsgData model;
    QSharedPointer<AbsMessageDb> database;

    // Of the node's database node (see databaseNodeOf); nothing for any other node.
    static HeldMessages of(AbsTreeItemModel::_ItemNode* node)
    {
        if (_AbsDBItemNode* database = _AbsDBItemNode::databaseNodeOf(node))
            return {database->msgData, database->messageDb};
        return {};
    }
};
