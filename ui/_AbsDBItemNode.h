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

    QSharedPointer<AbsMessageDb> messageDb; // shared with the main window and the jobs
    // Declared after messageDb, so the model goes before the database it was read from. The
    // chat children keep pointers into it but never follow them when deleted.
    MsgData msgData;
};
