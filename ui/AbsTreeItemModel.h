// The base of the program's tree models: a forest of nodes, each index carrying its node as the
// internal pointer. Nodes are added by the subclasses through appendNodes and removed only
// through removeNode and clearChilds, so attached views always get the row signals.
#pragma once

#include <QAbstractItemModel>
#include <QList>
#include <QModelIndex>
#include <QString>

enum ITEMNODE_TYPE {
    ITEMNODE_BACKUP = 0,
    ITEMNODE_ROOT_DEVICE = 1,
    ITEMNODE_ROOT_LOCALDB = 2,
    ITEMNODE_IOS_DEVICE = 3,
    ITEMNODE_ANDROID_DEVICE = 4, // has a picture in the main tree; no such node is ever made
    ITEMNODE_LOCALDB = 5,
    ITEMNODE_CHAT_SESSION = 6,
};

class AbsTreeItemModel : public QAbstractItemModel {
public:
    class _ItemNode {
    public:
        // Links the node into no list: the caller appends it.
        _ItemNode(int type, const QString& name, _ItemNode* parent);
        // Deletes the whole subtree.
        virtual ~_ItemNode();
        _ItemNode(const _ItemNode&) = delete;
        _ItemNode& operator=(const _ItemNode&) = delete;

        const int type;
        QString name;
        // The index last handed out for this node: only a hint, since rows above it may have
        // gone since; every answer checks it against the node's place in its parent's list.
        QModelIndex modelIndex;
        _ItemNode* parent; // not owned; null for a top-level node
        QList<_ItemNode*> children; // owned, in row order
    };

    explicit AbsTreeItemModel(QObject* parent = nullptr);
    ~AbsTreeItemModel() override;

    QModelIndex index(int row, int column, const QModelIndex& parent = QModelIndex()) const override;
    QModelIndex parent(const QModelIndex& child) const override;
    // The node's children under its first column; none under the others.
    int rowCount(const QModelIndex& parent = QModelIndex()) const override;

    // The node's index at its current row (column 0 unless index() last gave it another);
    // invalid for a node that is in no list.
    QModelIndex indexOfItemNode(const _ItemNode* node) const;
    // The node an index of this model stands for; null for an invalid index.
    static _ItemNode* nodeOf(const QModelIndex& index)
    {
        return index.isValid() ? static_cast<_ItemNode*>(index.internalPointer()) : nullptr;
    }
    // Removes the node's children (one removal under the node), then the node itself.
    void removeNode(const _ItemNode* node);
    // Removes every child of the node, or every top-level node for null, in one removal.
    void clearChilds(const _ItemNode* node);
    // The node and its subtree, depth first, a node before its children.
    void appendNode(QList<const _ItemNode*>& list, const _ItemNode* node) const;
    QList<const _ItemNode*> nodes() const;
    // dataChanged over the node and its children; for a childless node, over the node alone.
    void invokeDataChanged(const _ItemNode* node);
    void contentsUpdate();

protected:
    // Takes the nodes and appends them as the last children of parent (top level for null)
    // inside one row insertion; their parent field must already name parent.
    void appendNodes(_ItemNode* parent, const QList<_ItemNode*>& nodes);

    QList<_ItemNode*> topNodes; // owned, in row order

private:
    QList<_ItemNode*>& siblings(const _ItemNode* node);
    const QList<_ItemNode*>& siblings(const _ItemNode* node) const;
    // The node's position in its parent's list (the cached row when it still holds), or -1.
    int currentRow(const _ItemNode* node) const;
};
