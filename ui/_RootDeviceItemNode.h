// The devices root, top-level row 0 of the main tree: connected phones and virtual devices.
#pragma once

#include "AbsTreeItemModel.h"

class _RootDeviceItemNode : public AbsTreeItemModel::_ItemNode {
public:
    explicit _RootDeviceItemNode(const QString& name) : _ItemNode(ITEMNODE_ROOT_DEVICE, name, nullptr) {}

    // How many children of that kind hang under the root.
    int deviceCount(ITEMNODE_TYPE kind) const;
};
