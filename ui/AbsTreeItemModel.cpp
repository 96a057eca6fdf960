/*
 * Keeps a forest of nodes and answers a view's questions by turning nodes into indexes and back.
 * An index carries its node, so going down reads that node's children, while going up needs the
 * parent's row, which is looked up in the list that holds it. A node's children and the top-level
 * nodes are handled by the same code. Changes that views can see run between the begin and end
 * calls of Qt's model, with the parent's index worked out beforehand.
 */
#include "AbsTreeItemModel.h"

AbsTreeItemModel::_ItemNode::_ItemNode(int type, const QString& name, _ItemNode* parent)
    : type(type), name(name), parent(parent)
{
}

AbsTreeItemModel::_ItemNode::~_ItemNode()
{
    qDeleteAll(children);
}

AbsTreeItemModel::AbsTreeItemModel(QObject* parent) : QAbstractItemModel(parent) {}

AbsTreeItemModel::~AbsTreeItemModel()
{
    qDeleteAll(topNodes);
}

QList<AbsTreeItemModel::_ItemNode*>& AbsTreeItemModel::siblings(const _ItemNode* node)
{
    return node->parent ? node->parent->children : topNodes;
}

const QList<AbsTreeItemModel::_ItemNode*>& AbsTreeItemModel::siblings(const _ItemNode* node) const
{
    return node->parent ? node->parent->children : topNodes;
}

int AbsTreeItemModel::currentRow(const _ItemNode* node) const
{
    const QList<_ItemNode*>& list = siblings(node);
    const int hint = node->modelIndex.row();
    // A node remembered at row 2 sits at row 1 once a row above it has gone: list.at(2) is then
    // another node or past the end, and the search below finds 1.
    if (node->modelIndex.model() == this && hint >= 0 && hint < list.size() && list.at(hint) == node)
        return hint;
    return int(list.indexOf(const_cast<_ItemNode*>(node)));
}

QModelIndex AbsTreeItemModel::index(int row, int column, const QModelIndex& parent) const
{
    if (!hasIndex(row, column, parent))
        return QModelIndex();
    auto* parentNode = static_cast<_ItemNode*>(parent.internalPointer());
    // hasIndex has checked the row against rowCount, so at() stays in range; an invalid parent has
    // a null internal pointer and selects the top level.
    _ItemNode* node = (parentNode ? parentNode->children : topNodes).at(row);
    node->modelIndex = createIndex(row, column, node);
    return node->modelIndex;
}

QModelIndex AbsTreeItemModel::parent(const QModelIndex& child) const
{
    const auto* node = static_cast<const _ItemNode*>(child.internalPointer());
    if (!node || !node->parent)
        return QModelIndex();
    const int row = currentRow(node->parent);
    // Column 0, the only one with children; the parent's remembered index is left as it was.
    return row < 0 ? QModelIndex() : createIndex(row, 0, node->parent);
}

int AbsTreeItemModel::rowCount(const QModelIndex& parent) const
{
    // Only the first column holds a node's children; in a model with more columns the others
    // would otherwise show the same children again.
    if (parent.column() > 0)
        return 0;
    const auto* node = static_cast<const _ItemNode*>(parent.internalPointer());
    return int(node ? node->children.size() : topNodes.size());
}

QModelIndex AbsTreeItemModel::indexOfItemNode(const _ItemNode* node) const
{
    if (!node)
        return QModelIndex();
    const int row = currentRow(node);
    if (row < 0)
        return QModelIndex();
    const int column = node->modelIndex.model() == this && node->modelIndex.row() == row ? node->modelIndex.column() : 0;
    return createIndex(row, column, const_cast<_ItemNode*>(node));
}

void AbsTreeItemModel::clearChilds(const _ItemNode* node)
{
    QList<_ItemNode*>& list = node ? const_cast<_ItemNode*>(node)->children : topNodes;
    if (list.isEmpty())
        return;
    // The copy lets the list be emptied before the nodes are deleted, so a question to the model
    // meanwhile cannot reach a dying node through it.
    const QList<_ItemNode*> gone = list;
    const QModelIndex parentIndex = node ? indexOfItemNode(node).siblingAtColumn(0) : QModelIndex();
    if (node && !parentIndex.isValid()) {
        // A node in no list: no view knows its children, and an invalid parent would tell them
        // that top-level rows went.
        list.clear();
        qDeleteAll(gone);
        return;
    }
    beginRemoveRows(parentIndex, 0, int(list.size()) - 1);
    list.clear();
    qDeleteAll(gone);
    endRemoveRows();
}

void AbsTreeItemModel::removeNode(const _ItemNode* node)
{
    if (!node)
        return;
    // Runs first, so the children's removal has ended before the node's own begins.
    clearChilds(node);
    QList<_ItemNode*>& list = siblings(node);
    const int row = int(list.indexOf(const_cast<_ItemNode*>(node)));
    if (row < 0)
        return;
    const QModelIndex parentIndex = node->parent ? indexOfItemNode(node->parent).siblingAtColumn(0) : QModelIndex();
    beginRemoveRows(parentIndex, row, row);
    // Taken out before the delete, because the destructor frees the subtree but does not unlink
    // the node from its parent's list.
    list.removeAt(row);
    delete node;
    endRemoveRows();
}

void AbsTreeItemModel::appendNode(QList<const _ItemNode*>& list, const _ItemNode* node) const
{
    if (!node)
        return;
    list.append(node);
    for (const _ItemNode* child : node->children)
        appendNode(list, child);
}

QList<const AbsTreeItemModel::_ItemNode*> AbsTreeItemModel::nodes() const
{
    QList<const _ItemNode*> list;
    for (const _ItemNode* node : topNodes)
        appendNode(list, node);
    return list;
}

void AbsTreeItemModel::invokeDataChanged(const _ItemNode* node)
{
    const QModelIndex first = indexOfItemNode(node);
    if (!first.isValid())
        return;
    // The range must share one parent, so the children are a range of their own.
    emit dataChanged(first, first);
    if (!node->children.isEmpty())
        emit dataChanged(indexOfItemNode(node->children.first()), indexOfItemNode(node->children.last()));
}

void AbsTreeItemModel::contentsUpdate()
{
    emit layoutChanged();
}

void AbsTreeItemModel::appendNodes(_ItemNode* parent, const QList<_ItemNode*>& nodes)
{
    if (nodes.isEmpty())
        return;
    QList<_ItemNode*>& list = parent ? parent->children : topNodes;
    const int first = int(list.size());
    // With 3 children present and 2 nodes added, the announced rows are 3 to 4; no nodes would
    // give an end before the start, hence the early return.
    beginInsertRows(parent ? indexOfItemNode(parent).siblingAtColumn(0) : QModelIndex(), first, first + int(nodes.size()) - 1);
    list.append(nodes);
    endInsertRows();
}
