/*
 * Feeds the main tree from nodes of several kinds; data() chooses picture and colour by a node's
 * type. The constructor makes the two roots, addIOSDevice() and addLocalDb() hang database nodes
 * under them, and listChats() fills such a node from its msgData. A conversation node holds a
 * merge of chats, whose first chat decides the picture and the colour.
 */
#include "ItemModelMain.h"

#include "MsgOrder.h"
#include "_ChatSessionItemNode.h"
#include "_MsgHandle.h"
#include "safe_sort.h"

#include <QColor>
#include <QSize>

namespace {
constexpr int kPictureWidth = 18;
constexpr int kRowHeight = 25;
// The recycle store's merge makes the chats of salvaged messages at this key and below; no chat
// read from a database has such a key.
constexpr qint64 kSalvagedChatKeys = -1947483647;
}

ItemModelMain::ItemModelMain(QObject* parent)
    : AbsTreeItemModel(parent),
      rootDevices(new _RootDeviceItemNode(tr("IDS_ROOT_DEVICE"))),
      rootLocalDbs(new _RootLocalDBItemNode(tr("IDS_ROOT_LOCALDB")))
{
    // Set directly, without insert signals: no view can be attached during construction. Devices
    // are row 0, local databases row 1.
    topNodes << rootDevices << rootLocalDbs;
}

int ItemModelMain::columnCount(const QModelIndex&) const
{
    return 1;
}

QVariant ItemModelMain::headerData(int, Qt::Orientation, int) const
{
    return QVariant();
}

_IOSDeviceItemNode* ItemModelMain::addIOSDevice(QSharedPointer<AbsMessageDb> database, QSharedPointer<IOSDevice> device, bool isVirtual)
{
    auto* node = new _IOSDeviceItemNode(rootDevices, std::move(device), std::move(database), isVirtual);
    appendNodes(rootDevices, {node});
    return node;
}

_LocalDBItemNode* ItemModelMain::addLocalDb(QSharedPointer<AbsMessageDb> database, const QString& name)
{
    auto* node = new _LocalDBItemNode(rootLocalDbs, name, std::move(database));
    appendNodes(rootLocalDbs, {node});
    return node;
}

void ItemModelMain::listChats(_AbsDBItemNode* node)
{
    // Clearing first keeps a second call from listing the conversations twice.
    clearChilds(node);
    QList<_MsgChatMerge> merges = node->msgData.chatMergeList();
    // Sorted as merges before any node exists, so the nodes are appended in one go, already in
    // order.
    g_safeSort(merges, compareMsgChatMergeLastDesc);
    QList<_ItemNode*> chats;
    chats.reserve(merges.size());
    for (const _MsgChatMerge& merge : merges)
        chats.append(new _ChatSessionItemNode(node, merge));
    appendNodes(node, chats);
}

QImage ItemModelMain::picture(const QString& resource) const
{
    // Filled on first use from the const data(), hence the mutable hash. The key is the resource
    // path alone, which suffices because the width is fixed.
    auto it = pictures.constFind(resource);
    if (it == pictures.constEnd())
        it = pictures.insert(resource, QImage(resource).scaledToWidth(kPictureWidth, Qt::FastTransformation));
    return *it;
}

QVariant ItemModelMain::chatPicture(const _ItemNode* node) const
{
    const _MsgChatMerge& merge = static_cast<const _ChatSessionItemNode*>(node)->chatMerge;
    if (merge.chats.isEmpty())
        return QVariant();
    const _MsgChat* chat = merge.chats.first();
    // More than one handle makes it a group; a chat with no handle gets the contact picture at the
    // end.
    if (chat->handles.size() > 1)
        return picture(QStringLiteral(":/res/group.png"));
    if (chat->handles.size() == 1) {
        const _MsgHandle* handle = chat->handles.begin().value();
        if (handle && !handle->contactPhoto.isEmpty()) {
            // JPEG is tried before PNG; data that loads as neither falls through to the contact
            // picture. A 60 by 40 photo becomes 27 by 18, as the scaling keeps the proportions.
            QImage photo;
            if (photo.loadFromData(handle->contactPhoto, "JPEG") || photo.loadFromData(handle->contactPhoto, "PNG"))
                return photo.scaledToHeight(kPictureWidth, Qt::FastTransformation);
        }
    }
    return picture(QStringLiteral(":/res/contact.png"));
}

QVariant ItemModelMain::data(const QModelIndex& index, int role) const
{
    const auto* node = static_cast<const _ItemNode*>(index.internalPointer());
    if (!index.isValid() || !node)
        return QVariant();
    switch (role) {
    case Qt::DisplayRole:
    case Qt::ToolTipRole:
        return node->name;
    case Qt::DecorationRole:
        switch (node->type) {
        case ITEMNODE_ROOT_DEVICE:
            return picture(QStringLiteral(":/res/devices.png"));
        case ITEMNODE_ROOT_LOCALDB:
            return picture(QStringLiteral(":/res/databases.png"));
        case ITEMNODE_IOS_DEVICE:
            return picture(QStringLiteral(":/res/iphone.png"));
        case ITEMNODE_ANDROID_DEVICE:
            return picture(QStringLiteral(":/res/android.png"));
        case ITEMNODE_LOCALDB:
            return picture(QStringLiteral(":/res/database.png"));
        case ITEMNODE_CHAT_SESSION:
            return chatPicture(node);
        default:
            return QVariant();
        }
    case Qt::ForegroundRole:
        if (node->type == ITEMNODE_CHAT_SESSION) {
            // Red marks salvaged chats: key -1947483648 is red, -1 is not. An empty merge has no
            // first chat to test and keeps the default colour.
            const _MsgChatMerge& merge = static_cast<const _ChatSessionItemNode*>(node)->chatMerge;
            if (!merge.chats.isEmpty() && merge.chats.first()->rowid <= kSalvagedChatKeys)
                return QColor(255, 0, 0, 255);
        }
        return QVariant();
    case Qt::SizeHintRole:
        return QSize(0, kRowHeight);
    default:
        return QVariant();
    }
}
