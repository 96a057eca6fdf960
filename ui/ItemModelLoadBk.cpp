/*
 * Shows backups as a flat sorted table. addBackup() finds the row for each new one and inserts a
 * node there, so the order holds without a later sort; data() reads the node's manifest when a
 * view asks. The casts to _BKItemNode rely on addBackup() being what fills topNodes.
 */
#include "ItemModelLoadBk.h"

#include "BackupManifest.h"

#include <QBrush>
#include <QColor>
#include <QLocale>
#include <QPixmap>
#include <QSize>

namespace {
// The order matters: data() picks its text by the same column numbers, and kColumnCount follows
// the array's length.
const char* const g_columns[] = {"Name", "Backup Date", "Path"};
constexpr int kColumnCount = int(sizeof(g_columns) / sizeof(g_columns[0]));

QString dateText(const QDateTime& date)
{
    // An invalid date gives an empty text.
    return QLocale::system().toString(date, QLocale::ShortFormat);
}
}

// The manifest must not be null: its displayName is read for the base class before the member is
// set.
ItemModelLoadBk::_BKItemNode::_BKItemNode(const QSharedPointer<BackupManifest>& manifest)
    : _ItemNode(ITEMNODE_BACKUP, manifest->displayName, nullptr)
    , manifest(manifest)
{
}

ItemModelLoadBk::_BKItemNode::~_BKItemNode() = default;

ItemModelLoadBk::ItemModelLoadBk(QObject* parent)
    : AbsTreeItemModel(parent)
{
}

ItemModelLoadBk::~ItemModelLoadBk() = default;

ItemModelLoadBk::_BKItemNode* ItemModelLoadBk::addBackup(const QSharedPointer<BackupManifest>& manifest)
{
    // QDateTime orders an invalid date before every valid one, so an undated backup goes last.
    int row = 0;
    // With 2023 and 2021 listed, a backup of 2022 stops at row 1; one of equal date steps past its
    // equals, since only a strictly earlier date stops the search.
    while (row < topNodes.size()
        && !(static_cast<const _BKItemNode*>(topNodes.at(row))->manifest->info.date < manifest->info.date))
        ++row;
    // Views must hear of the row before topNodes changes, and endInsertRows() has to follow the
    // change.
    beginInsertRows(QModelIndex(), row, row);
    auto* node = new _BKItemNode(manifest);
    topNodes.insert(row, node);
    endInsertRows();
    return node;
}

QList<const ItemModelLoadBk::_BKItemNode*> ItemModelLoadBk::backups() const
{
    QList<const _BKItemNode*> list;
    for (const _ItemNode* node : topNodes)
        list << static_cast<const _BKItemNode*>(node);
    return list;
}

int ItemModelLoadBk::columnCount(const QModelIndex&) const
{
    return kColumnCount;
}

QVariant ItemModelLoadBk::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || !index.internalPointer())
        return {};
    const auto* node = static_cast<const _BKItemNode*>(index.internalPointer());
    const BackupManifest& manifest = *node->manifest;
    switch (role) {
    case Qt::DisplayRole:
    case Qt::ToolTipRole:
        switch (index.column()) {
        case 0:
            return manifest.displayName;
        case 1:
            return dateText(manifest.info.date);
        case 2:
            return manifest.backupDir.absolutePath();
        default:
            return {};
        }
    case Qt::DecorationRole:
        if (index.column() != 0)
            return {};
        return QPixmap(QStringLiteral(":res/iphone.png")).scaledToWidth(18, Qt::FastTransformation);
    case Qt::BackgroundRole: {
        // Even rows are slightly grey (250), odd rows white (255).
        const int grey = index.row() % 2 ? 255 : 250;
        return QBrush(QColor(grey, grey, grey));
    }
    case Qt::SizeHintRole:
        return QSize(0, 25);
    default:
        return {};
    }
}

QVariant ItemModelLoadBk::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole || section < 0 || section >= kColumnCount)
        return {};
    return QString::fromLatin1(g_columns[section]);
}
