// One conversation in the main tree: the chats of one chat identifier, which belong to the
// msgData of the parent database node.
#pragma once

#include "AbsTreeItemModel.h"
#include "_MsgChat.h"
#include "_MsgChatMerge.h"

class _ChatSessionItemNode : public AbsTreeItemModel::_ItemNode {
public:
    _ChatSessionItemNode(_ItemNode* parent, const _MsgChatMerge& chatMerge)
        : _ItemNode(ITEMNODE_CHAT_SESSION, chatMerge.chats.isEmpty() ? QString() : chatMerge.chats.first()->displayName(true), parent),
          chatMerge(chatMerge)
    {
    }

    _MsgChatMerge chatMerge;
};
