// The model of the main tree: the devices root and the local-databases root, the devices and
// local databases under them, and under each of those one node per conversation.
#pragma once

#include "AbsTreeItemModel.h"
#include "IOSDevice.h"
#include "_AbsDBItemNode.h"
#include "_IOSDeviceItemNode.h"
#include "_LocalDBItemNode.h"
#include "_RootDeviceItemNode.h"
#include "_RootLocalDBItemNode.h"

#include <QHash>
#include <QImage>

class ItemModelMain : public AbsTreeItemModel {
    Q_OBJECT
public:
    explicit ItemModelMain(QObject* parent = nullptr);

    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    // The view hides its header.
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

    // Appended as the last child of its root.
    _IOSDeviceItemNode* addIOSDevice(QSharedPointer<AbsMessageDb> database, QSharedPointer<IOSDevice> device, bool isVirtual);
    _LocalDBItemNode* addLocalDb(QSharedPointer<AbsMessageDb> database, const QString& name);
    // Replaces the node's chat children with one per chat identifier of its msgData, newest first.
    void listChats(_AbsDBItemNode* node);

    _RootDeviceItemNode* rootDevices;
    _RootLocalDBItemNode* rootLocalDbs;

private:
    QVariant chatPicture(const _ItemNode* node) const;
    // A resource picture at the tree's width, loaded once.
    QImage picture(const QString& resource) const;

    mutable QHash<QString, QImage> pictures;
};
