// The message commands of the window: backup into a local database, export, print and delete,
// each on the selected rows, the current chat or the whole current database.
//
// The messages handed to a job or to the print preview belong to the model of a tree node. A
// device node can go while the job's form or the preview runs its event loop (the phone is
// unplugged), so each command holds that node's model and database until it is done, and after
// the job it touches only local-database nodes, which nothing removes meanwhile.
#include "MainWindow.h"

#include "ui_MainWindow.h"

#include "BackupSMSThread.h"
#include "BusyGuard.h"
#include "DeleteMessagesThread.h"
#include "ExportSMSThread.h"
#include "IOS6MessageDb.h"
#include "ItemModelMain.h"
#include "ItemModelSms.h"
#include "LocalDbSelForm.h"
#include "ProgressForm.h"
#include "SMSPrinter.h"
#include "HeldMessages.h"
#include "Tips.h"
#include "_ChatSessionItemNode.h"
#include "_MsgChat.h"
#include "_MsgMessage.h"
#include "data_path_util.h"
#include "path_contain.h"
#include "textutil.h"

#include <QDateTime>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QHeaderView>
#include <QPersistentModelIndex>

#include <exception>

namespace {
_LocalDBItemNode* localDbNodeOf(AbsTreeItemModel::_ItemNode* node)
{
    _AbsDBItemNode* database = _AbsDBItemNode::databaseNodeOf(node);
    return database && database->type == ITEMNODE_LOCALDB ? static_cast<_LocalDBItemNode*>(database) : nullptr;
}

// Takes deleted messages out of the node's model and frees them.
void forgetMessages(_AbsDBItemNode& node, const QList<_MsgMessage*>& messages)
{
    __MsgData& model = *node.msgData.p();
    for (_MsgMessage* message : messages) {
        if (message->chat)
            message->chat->messages.remove(QString::number(message->rowid));
        model.messages.remove(message->rowid);
        delete message;
    }
}

// The folder of a local database: only ever a direct child of the local-databases folder, so
// no name can make a command write or delete anywhere else. Empty for any other name.
QString localDbFolder(const QString& name)
{
    const QString root = QDir::cleanPath(g_localDbDir().absolutePath());
    const QString folder = g_containedPath(root, name);
    if (folder.isEmpty() || QFileInfo(folder).path() != root)
        return {};
    return folder;
}

struct ExportChoice {
    const char* filter;
    // Appended to a text, doc or CSV name without a suffix; for the per-chat formats, appended
    // to the name without its suffixes to name the folder.
    const char* extension;
    ExportSMSThread::FormatType format;
    bool perChatFolder;
};

const ExportChoice kExportChoices[] = {
    {QT_TRANSLATE_NOOP("MainWindow", "Text Files(*.txt)"), ".txt", ExportSMSThread::FormatTxt, false},
    // A ".doc" export is plain text.
    {QT_TRANSLATE_NOOP("MainWindow", "Doc Files(*.doc)"), ".doc", ExportSMSThread::FormatTxt, false},
    {QT_TRANSLATE_NOOP("MainWindow", "CSV Files(*.csv)"), ".csv", ExportSMSThread::FormatCsv, false},
    {QT_TRANSLATE_NOOP("MainWindow", "PDF Files(*.pdf)"), "-pdf", ExportSMSThread::FormatPdf, true},
    {QT_TRANSLATE_NOOP("MainWindow", "HTML Files(*.html)"), "-html", ExportSMSThread::FormatHtml, true},
};
}

void MainWindow::runFamily(void (MainWindow::*sel)(), void (MainWindow::*chat)(), void (MainWindow::*all)())
{
    if (!ui->treeViewSMS->selectionModel()->selectedRows(0).isEmpty()) {
        (this->*sel)();
        return;
    }
    const AbsTreeItemModel::_ItemNode* node = AbsTreeItemModel::nodeOf(ui->treeViewDS->currentIndex());
    if (!node)
        return;
    if (node->type == ITEMNODE_CHAT_SESSION)
        (this->*chat)();
    else
        (this->*all)();
}

void MainWindow::miBackup()
{
    BusyGuard busy(deviceEvents);
    runFamily(&MainWindow::miBackupSel, &MainWindow::miBackupChat, &MainWindow::miBackupAll);
}

void MainWindow::miBackupSel()
{
    BusyGuard busy(deviceEvents);
    backupMessages(selectedMessages());
}

void MainWindow::miBackupChat()
{
    BusyGuard busy(deviceEvents);
    backupMessages(QList<_MsgMessage*>(smsModel->messages));
}

void MainWindow::miBackupAll()
{
    BusyGuard busy(deviceEvents);
    const QList<_MsgMessage*> messages = curAllMessages();
    if (!messages.isEmpty())
        backupMessages(messages);
}

