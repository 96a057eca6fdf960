/*
 * Counts direct children afresh on each call; no total is stored.
 */
#include "_RootDeviceItemNode.h"

#include <algorithm>

int _RootDeviceItemNode::deviceCount(ITEMNODE_TYPE kind) const
{
    return int(std::count_if(children.cbegin(), children.cend(), [kind](const _ItemNode* n) { return n->type == kind; }));
}
