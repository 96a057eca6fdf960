/*
 * Runs a real MainWindow for the tests: SetUp prepares the data folder, the test lays out its
 * data, and build then makes the modal driver, the window and the model testers in that order. The
 * tree, list and model pointers used by the other helpers are borrowed from the window, so they
 * are null until build has run. Helpers that change the selection or open a context menu process
 * events before they return, so a test reads the state that follows.
 */
#include "WindowFixture.h"

#include "ItemModelMain.h"
#include "ItemModelSms.h"
#include "MyTreeView.h"
#include "_MsgMessage.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QTextDocument>
#include <QToolBar>

namespace windowtest {
QStringList texts(const QList<_MsgMessage*>& messages)
{
    QStringList list;
    for (const _MsgMessage* m : messages)
        list << m->text;
    return list;
}

QString plainText(const QString& richText)
{
    QTextDocument document;
    document.setHtml(richText);
    return document.toPlainText();
}

void WindowTest::SetUp()
{
    DataFolder::clear();
    DataFolder::isolateWindow();
}

void WindowTest::TearDown()
{
    // The testers watch models that go with the window, so they are released before it; the driver
    // goes last, as it was made first. The borrowed pointers must not be used after this.
    testers.clear();
    window.reset();
    driver.reset();
}

void WindowTest::build(const std::function<void(ModalDriver&)>& prepare)
{
    driver = std::make_unique<ModalDriver>();
    if (prepare)
        prepare(*driver);
    window = std::make_unique<MainWindow>();
    tree = window->findChild<MyTreeView*>("treeViewDS");
    list = window->findChild<MyTreeView*>("treeViewSMS");
    // A failed assertion leaves build only; the calling test continues.
    ASSERT_TRUE(tree && list);
    mainModel = qobject_cast<ItemModelMain*>(tree->model());
    smsModel = qobject_cast<ItemModelSms*>(list->model());
    ASSERT_TRUE(mainModel && smsModel);
    testers.push_back(std::make_unique<modeltest::ModelTesterGuard>(tree->model()));
    testers.push_back(std::make_unique<modeltest::ModelTesterGuard>(list->model()));
    window->show();
    settle();
}

// Three passes let work queued by one pass run in the next. The number is fixed, so a longer chain
// is not waited for.
void WindowTest::settle()
{
    for (int i = 0; i < 3; ++i)
        QApplication::processEvents();
}

QModelIndex WindowTest::devicesRoot() const
{
    return mainModel->index(0, 0);
}

QModelIndex WindowTest::localDbsRoot() const
{
    return mainModel->index(1, 0);
}

// Compares the shown text, and the first match wins when siblings share a name.
QModelIndex WindowTest::child(const QModelIndex& parent, const QString& name) const
{
    for (int row = 0; row < mainModel->rowCount(parent); ++row) {
        const QModelIndex index = mainModel->index(row, 0, parent);
        if (index.data().toString() == name)
            return index;
    }
    ADD_FAILURE() << "no node " << name.toStdString() << " in " << childNames(parent).join(", ").toStdString();
    return {};
}

QStringList WindowTest::childNames(const QModelIndex& parent) const
{
    QStringList names;
    for (int row = 0; row < mainModel->rowCount(parent); ++row)
        names << mainModel->index(row, 0, parent).data().toString();
    return names;
}

void WindowTest::select(const QModelIndex& index)
{
    tree->setCurrentIndex(index);
    settle();
}

QStringList WindowTest::shownTexts() const
{
    return texts(smsModel->messages);
}

QString WindowTest::countText() const
{
    return window->findChild<QLabel*>("lbSMSCount")->text();
}

QMenu* WindowTest::menu(const QString& title) const
{
    for (QAction* action : window->menuBar()->actions()) {
        if (action->menu() && action->text() == title)
            return action->menu();
    }
    ADD_FAILURE() << "no menu " << title.toStdString();
    return nullptr;
}

// A missing menu has already been recorded as a failure by menu, so only the lookup of the entry
// is skipped.
QAction* WindowTest::menuAction(const QString& title, const QString& text) const
{
    QMenu* found = menu(title);
    return found ? ModalDriver::entry(*found, text) : nullptr;
}

QList<bool> WindowTest::mainActionsEnabled() const
{
    QList<bool> states;
    for (QAction* action : window->findChild<QToolBar*>("mainToolBar")->actions()) {
        // Separators are left out, so a position in the result counts real actions only.
        if (!action->isSeparator())
            states << action->isEnabled();
    }
    return states;
}

namespace {
// Sends the event straight to the viewport, with no need for a display. A menu run modally holds
// up sendEvent until it closes, so the driver needs its answer before this call.
void rightClick(QWidget* viewport)
{
    const QPoint at(5, 5);
    QContextMenuEvent event(QContextMenuEvent::Mouse, at, viewport->mapToGlobal(at));
    QApplication::sendEvent(viewport, &event);
    for (int i = 0; i < 3; ++i)
        QApplication::processEvents();
}
}

void WindowTest::rightClickTree()
{
    rightClick(tree->viewport());
}

void WindowTest::rightClickList()
{
    rightClick(list->viewport());
}

}
