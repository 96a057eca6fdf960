// The QListView twin of MyTreeView (no form uses it yet): it reports selection changes and
// context-menu requests as signals, emitted before the base class handles them.
#pragma once

#include <QListView>

class MyListView : public QListView {
    Q_OBJECT
public:
    explicit MyListView(QWidget* parent = nullptr);

signals:
    void onSelectionChanged(const QItemSelection& selected, const QItemSelection& deselected);
    void createContextMenu();

protected:
    // The main window pops its menu up in its slot; the event itself is then ignored.
    void contextMenuEvent(QContextMenuEvent* event) override;
    void selectionChanged(const QItemSelection& selected, const QItemSelection& deselected) override;
};
