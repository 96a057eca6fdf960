// The list of the iTunes backup chooser: one top-level row per backup, newest first, in three
// columns (name, backup date, folder). Each row holds a share of its backup's manifest.
#pragma once

#include "AbsTreeItemModel.h"

#include <QSharedPointer>

class BackupManifest;

class ItemModelLoadBk : public AbsTreeItemModel {
public:
    class _BKItemNode : public _ItemNode {
    public:
        explicit _BKItemNode(const QSharedPointer<BackupManifest>& manifest);
        ~_BKItemNode() override;

        const QSharedPointer<BackupManifest> manifest;
    };

    explicit ItemModelLoadBk(QObject* parent = nullptr);
    ~ItemModelLoadBk() override;

    // Inserts the backup before the first one with an earlier date (a backup without a date is
    // earlier than any dated one), so equal dates keep the order they were added in.
    _BKItemNode* addBackup(const QSharedPointer<BackupManifest>& manifest);
    // The listed backups, in row order.
    QList<const _BKItemNode*> backups() const;

    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
};
