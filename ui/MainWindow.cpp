/*
 * Builds the window, connects its signals and fills the device tree. Models, menus and the status
 * link are in place before the device watcher starts and before the first nodes are added. Local
 * databases only get a node here, while virtual devices have their chats read at once, each with
 * its own error handling. On the way out the HTTP clients are disconnected before anything else is
 * taken down.
 */
#include "MainWindow.h"

#include "ui_MainWindow.h"

#include "IOS6MessageDb.h"
#include "IOSDevice.h"
#include "ItemModelMain.h"
#include "ItemModelSms.h"
#include "Tips.h"
#include "data_path_util.h"
#include "stylesheet.h"

#include <QDir>
#include <QFile>
#include <QHeaderView>
#include <QLabel>
#include <QSharedPointer>
#include <QStatusBar>
#include <QTimer>
#include <QUrl>

#include <exception>

namespace {
// How long the window waits for a phone before it shows the no-phone hint.
constexpr int kNoPhoneHintMs = 10000;

// The sub-folders of a folder, by name; hidden ones are not the program's.
QStringList subFolders(const QDir& dir)
{
    return dir.entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name);
}
}

MainWindow::MainWindow(QWidget* parent)
    : QMainWindow(parent)
    , ui(std::make_unique<Ui_MainWindow>())
    , versionHttp(this)
    , linkHttp(this)
{
    ui->setupUi(this);
    setStyleSheet(getStyleSheet());

    connect(ui->treeViewDS, &MyTreeView::onSelectionChanged, this, &MainWindow::onMainTreeSelected);
    connect(ui->treeViewDS, &MyTreeView::createContextMenu, this, &MainWindow::onMainTreeContextMenu);
    connect(ui->treeViewSMS, &MyTreeView::onSelectionChanged, this, &MainWindow::onSMSItemSelected);
    connect(ui->treeViewSMS, &MyTreeView::createContextMenu, this, &MainWindow::onSMSContextMenu);
    connect(ui->btnSearchHandle, &QToolButton::pressed, this, &MainWindow::searchCotnact);
    connect(ui->txtHandleKeyword, &QLineEdit::returnPressed, this, &MainWindow::searchCotnact);
    connect(ui->btnSearchSMS, &QToolButton::pressed, this, &MainWindow::searchMessages);
    connect(ui->txtSMSKeyword, &QLineEdit::returnPressed, this, &MainWindow::searchMessages);

    // The splitter scales these sizes to its real width, so they act as proportions: the tree
    // starts with a quarter, the messages with the rest.
    ui->splitter->setSizes({250, 750});

    mainModel = new ItemModelMain(this);
    ui->treeViewDS->setModel(mainModel);
    ui->treeViewDS->expandAll();

    smsModel = new ItemModelSms(this);
    ui->treeViewSMS->setSortingEnabled(true);
    QHeaderView* header = ui->treeViewSMS->header();
    header->setSectionsMovable(false);
    header->setSortIndicator(0, Qt::AscendingOrder);
    // Connected after the first indicator is set, so that setting it does not already run the sort
    // slot; from here on a change of the sort column or order does.
    connect(header, &QHeaderView::sortIndicatorChanged, this, &MainWindow::onSMSSortIndicatorChanged);
    ui->treeViewSMS->setModel(smsModel);
    // The header has sections only once the model is set, so the widths must follow setModel. The
    // fourth column gets no width here.
    header->resizeSection(0, 160);
    header->resizeSection(1, 50);
    header->resizeSection(2, 120);

    initMainMenu();

    // Looks the title up in the QObject translation context; a plain tr would search that of
    // MainWindow.
    setWindowTitle(QCoreApplication::translate("QObject", "Larkspindle Textvault for Mac"));

    linkLabel = new QLabel(statusBar());
    linkLabel->setObjectName(QStringLiteral("linkLabel"));
    connect(linkLabel, &QLabel::linkActivated, this, &MainWindow::openStatusLink);
    statusBar()->setStyleSheet(QStringLiteral("QStatusBar::item{border: 0px}"));
    statusBar()->addWidget(linkLabel, 0);
    // The text saved in the data folder fills the label at once, without waiting for the network.
    // If the file cannot be opened, the label stays empty.
    QFile lastAdv(g_dataSaveDir().absoluteFilePath(QStringLiteral("last-adv")));
    if (lastAdv.open(QIODevice::ReadOnly))
        linkLabel->setText(QString::fromUtf8(lastAdv.readAll()));

    // Both signals are connected before start, so a phone that is already plugged in is not
    // missed. A failed start only warns: the window still opens with its local databases and
    // virtual devices.
    connect(&deviceWatcher, &MobiledeviceSubscribe::newDevice, this, &MainWindow::iosDeviceConnected);
    connect(&deviceWatcher, &MobiledeviceSubscribe::kickDevice, this, &MainWindow::iosDeviceDisconnected);
    if (!deviceWatcher.start())
        Tips::warning(tr("Failed to detect iPhone. Please launch iTunes (Finder if MacOS 10.15 or above) first and then "
                         "re-connect your iPhone. Once your iPhone is visible in iTunes (Finder if MacOS 10.15 or above), "
                         "please restart Larkspindle software."));

    QTimer::singleShot(kNoPhoneHintMs, this, &MainWindow::androidUsbTips);

    loadLocalDatabases();
    startUpdateCheck();
    loadVirtualDevices();
}