void MainWindow::miExport()
{
    BusyGuard busy(deviceEvents);
    runFamily(&MainWindow::miExportSel, &MainWindow::miExportChat, &MainWindow::miExportAll);
}

void MainWindow::miExportSel()
{
    BusyGuard busy(deviceEvents);
    exportSMS(selectedMessages());
}

void MainWindow::miExportChat()
{
    BusyGuard busy(deviceEvents);
    exportSMS(QList<_MsgMessage*>(smsModel->messages));
}

void MainWindow::miExportAll()
{
    BusyGuard busy(deviceEvents);
    const QList<_MsgMessage*> messages = curAllMessages();
    if (!messages.isEmpty())
        exportSMS(messages);
}

void MainWindow::miPrint()
{
    BusyGuard busy(deviceEvents);
    runFamily(&MainWindow::miPrintSel, &MainWindow::miPrintChat, &MainWindow::miPrintAll);
}

void MainWindow::miPrintSel()
{
    BusyGuard busy(deviceEvents);
    printSMS(selectedMessages());
}

void MainWindow::miPrintChat()
{
    BusyGuard busy(deviceEvents);
    printSMS(QList<_MsgMessage*>(smsModel->messages));
}

void MainWindow::miPrintAll()
{
    BusyGuard busy(deviceEvents);
    const QList<_MsgMessage*> messages = curAllMessages();
    if (!messages.isEmpty())
        printSMS(messages);
}

void MainWindow::backupMessages(const QList<_MsgMessage*>& messages)
{
    AbsTreeItemModel::_ItemNode* node = AbsTreeItemModel::nodeOf(ui->treeViewDS->currentIndex());
    if (node && node->type == ITEMNODE_CHAT_SESSION)
        node = node->parent;
    if (!node
        || (node->type != ITEMNODE_IOS_DEVICE && node->type != ITEMNODE_ANDROID_DEVICE && node->type != ITEMNODE_LOCALDB))
        return;
    backupMessages(node->name + QStringLiteral("_Backup"), messages);
}

void MainWindow::backupMessages(const QString& defaultName, const QList<_MsgMessage*>& messages)
{
    const HeldMessages held = HeldMessages::of(AbsTreeItemModel::nodeOf(ui->treeViewDS->currentIndex()));

    QStringList names;
    for (const AbsTreeItemModel::_ItemNode* node : mainModel->rootLocalDbs->children)
        names << node->name;
    LocalDbSelForm chooser(names, defaultName, this);
    const QString name = chooser.execGetDbName();
    if (name.isEmpty())
        return;

    // Folder names are case-sensitive here, so "Foo" and "foo" can both exist: the exact name
    // wins, and only without one does a name in other letter case merge into that database.
    const auto named = [this, &name](Qt::CaseSensitivity sensitivity) -> _LocalDBItemNode* {
        for (AbsTreeItemModel::_ItemNode* node : mainModel->rootLocalDbs->children) {
            if (node->name.compare(name, sensitivity) == 0)
                return static_cast<_LocalDBItemNode*>(node);
        }
        return nullptr;
    };
    _LocalDBItemNode* target = named(Qt::CaseSensitive);
    if (!target)
        target = named(Qt::CaseInsensitive);
    if (!target) {
        // The chooser refuses every name that is no plain folder name; nothing else reaches here.
        const QString folder = localDbFolder(name);
        if (folder.isEmpty())
            return;
        QSharedPointer<AbsMessageDb> database(new IOS6MessageDb(QDir(folder), _CountryInfo(), true));
        target = mainModel->addLocalDb(database, name);
    }
    auto* database = dynamic_cast<IOS6MessageDb*>(target->messageDb.data());
    if (!database)
        return;
    // The job writes through a connection of its own, the only one on the file meanwhile.
    database->close();

    ProgressForm form(QString(), this);
    BackupSMSThread job(messages, database->baseDir, _CountryInfo(), form, this);
    if (!form.runJob(job))
        return;

    mainModel->clearChilds(target);
    try {
        target->messageDb->messages(target->msgData, 0);
        mainModel->listChats(target);
    } catch (const std::exception& e) {
        Tips::error(QString::fromUtf8(e.what()));
    }
    iniShowDSNode(target);
}

