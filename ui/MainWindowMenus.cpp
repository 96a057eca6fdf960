// The window's command vocabulary: the menu bar, the tool bar, the context menus of the tree and
// the list, the rule that enables the five main actions, and the Help commands.
#include "MainWindow.h"

#include "ui_MainWindow.h"

#include "AboutUsForm.h"
#include "BusyGuard.h"
#include "ItemModelMain.h"
#include "data_path_util.h"
#include "settings.h"

#include <QAction>
#include <QCursor>
#include <QIcon>
#include <QMenu>
#include <QMenuBar>
#include <QToolBar>

namespace {
// Entry texts are translated in the context QObject, like the rest of the program's commands.
QString entryText(const char* source)
{
    // Qt gives back the source text when no translation is loaded for it, so an untranslated entry
    // still shows its English wording.
    return QCoreApplication::translate("QObject", source);
}

// One entry: its text, its icon (none for an empty resource) and the slot it reaches.
struct Entry {
    // The source text is also the translation key: changing its wording here loses the translation
    // until the translation files follow.
    const char* text;
    // Must not be null, since addEntry() reads its first character; "" is the way to ask for no
    // icon.
    const char* icon;
    void (MainWindow::*slot)();
};

// The menu owns the new action, so entries of a context menu go when that menu does. The entry
// itself is read only during the call, which lets callers pass a temporary. The action is returned
// for callers that need to disable it.
QAction* addEntry(QMenu& menu, MainWindow* window, const Entry& entry)
{
    QAction* action = menu.addAction(entryText(entry.text));
    if (*entry.icon)
        action->setIcon(QIcon(QString::fromLatin1(entry.icon)));
    // The signal carries a checked flag that the slot does not take; Qt drops the surplus
    // argument.
    QObject::connect(action, &QAction::triggered, window, entry.slot);
    return action;
}

// The node a command acts on: a chat stands for the database it belongs to.
const AbsTreeItemModel::_ItemNode* databaseOf(const AbsTreeItemModel::_ItemNode* node)
{
    // Only a chat is replaced by its parent. Null and every other node come back unchanged, so
    // callers still have to test for null and for the type they need.
    if (node && node->type == ITEMNODE_CHAT_SESSION)
        return node->parent;
    return node;
}

}

// The five main actions are made once, kept in members and added to both the File menu and the
// tool bar, so one setEnabled() call changes both places. The other entries live only in their
// menu and stay enabled.
void MainWindow::initMainMenu()
{
    const auto mainAction = [this](const char* text, const char* icon, void (MainWindow::*slot)()) {
        auto* action = new QAction(QIcon(QString::fromLatin1(icon)), entryText(text), this);
        // Each main action starts disabled, because what it may do depends on the tree's current
        // node; updateMenuActionState() turns it on.
        action->setEnabled(false);
        connect(action, &QAction::triggered, this, slot);
        return action;
    };
    // updateMenuActionState() takes a set actBackup as the sign that all five actions exist.
    // Nothing that changes the tree's selection may come between this line and the creation of
    // actDel.
    actBackup = mainAction("Backup SMS to Local Database", ":/res/backup.png", &MainWindow::miBackup);
    actDb2I = mainAction("Transfer SMS from Database to iPhone", ":/res/db2i.png", &MainWindow::miDb2I);
    actExport = mainAction("Export SMS to File", ":/res/export.png", &MainWindow::miExport);
    actPrint = mainAction("Print SMS", ":/res/print.png", &MainWindow::miPrint);
    actDel = mainAction("Delete SMS", ":/res/delete.png", &MainWindow::miDel);

    QMenu* file = ui->menuBar->addMenu(QStringLiteral("File"));
    file->addAction(actBackup);
    file->addAction(actDb2I);
    file->addSeparator();
    file->addAction(actExport);
    file->addAction(actPrint);
    file->addAction(actDel);
    file->addSeparator();
    addEntry(*file, this, {"Import SMS from iTunes Backup to Local Database", ":/res/import_itunes.png", &MainWindow::miImportItunes});
    addEntry(*file, this, {"Open Database Folder", ":/res/open_db_folder.png", &MainWindow::miOpenDbFolder});
    // Exit does not go through addEntry(), whose slots are members of MainWindow: it reaches
    // QWidget::close, so the window's close event still runs and can refuse.
    QAction* exit = file->addAction(QIcon(QStringLiteral(":/res/exit.png")), entryText("Exit"));
    connect(exit, &QAction::triggered, this, &QWidget::close);

    QMenu* tools = ui->menuBar->addMenu(QStringLiteral("Tools"));
    addEntry(*tools, this, {"Check for Update", "", &MainWindow::miCheckUpdate});
    addEntry(*tools, this, {"Clear Cache files", "", &MainWindow::miClearCache});

    QMenu* help = ui->menuBar->addMenu(QStringLiteral("Help"));
    addEntry(*help, this, {"Help", ":/res/help.png", &MainWindow::miHelp});
    addEntry(*help, this, {"Feedback and Support", "", &MainWindow::miFeedback});
    addEntry(*help, this, {"About", "", &MainWindow::miAbout});

    ui->mainToolBar->addAction(actBackup);
    ui->mainToolBar->addAction(actDb2I);
    ui->mainToolBar->addSeparator();
    ui->mainToolBar->addAction(actExport);
    ui->mainToolBar->addAction(actPrint);
    ui->mainToolBar->addAction(actDel);
}

