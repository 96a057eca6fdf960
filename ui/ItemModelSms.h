// The flat model of the message list: one row per message, four columns, in the order the main
// window sorted them. The messages belong to a tree node's MsgData; whoever reloads or removes
// that node first gives this model other messages.
#pragma once

#include "ExportDateText.h"
#include "_MsgMessage.h"

#include <QAbstractItemModel>
#include <QHash>
#include <QList>
#include <QPixmap>

class ItemModelSms : public QAbstractItemModel {
    Q_OBJECT
public:
    explicit ItemModelSms(QObject* parent = nullptr);

    // Replaces the shown list (a model reset).
    void loadSMS(const QList<_MsgMessage*>& messages);
    void clear();
    // The column-0 index of a row, carrying its message; invalid outside the list.
    QModelIndex indexOfPos(int row) const;
    // Nothing to prepare: the model is ready once constructed.
    void initialize();

    QModelIndex index(int row, int column, const QModelIndex& parent = QModelIndex()) const override;
    QModelIndex parent(const QModelIndex& index) const override;
    // No row has children, so a view never offers to expand one.
    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

    QList<_MsgMessage*> messages; // not owned

private:
    QVariant text(const _MsgMessage* message, int column) const;
    // The direction-and-service picture at the list's width, loaded once.
    QPixmap picture(const QString& resource) const;

    ExportDateText dates;
    mutable QHash<QString, QPixmap> pictures;
};