MainWindow::~MainWindow()
{
    // The clients go after this body, with the window half gone: an answer they still report
    // must not reach it.
    versionHttp.disconnect(this);
    linkHttp.disconnect(this);
    ui.reset();
    // Both models are also children of the window, so its QObject destructor deletes them even
    // when no event loop runs again to serve deleteLater.
    if (mainModel)
        mainModel->deleteLater();
    if (smsModel)
        smsModel->deleteLater();
}

void MainWindow::loadLocalDatabases()
{
    const QDir folder = g_localDbDir();
    for (const QString& name : subFolders(folder)) {
        // Nothing is read yet: a local database is read when its node is first selected.
        QSharedPointer<AbsMessageDb> database(new IOS6MessageDb(QDir(folder.absoluteFilePath(name)), _CountryInfo(), true));
        mainModel->addLocalDb(database, name);
    }
    // Comes after the loop, when the node has its rows, so the databases are visible without a
    // click.
    ui->treeViewDS->expand(mainModel->indexOfItemNode(mainModel->rootLocalDbs));
}

void MainWindow::loadVirtualDevices()
{
    const QDir folder(g_dataSaveDir().absoluteFilePath(QStringLiteral("virtual_ios")));
    for (const QString& name : subFolders(folder)) {
        QSharedPointer<IOSDevice> device(new IOSDevice);
        device->name = name;
        // For a virtual device the udid is the absolute path of its folder. It therefore does not
        // match the udid of a phone that is unplugged, while disconnecting the node by hand still
        // finds it.
        device->udid = folder.absoluteFilePath(name);
        // Read and upgraded like a local database; created empty when the folder holds none.
        QSharedPointer<AbsMessageDb> database(new IOS6MessageDb(QDir(device->udid), _CountryInfo(), true));
        _IOSDeviceItemNode* node = mainModel->addIOSDevice(database, device, true);
        try {
            // Fills the node's msgData, which has to happen before listChats shows the chats; if
            // it throws, listChats is skipped.
            database->chats(node->msgData);
            mainModel->listChats(node);
        } catch (const std::exception& e) {
            // The node stays, without chats: the other devices still load.
            Tips::error(QString::fromUtf8(e.what()));
        }
    }
}

void MainWindow::openStatusLink(const QString& link)
{
    // A link without a scheme, such as "page.html", gives an empty string here and is dropped
    // without a message.
    const QString scheme = QUrl(link).scheme().toLower();
    if (scheme == QLatin1String("http") || scheme == QLatin1String("https"))
        g_openLink(link);
}