// Works from the tree's current node, with a chat counted as its database. A chat in a local
// database therefore enables export, print and delete but not backup, while a chat on an iOS
// device enables backup, export and print but not delete.
void MainWindow::updateMenuActionState()
{
    // Setting the tree's model signals an (empty) selection before the menus are built.
    if (!actBackup)
        return;
    const AbsTreeItemModel::_ItemNode* node = databaseOf(AbsTreeItemModel::nodeOf(ui->treeViewDS->currentIndex()));
    // -1 stands for no current node; as no node type may share that value, all five actions then
    // go off.
    const int kind = node ? node->type : -1;
    const bool device = kind == ITEMNODE_IOS_DEVICE;
    const bool localDb = kind == ITEMNODE_LOCALDB;
    actBackup->setEnabled(device);
    // A transfer needs a source and a target: a local database must be current and at least one
    // iOS device listed. The count is read only when this method runs, so a device that comes or
    // goes changes the action at the next call, not by itself.
    actDb2I->setEnabled(localDb && mainModel->rootDevices->deviceCount(ITEMNODE_IOS_DEVICE) > 0);
    actExport->setEnabled(device || localDb);
    actPrint->setEnabled(device || localDb);
    actDel->setEnabled(localDb);
}

// The entries call the All and Chat commands directly instead of going through runFamily(), so
// rows selected in the message list do not narrow what a tree command works on. Right-clicking a
// database and choosing export takes the whole database even with three messages selected.
void MainWindow::onMainTreeContextMenu()
{
    BusyGuard busy(deviceEvents);
    const AbsTreeItemModel::_ItemNode* node = AbsTreeItemModel::nodeOf(ui->treeViewDS->currentIndex());
    if (!node)
        return;
    const bool haveDevice = mainModel->rootDevices->deviceCount(ITEMNODE_IOS_DEVICE) > 0;
    // The menu lives on the stack and owns its entries. exec() below blocks until it closes, and
    // the chosen slot runs before exec() returns, so the menu outlives any dialog that slot opens.
    QMenu menu;
    switch (node->type) {
    case ITEMNODE_ROOT_LOCALDB:
        addEntry(menu, this, {"Open Database Folder", ":/res/open_db_folder.png", &MainWindow::miOpenDbFolder});
        addEntry(menu, this, {"Import SMS from iTunes Backup to Local Database", ":/res/import_itunes.png", &MainWindow::miImportItunes});
        break;
    case ITEMNODE_IOS_DEVICE:
        addEntry(menu, this, {"Backup SMS to Local Database", ":/res/backup.png", &MainWindow::miBackupAll});
        addEntry(menu, this, {"Export SMS to File", ":/res/export.png", &MainWindow::miExportAll});
        addEntry(menu, this, {"Print SMS", ":/res/print.png", &MainWindow::miPrintAll});
        addEntry(menu, this, {"View Cache Files", "", &MainWindow::miViewCache});
        addEntry(menu, this, {"Disconnect Device", ":/res/unmount.png", &MainWindow::miUnmoutDevice});
        break;
    case ITEMNODE_LOCALDB:
        addEntry(menu, this, {"Import SMS from iTunes Backup to this Local Database", ":/res/import_itunes.png", &MainWindow::miImportToLocalDb});
        addEntry(menu, this, {"Export SMS to iTunes Backup", "", &MainWindow::miExport2iTunesAll});
        // Without a device the entry stays visible but greyed, unlike the entries that don't fit
        // the node type, which are left out.
        addEntry(menu, this, {"Transfer SMS from Database to iPhone", ":/res/db2i.png", &MainWindow::miDb2IAll})->setEnabled(haveDevice);
        addEntry(menu, this, {"Export SMS to File", ":/res/export.png", &MainWindow::miExportAll});
        addEntry(menu, this, {"Print SMS", ":/res/print.png", &MainWindow::miPrintAll});
        addEntry(menu, this, {"Delete this Database", ":/res/delete.png", &MainWindow::miDelAll});
        break;
    case ITEMNODE_CHAT_SESSION:
        // The parent decides what a chat offers. Delete, transfer and the iTunes export appear
        // only under a local database, and backup only under an iOS device, whose messages are not
        // yet in one. Under any other parent the menu stays empty.
        if (node->parent && node->parent->type == ITEMNODE_LOCALDB) {
            addEntry(menu, this, {"Export SMS with this contact to iTunes Backup", "", &MainWindow::miExport2iTunesChat});
            addEntry(menu, this, {"Transfer SMS with this contact to iPhone", ":/res/db2i.png", &MainWindow::miDb2IChat})->setEnabled(haveDevice);
            addEntry(menu, this, {"Export SMS with this contact to File", ":/res/export.png", &MainWindow::miExportChat});
            addEntry(menu, this, {"Print SMS with this contact", ":/res/print.png", &MainWindow::miPrintChat});
            addEntry(menu, this, {"Delete SMS with this contact", ":/res/delete.png", &MainWindow::miDelChat});
        } else if (node->parent && node->parent->type == ITEMNODE_IOS_DEVICE) {
            addEntry(menu, this, {"Backup SMS with this contact to Local Database", ":/res/backup.png", &MainWindow::miBackupChat});
            addEntry(menu, this, {"Export SMS with this contact to File", ":/res/export.png", &MainWindow::miExportChat});
            addEntry(menu, this, {"Print SMS with this contact", ":/res/print.png", &MainWindow::miPrintChat});
        }
        break;
    default:
        break;
    }
    // A node type without entries, or a chat under another parent, leaves the menu empty, and then
    // nothing pops up.
    if (!menu.isEmpty())
        menu.exec(QCursor::pos());
}

