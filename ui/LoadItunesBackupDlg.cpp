/*
 * Lists the backups of the standard folders once, while the dialog is being built, and takes
 * further folders from the user afterwards. Both ways end in listBackup, which reads the
 * manifest's info before the model gets a node for it, so a backup that cannot be read never
 * reaches the list. The view's indexes carry those nodes, and Load copies the shared manifest of
 * the current one into the result before it accepts.
 */
#include "LoadItunesBackupDlg.h"

#include "BackupManifest.h"
#include "ItemModelLoadBk.h"
#include "Tips.h"
#include "backup2tool_texts.h"
#include "stylesheet.h"
#include "textutil.h"
#include "ui_LoadItunesBackupDlg.h"

#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QHeaderView>
#include <QResizeEvent>

#include <exception>

namespace {
// Backups made before iOS 10 keep their file list in Manifest.mbdb, later ones in Manifest.db.
// Either will do, but a folder without Manifest.plist is passed over.
bool isBackupFolder(const QDir& folder)
{
    return (folder.exists(QStringLiteral("Manifest.mbdb")) || folder.exists(QStringLiteral("Manifest.db")))
        && folder.exists(QStringLiteral("Manifest.plist"));
}

// From macOS 10.14 the system hides the backup folder from programs without Full Disk Access, so
// an empty list can mean a missing permission and not only that there are no backups.
QString noBackupsWarning()
{
    return QStringLiteral("Can't find any backups. If you are using MacOS 10.14 or above,  please click ")
        + g_webServiceLink(QStringLiteral("/tutorial/access-iphone-backups-on-mac-os-mojave.html"), QStringLiteral("HERE"))
        + QLatin1Char('.');
}
}

LoadItunesBackupDlg::LoadItunesBackupDlg(QWidget* parent)
    : QDialog(parent)
    , ui(std::make_unique<Ui_LoadItunesBackupDlg>())
    , movable(this)
    , model(new ItemModelLoadBk(this))
{
    ui->setupUi(this);
    setWindowFlags(Qt::Dialog | Qt::FramelessWindowHint);
    setStyleSheet(getStyleSheet());
    connect(ui->lbAddOther, &QLabel::linkActivated, this, &LoadItunesBackupDlg::btnAddOtherClicked);
    connect(ui->btnLoad, &QPushButton::pressed, this, &LoadItunesBackupDlg::btnLoadClicked);
    connect(ui->listBackups, &QTreeView::doubleClicked, this, &LoadItunesBackupDlg::btnLoadClicked);
    connect(ui->btnCancel, &QPushButton::pressed, this, &LoadItunesBackupDlg::reject);
    ui->listBackups->setModel(model);

    for (const QDir& root : BackupManifest::iTunesBackupDirs()) {
        // Oldest folder first, so of two backups with the same date the newer folder comes second.
        const QFileInfoList folders
            = root.entryInfoList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Time | QDir::Reversed);
        for (const QFileInfo& folder : folders) {
            // Unrelated folders are skipped silently here; only a folder that looks like a backup
            // can lead to the error box of listBackup.
            if (!isBackupFolder(QDir(folder.absoluteFilePath())))
                continue;
            listBackup(QSharedPointer<BackupManifest>::create(folder.absoluteFilePath()), folder.absoluteFilePath(), false);
        }
    }
    // No row starts out as current, so pressing Load without a choice warns instead of taking the
    // first backup.
    ui->listBackups->setCurrentIndex(QModelIndex());
    if (model->rowCount() == 0)
        Tips::warning(noBackupsWarning());
}

LoadItunesBackupDlg::~LoadItunesBackupDlg() = default;

void LoadItunesBackupDlg::listBackup(const QSharedPointer<BackupManifest>& manifest, const QString& shownPath, bool makeCurrent)
{
    try {
        manifest->readManifestInfo();
    } catch (const std::exception& e) {
        qWarning("%s", e.what());
        // The path is outside text; the reason is the program's own rich text.
        Tips::error(QStringLiteral("load %1 error. %2").arg(g_htmlEncode(shownPath), QString::fromUtf8(e.what())));
        return;
    }
    // The model picks the row itself, so the new entry is found again through its node and not by
    // a position.
    const ItemModelLoadBk::_BKItemNode* node = model->addBackup(manifest);
    if (makeCurrent)
        ui->listBackups->setCurrentIndex(model->indexOfItemNode(node));
}

void LoadItunesBackupDlg::resizeEvent(QResizeEvent* event)
{
    QDialog::resizeEvent(event);
    // Keeps 80 pixels back before sharing out the rest: a width of 480 leaves 400, split into 160,
    // 100 and 140.
    const double x = event->size().width() - 80;
    QHeaderView* header = ui->listBackups->header();
    header->resizeSection(0, int(0.4 * x));
    header->resizeSection(1, int(0.25 * x));
    header->resizeSection(2, int(0.35 * x));
}

void LoadItunesBackupDlg::btnAddOtherClicked(const QString&)
{
    const QString path
        = QFileDialog::getExistingDirectory(nullptr, QString(), QDir::homePath(), QFileDialog::ShowDirsOnly);
    if (path.isEmpty())
        return;
    const auto manifest = QSharedPointer<BackupManifest>::create(path);
    // Compared before the manifest is read, so a folder already listed costs no second read. A
    // folder that failed earlier has no node and can be tried again.
    for (const ItemModelLoadBk::_BKItemNode* node : model->backups()) {
        if (node->manifest->dirPathMd5() == manifest->dirPathMd5()) {
            Tips::warning(tr("IDS_LOAD_BK_EXISTS"));
            return;
        }
    }
    listBackup(manifest, path, true);
}

void LoadItunesBackupDlg::btnLoadClicked()
{
    const QModelIndex current = ui->listBackups->currentIndex();
    if (!current.isValid() || !current.internalPointer()) {
        Tips::warning(tr("IDS_PLEASE_SELECT_ONE_ITUNES_BACKUP"));
        return;
    }
    // The cast relies on the model storing a _BKItemNode in its indexes; the void pointer itself
    // carries no type to check.
    selected = static_cast<const ItemModelLoadBk::_BKItemNode*>(current.internalPointer())->manifest;
    accept();
}
