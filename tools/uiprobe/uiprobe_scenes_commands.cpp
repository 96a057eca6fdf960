// The scenes of the window's commands, reached through its menus, fields and the tree's own
// events: 10-about (Help > About open over the window), 14-search-hit (a message found by the
// search field in the first local database, selected, the conversation scrolled to it) and
// 15-tree-menu-localdb (the first local database selected and its context menu open).
#include "UiProbeScene.h"
#include "UiProbeWindow.h"

#include "AboutUsForm.h"
#include "ItemModelMain.h"
#include "ItemModelSms.h"
#include "MainWindow.h"
#include "MyTreeView.h"
#include "_MsgMessage.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QCursor>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QRegularExpression>

#include <stdexcept>

namespace {
QAction* menuEntry(MainWindow& window, const QString& menuTitle, const QString& text)
{
    for (QAction* title : window.menuBar()->actions()) {
        if (!title->menu() || title->text() != menuTitle)
            continue;
        for (QAction* entry : title->menu()->actions()) {
            if (entry->text() == text)
                return entry;
        }
    }
    throw std::runtime_error(("no menu entry " + menuTitle + " > " + text).toStdString());
}

// The first local database, selected as a click selects it (its chats listed, its messages shown).
QModelIndex selectFirstLocalDb(MainWindow& window)
{
    auto& tree = uiprobe::namedWidget<MyTreeView>(window, "treeViewDS");
    auto* model = qobject_cast<ItemModelMain*>(tree.model());
    if (!model)
        throw std::runtime_error("the tree has not got the window's model");
    if (model->rootLocalDbs->children.isEmpty())
        throw std::runtime_error("no local database in the tree");
    const QModelIndex index = model->indexOfItemNode(model->rootLocalDbs->children.first());
    tree.setCurrentIndex(index);
    uiprobe::settle();
    return index;
}

uiprobe::ScenePictures shootAbout(MainWindow& window)
{
    QAction* about = menuEntry(window, QStringLiteral("Help"), QStringLiteral("About"));
    return uiprobe::shootWhileOpen(
        window, [about] { about->trigger(); }, [] { return qobject_cast<AboutUsForm*>(QApplication::activeModalWidget()); });
}

// The first words of a message two thirds down the list, which the search then finds (there,
// or earlier when another message holds them too).
QString keywordFromList(const ItemModelSms& messages)
{
    static const QRegularExpression words(QStringLiteral("^\\s*(\\S+(\\s+\\S+){0,2})"));
    const int count = int(messages.messages.size());
    for (int row = count * 2 / 3; row < count; ++row) {
        const QRegularExpressionMatch match = words.match(messages.messages.at(row)->summary());
        if (match.hasMatch())
            return match.captured(1);
    }
    throw std::runtime_error("no words to search for in the list");
}

uiprobe::ScenePictures shootSearchHit(MainWindow& window)
{
    selectFirstLocalDb(window);
    auto& list = uiprobe::namedWidget<MyTreeView>(window, "treeViewSMS");
    auto* messages = qobject_cast<ItemModelSms*>(list.model());
    if (!messages)
        throw std::runtime_error("the list has not got the window's model");
    auto& field = uiprobe::namedWidget<QLineEdit>(window, "txtSMSKeyword");
    field.setText(keywordFromList(*messages));
    QKeyEvent press(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
    QApplication::sendEvent(&field, &press);
    if (!list.currentIndex().isValid())
        throw std::runtime_error("the search found nothing");
    return uiprobe::shootWindow(window);
}

uiprobe::ScenePictures shootTreeMenu(MainWindow& window)
{
    const QModelIndex index = selectFirstLocalDb(window);
    auto& tree = uiprobe::namedWidget<MyTreeView>(window, "treeViewDS");
    const QPoint at = tree.visualRect(index).center();
    // The menu opens where the cursor is: on the row, as after a right click there.
    QCursor::setPos(tree.viewport()->mapToGlobal(at));
    return uiprobe::shootWhileOpen(
        window,
        [&tree, at] {
            QContextMenuEvent event(QContextMenuEvent::Mouse, at, tree.viewport()->mapToGlobal(at));
            QApplication::sendEvent(tree.viewport(), &event);
        },
        [] { return qobject_cast<QMenu*>(QApplication::activePopupWidget()); });
}

const bool registeredAbout = registerUiProbeScene({"10-about", 10, shootAbout});
const bool registeredSearch = registerUiProbeScene({"14-search-hit", 14, shootSearchHit});
const bool registeredMenu = registerUiProbeScene({"15-tree-menu-localdb", 15, shootTreeMenu});
}