// The list does not say where its messages come from, so the tree's current node decides which
// entries fit. The selected rows are not looked at here: the Sel commands read them when they run.
void MainWindow::onSMSContextMenu()
{
    BusyGuard busy(deviceEvents);
    // With a chat current, the list shows that chat's messages, and its database decides the
    // entries just as if the database itself were current.
    const AbsTreeItemModel::_ItemNode* node = databaseOf(AbsTreeItemModel::nodeOf(ui->treeViewDS->currentIndex()));
    if (!node)
        return;
    QMenu menu;
    if (node->type == ITEMNODE_LOCALDB) {
        const bool haveDevice = mainModel->rootDevices->deviceCount(ITEMNODE_IOS_DEVICE) > 0;
        addEntry(menu, this, {"Export Selected SMS to iTunes Backup", "", &MainWindow::miExport2iTunesSel});
        addEntry(menu, this, {"Transfer Selected SMS to iPhone", ":/res/db2i.png", &MainWindow::miDb2ISel})->setEnabled(haveDevice);
        addEntry(menu, this, {"Export Selected SMS to File", ":/res/export.png", &MainWindow::miExportSel});
        addEntry(menu, this, {"Print Selected SMS", ":/res/print.png", &MainWindow::miPrintSel});
        addEntry(menu, this, {"Delete Selected SMS", ":/res/delete.png", &MainWindow::miDelSel});
    } else if (node->type == ITEMNODE_IOS_DEVICE) {
        addEntry(menu, this, {"Backup Selected SMS to Local Database", ":/res/backup.png", &MainWindow::miBackupSel});
        addEntry(menu, this, {"Export Selected SMS to File", ":/res/export.png", &MainWindow::miExportSel});
        addEntry(menu, this, {"Print Selected SMS", ":/res/print.png", &MainWindow::miPrintSel});
    }
    if (!menu.isEmpty())
        menu.exec(QCursor::pos());
}

void MainWindow::miHelp()
{
    // When no valid address can be built, the command does nothing and shows no message;
    // miFeedback() follows the same rule.
    const QUrl link = AppSettings::webServiceUrl(QStringLiteral("/textvault-for-mac/help.html"));
    if (link.isValid())
        g_openLink(link.toString());
}

void MainWindow::miFeedback()
{
    const QUrl link = AppSettings::webServiceUrl(QStringLiteral("/support.html"));
    if (link.isValid())
        g_openLink(link.toString());
}

void MainWindow::miAbout()
{
    BusyGuard busy(deviceEvents);
    AboutUsForm about(this);
    about.exec();
}

void MainWindow::miHome()
{
    g_openLink(QString());
}
