// The main window offscreen on a data folder laid out by the test, for the tests that drive its
// commands: the tree and the list by their object names, nodes found by their shown names.
#pragma once

#include "DataFolder.h"
#include "LocalDbFixture.h"
#include "MessageBoxRecorder.h"
#include "ModalDriver.h"
#include "ModelTesterGuard.h"

#include "MainWindow.h"
#include "catalogue.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QList>
#include <QModelIndex>
#include <QString>
#include <QStringList>
#include <QTranslator>

#include <functional>
#include <memory>
#include <vector>

class ItemModelMain;
class ItemModelSms;
class MyTreeView;
class QMenu;
struct _MsgMessage;

namespace windowtest {

using localdb::Chat;
using localdb::Message;
using localdb::messageDb;

// The texts of the messages, as the list shows them from top to bottom.
QStringList texts(const QList<_MsgMessage*>& messages);

// The plain text of a box's rich text, as the user reads it.
QString plainText(const QString& richText);

class WindowTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // Builds the window on the data folder as laid out, with the model tester over both models.
    // `prepare` gives the driver its answers before the window exists (a phone's road starts
    // in the first event loop).
    void build(const std::function<void(ModalDriver&)>& prepare = {});
    // Runs the posted events (queued expands and selections).
    static void settle();

    QModelIndex devicesRoot() const;
    QModelIndex localDbsRoot() const;
    // The child of parent shown under that name; an invalid index (and a failure) when none.
    QModelIndex child(const QModelIndex& parent, const QString& name) const;
    QStringList childNames(const QModelIndex& parent) const;
    // Makes the node current in the tree, as a click on it does.
    void select(const QModelIndex& index);
    // The list's shown messages, top to bottom.
    QStringList shownTexts() const;
    QString countText() const;

    // The File, Tools or Help menu of the menu bar.
    QMenu* menu(const QString& title) const;
    // The entry of that menu with this text; null (and a failure) when none.
    QAction* menuAction(const QString& title, const QString& text) const;
    // The state of actBackup, actDb2I, actExport, actPrint and actDel, read from the tool bar.
    QList<bool> mainActionsEnabled() const;

    // Right clicks into the tree's or the list's viewport; the driver answers the menu.
    void rightClickTree();
    void rightClickList();

    const std::unique_ptr<QTranslator> catalogue = g_installCatalogue();
    MessageBoxRecorder boxes;
    std::unique_ptr<ModalDriver> driver;
    std::unique_ptr<MainWindow> window;
    MyTreeView* tree = nullptr;
    MyTreeView* list = nullptr;
    ItemModelMain* mainModel = nullptr;
    ItemModelSms* smsModel = nullptr;
    // Destroyed before the window, which takes the models with it.
    std::vector<std::unique_ptr<modeltest::ModelTesterGuard>> testers;
};

}
