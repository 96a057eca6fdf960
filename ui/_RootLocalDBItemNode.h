// The local-databases root, top-level row 1 of the main tree.
#pragma once

#include "AbsTreeItemModel.h"

class _RootLocalDBItemNode : public AbsTreeItemModel::_ItemNode {
public:
    explicit _RootLocalDBItemNode(const QString& name) : _ItemNode(ITEMNODE_ROOT_LOCALDB, name, nullptr) {}
};
