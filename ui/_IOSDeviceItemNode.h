// A phone in the main tree: a connected one, or a virtual device made from a folder of
// "virtual_ios" (named after the folder).
#pragma once

#include "IOSDevice.h"
#include "_AbsDBItemNode.h"

class _IOSDeviceItemNode : public _AbsDBItemNode {
public:
    _IOSDeviceItemNode(_ItemNode* parent, QSharedPointer<IOSDevice> device, QSharedPointer<AbsMessageDb> messageDb, bool isVirtual)
        : _AbsDBItemNode(ITEMNODE_IOS_DEVICE, device ? device->name : QString(), parent, std::move(messageDb)),
          device(std::move(device)), isVirtual(isVirtual)
    {
    }
    QSharedPointer<IOSDevice> device;
    bool isVirtual;
};
