// A local database in the main tree, named after its folder.
#pragma once

#include "_AbsDBItemNode.h"

class _LocalDBItemNode : public _AbsDBItemNode {
public:
    _LocalDBItemNode(_ItemNode* parent, const QString& name, QSharedPointer<AbsMessageDb> messageDb)
        : _AbsDBItemNode(ITEMNODE_LOCALDB, name, parent, std::move(messageDb))
    {
    }
};
