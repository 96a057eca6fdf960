// A QTreeView that also reports selection changes and context-menu requests as signals, emitted
// before the base class handles them, so the main window can wire its slots to them.
#pragma once

#include <QTreeView>

class MyTreeView : public QTreeView {
    Q_OBJECT
public:
    explicit MyTreeView(QWidget* parent = nullptr);

signals:
    void onSelectionChanged(const QItemSelection& selected, const QItemSelection& deselected);
    void createContextMenu();

protected:
    // The main window pops its menu up in its slot; the event itself is then ignored.
    void contextMenuEvent(QContextMenuEvent* event) override;
    void selectionChanged(const QItemSelection& selected, const QItemSelection& deselected) override;
};