void MainWindow::exportSMS(const QList<_MsgMessage*>& messages)
{
    const HeldMessages held = HeldMessages::of(AbsTreeItemModel::nodeOf(ui->treeViewDS->currentIndex()));

    QStringList filters;
    for (const ExportChoice& choice : kExportChoices)
        filters << tr(choice.filter);
    const QString proposed = QDir::home().filePath(
        QStringLiteral("sms(%1)").arg(QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-hhmmss"))));
    QString filter;
    const QString chosen = QFileDialog::getSaveFileName(
        this, tr("IDS_SEL_EXPORT_MESSAGES_PATH"), proposed, filters.join(QStringLiteral(";;")), &filter);
    if (chosen.isEmpty())
        return;
    const qsizetype row = filters.indexOf(filter);
    if (row < 0) {
        Tips::error(tr("unknown export format."));
        return;
    }
    const ExportChoice& choice = kExportChoices[row];

    const QFileInfo info(chosen);
    QString path = chosen;
    if (choice.perChatFolder) {
        if (!info.suffix().isEmpty())
            path = info.dir().filePath(info.baseName());
        path += QLatin1String(choice.extension);
    } else if (info.suffix().isEmpty()) {
        path += QLatin1String(choice.extension);
        // The file dialog confirmed only the name as typed, not the one with its extension.
        if (QFileInfo::exists(path)
            && !Tips::question(tr("%1 already exists.<br/>Do you want to replace it?").arg(g_htmlEncode(QFileInfo(path).fileName()))))
            return;
    }

    const QHeaderView* header = ui->treeViewSMS->header();
    const bool ascending = header->isSortIndicatorShown() && header->sortIndicatorOrder() == Qt::AscendingOrder;
    ProgressForm form(QString(), this);
    ExportSMSThread job(messages, path, choice.format, ascending, form, this);
    // The job reports its success and its errors itself.
    form.runJob(job);
}

void MainWindow::printSMS(const QList<_MsgMessage*>& messages)
{
    const HeldMessages held = HeldMessages::of(AbsTreeItemModel::nodeOf(ui->treeViewDS->currentIndex()));
    SMSPrinter printer(this);
    printer.printSMS(messages);
}

void MainWindow::miDel()
{
    BusyGuard busy(deviceEvents);
    runFamily(&MainWindow::miDelSel, &MainWindow::miDelChat, &MainWindow::miDelAll);
}

void MainWindow::miDelSel()
{
    BusyGuard busy(deviceEvents);
    const QPersistentModelIndex current(ui->treeViewDS->currentIndex());
    _LocalDBItemNode* node = localDbNodeOf(AbsTreeItemModel::nodeOf(current));
    if (!node)
        return;
    auto* database = dynamic_cast<IOS6MessageDb*>(node->messageDb.data());
    if (!database || !Tips::question(tr("IDS_CONFIRM_DEL_SEL_MESSAGES")))
        return;
    const HeldMessages held = HeldMessages::of(node);
    const QList<_MsgMessage*> messages = selectedMessages();
    ProgressForm form(QString(), this);
    DeleteMessagesThread job(*database, messages, form, this);
    if (!form.runJob(job))
        return;

    // The list and the conversation view point at the messages until they show others.
    resetMessagesShow();
    forgetMessages(*node, messages);
    ui->treeViewDS->setCurrentIndex(QModelIndex());
    ui->treeViewDS->setCurrentIndex(current);
}

void MainWindow::miDelChat()
{
    BusyGuard busy(deviceEvents);
    AbsTreeItemModel::_ItemNode* current = AbsTreeItemModel::nodeOf(ui->treeViewDS->currentIndex());
    if (!current || current->type != ITEMNODE_CHAT_SESSION)
        return;
    _LocalDBItemNode* node = localDbNodeOf(current);
    if (!node)
        return;
    auto* database = dynamic_cast<IOS6MessageDb*>(node->messageDb.data());
    if (!database || !Tips::question(tr("IDS_CONFIRM_DEL_THIS_CHAT")))
        return;
    const HeldMessages held = HeldMessages::of(node);
    const QList<_MsgMessage*> messages = smsModel->messages;
    ProgressForm form(QString(), this);
    DeleteMessagesThread job(*database, messages, form, this);
    if (!form.runJob(job))
        return;

    resetMessagesShow();
    ui->treeViewDS->setCurrentIndex(QModelIndex());
    forgetMessages(*node, messages);
    auto* chat = static_cast<_ChatSessionItemNode*>(current);
    __MsgData& model = *node->msgData.p();
    for (_MsgChat* gone : chat->chatMerge.chats) {
        model.chats.remove(gone->rowid);
        delete gone;
    }
    mainModel->removeNode(chat);
}

void MainWindow::miDelAll()
{
    BusyGuard busy(deviceEvents);
    AbsTreeItemModel::_ItemNode* current = AbsTreeItemModel::nodeOf(ui->treeViewDS->currentIndex());
    if (!current || current->type != ITEMNODE_LOCALDB)
        return;
    auto* node = static_cast<_LocalDBItemNode*>(current);
    const QString name = node->name;
    const QString folder = localDbFolder(name);
    if (folder.isEmpty() || !Tips::question(tr("IDS_CONFIRM_DEL_THIS_LOCALDB")))
        return;

    resetMessagesShow();
    ui->treeViewDS->setCurrentIndex(QModelIndex());
    node->messageDb->close();
    g_delDirCascade(folder);
    mainModel->removeNode(node);
    Tips::info(tr("IDS_DEL_LOCALDB_SUC").arg(g_htmlEncode(name)));
}
