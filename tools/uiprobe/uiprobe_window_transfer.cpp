// `window-transfer --local NAME [--chat ROWID] (--to-phone | --export BACKUP_DIR)
// [--password-stdin] [--shot-chooser FILE] [--timeout S]`: the real main window on the
// environment's data folder and usbmuxd, as window-device starts it, running the transfer of a
// local database's messages (all of them, or one chat's) to the first phone, or their export
// into the backup BACKUP_DIR on the computer (picked in the chooser, added through its link when
// it is not listed). It answers as window-device does, except that questions get Yes. Prints,
// tab-separated, one line each:
//     box ICON TEXT                                every box, in order
//     chooser TEXT DATE PATH preselected=0|1       every entry of the backup chooser
//     job STATUS accepted|rejected|cancelled       every job form, as it closes
//     result restored=N target=UDID|PATH manifest-sys-sha1=HEX|- ms=N
//     after messages=N chats=C                     the target backup's sms.db, read back
// ms runs from the command to its success box. With --shot-chooser the chooser is saved as a PNG
// picture when it shows. Exit status: 0 after the success box, 1 otherwise, 2 on time-out or
// bad arguments.
#include "UiProbeCommand.h"
#include "UiProbeDeviceRoad.h"
#include "UiProbeWindow.h"

#include "AppStartup.h"
#include "BackupManifest.h"
#include "IOSDevice.h"
#include "ItemModelMain.h"
#include "MainWindow.h"
#include "MessageBox.h"
#include "MessageDbReader.h"
#include "MsgData.h"
#include "MyTreeView.h"
#include "ProgressForm.h"
#include "_ChatSessionItemNode.h"
#include "_IOSDeviceItemNode.h"
#include "iosbackup_temp.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCryptographicHash>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTimer>
#include <QTreeView>

#include <cstdio>
#include <exception>

namespace {
const char kUsage[] = "usage: larkspindle-uiprobe window-transfer --local NAME [--chat ROWID] "
                      "(--to-phone | --export BACKUP_DIR) [--password-stdin] [--shot-chooser FILE] [--timeout S]\n";

struct Options {
    QString local;
    qint64 chat = 0;
    bool toPhone = false;
    QString exportDir;
    bool passwordStdin = false;
    QString shotChooser;
    int timeoutSeconds = 300;
};

bool parse(const QStringList& arguments, Options& options)
{
    for (int i = 0; i < arguments.size(); ++i) {
        const QString& a = arguments.at(i);
        const bool hasValue = i + 1 < arguments.size();
        bool ok = true;
        if (a == QLatin1String("--local") && hasValue) {
            options.local = arguments.at(++i);
        } else if (a == QLatin1String("--chat") && hasValue) {
            options.chat = arguments.at(++i).toLongLong(&ok);
            ok = ok && options.chat > 0;
        } else if (a == QLatin1String("--to-phone")) {
            options.toPhone = true;
        } else if (a == QLatin1String("--export") && hasValue) {
            options.exportDir = QDir::cleanPath(QDir(arguments.at(++i)).absolutePath());
        } else if (a == QLatin1String("--password-stdin")) {
            options.passwordStdin = true;
        } else if (a == QLatin1String("--shot-chooser") && hasValue) {
            options.shotChooser = arguments.at(++i);
        } else if (a == QLatin1String("--timeout") && hasValue) {
            options.timeoutSeconds = arguments.at(++i).toInt(&ok);
            ok = ok && options.timeoutSeconds > 0;
        } else {
            return false;
        }
        if (!ok)
            return false;
    }
    return !options.local.isEmpty() && options.toPhone != !options.exportDir.isEmpty();
}

QString oneLine(QString text)
{
    return text.replace(QLatin1Char('\t'), QLatin1Char(' ')).replace(QLatin1Char('\n'), QLatin1Char(' '));
}

// Prints a job form's line as it closes. Installed on the application: a short job's form can
// close before any timer sees it.
class JobLines : public QObject {
public:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() != QEvent::Hide)
            return false;
        if (auto* form = qobject_cast<ProgressForm*>(watched)) {
            auto* status = form->findChild<QLabel*>(QStringLiteral("lbStatus"));
            const char* end = form->result() != QDialog::Accepted ? "rejected" : form->cancelled ? "cancelled" : "accepted";
            std::printf("job\t%s\t%s\n", qPrintable(oneLine(status ? status->text() : QString())), end);
            std::fflush(stdout);
        }
        return false;
    }
};

// Lists the chooser's entries and loads the export's backup, adding it first when it is missing.
class ChooserAnswers {
public:
    explicit ChooserAnswers(const Options& options) : options(options) { }

    void answer(QWidget& chooser)
    {
        auto* view = chooser.findChild<QTreeView*>(QStringLiteral("listBackups"));
        auto* load = chooser.findChild<QAbstractButton*>(QStringLiteral("btnLoad"));
        if (!view || !load)
            return;
        if (!listed) {
            listed = true;
            if (!options.shotChooser.isEmpty() && !chooser.grab().save(options.shotChooser, "PNG"))
                std::fprintf(stderr, "larkspindle-uiprobe: cannot write %s\n", qPrintable(options.shotChooser));
            const QAbstractItemModel& model = *view->model();
            for (int row = 0; row < model.rowCount(); ++row) {
                QStringList columns;
                for (int column = 0; column < model.columnCount(); ++column)
                    columns << oneLine(model.index(row, column).data().toString());
                std::printf("chooser\t%s\tpreselected=%d\n", qPrintable(columns.join(QLatin1Char('\t'))),
                    view->currentIndex().isValid() && view->currentIndex().row() == row ? 1 : 0);
            }
            std::fflush(stdout);
            const int found = rowOf(*view);
            if (found >= 0) {
                view->setCurrentIndex(view->model()->index(found, 0));
                load->click();
            } else {
                QMetaObject::invokeMethod(&chooser, "btnAddOtherClicked", Qt::QueuedConnection, Q_ARG(QString, QString()));
            }
        } else if (!loaded) {
            // Back from the folder dialog: the added backup is current, or Load warns and the
            // chooser is closed.
            loaded = true;
            load->click();
            if (chooser.isVisible())
                static_cast<QDialog&>(chooser).reject();
        }
    }

    // Opens the folder itself and accepts with nothing selected in it, which gives that folder:
    // selecting it inside its parent would depend on the dialog's list, which loads in the
    // background.
    void answerFolder(QFileDialog& dialog) const
    {
        dialog.setDirectory(options.exportDir);
        if (auto* name = dialog.findChild<QLineEdit*>(QStringLiteral("fileNameEdit")))
            name->clear();
        static_cast<QDialog&>(dialog).accept();
    }

private:
    int rowOf(const QTreeView& view) const
    {
        const QAbstractItemModel& model = *view.model();
        for (int row = 0; row < model.rowCount(); ++row) {
            for (int column = 0; column < model.columnCount(); ++column) {
                if (QDir::cleanPath(model.index(row, column).data().toString()) == options.exportDir)
                    return row;
            }
        }
        return -1;
    }

    const Options& options;
    bool listed = false;
    bool loaded = false;
};

AbsTreeItemModel::_ItemNode* localDbNode(ItemModelMain& model, const QString& name)
{
    for (AbsTreeItemModel::_ItemNode* node : model.rootLocalDbs->children) {
        if (node->name == name)
            return node;
    }
    return nullptr;
}

AbsTreeItemModel::_ItemNode* chatNode(AbsTreeItemModel::_ItemNode& database, qint64 rowid)
{
    for (AbsTreeItemModel::_ItemNode* child : database.children) {
        for (const _MsgChat* chat : static_cast<_ChatSessionItemNode*>(child)->chatMerge.chats) {
            if (chat->rowid == rowid)
                return child;
        }
    }
    return nullptr;
}

QString sha1Of(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QStringLiteral("-");
    QCryptographicHash hash(QCryptographicHash::Sha1);
    hash.addData(&file);
    return QString::fromLatin1(hash.result().toHex());
}

// The backup's sms.db as the program reads it: copied out (decrypted with the password) into a
// scratch folder and read there.
void reportAfter(const QString& backup, const QString& password)
{
    try {
        BackupManifest manifest(backup);
        manifest.readManifestInfo();
        if (manifest.info.isEncrypted && !manifest.setPasscodeNoUIThrow(password))
            throw std::runtime_error("the backup's password is not known");
        manifest.parseInfo();
        if (!manifest.smsDb)
            throw std::runtime_error("the backup holds no sms.db");
        QTemporaryDir scratch;
        const QDir folder(scratch.path());
        manifest.copyFile(manifest.smsDb, g_messageDbPath(folder), nullptr, nullptr);
        const auto reader = g_messageDbReader(folder, _CountryInfo(), false);
        MsgData model;
        reader->messages(model, 0);
        std::printf("after\tmessages=%lld\tchats=%lld\n", qint64(model.messages().size()), qint64(model.chats().size()));
    } catch (const std::exception& e) {
        std::fprintf(stderr, "larkspindle-uiprobe: cannot read %s back: %s\n", qPrintable(backup), e.what());
    }
}

int run(const QStringList& arguments)
{
    Options options;
    if (!parse(arguments, options)) {
        std::fprintf(stderr, "%s", kUsage);
        return 2;
    }
    QElapsedTimer clock;
    clock.start();
    uiprobe::TrustAnswers trust;
    bool failureShown = false;
    qint64 startedAt = -1;
    qint64 succeededAt = -1;
    int restored = -1;
    g_setMessageBoxHook([&](QMessageBox::Icon icon, const QString& text, int buttons) {
        std::printf("box\t%s\t%s\n", uiprobe::iconName(icon), qPrintable(oneLine(text)));
        std::fflush(stdout);
        if (buttons & QMessageBox::Retry)
            return trust.answer();
        if (buttons & QMessageBox::Yes)
            return int(QMessageBox::Yes);
        static const QRegularExpression success(QStringLiteral("^Successfully recovered (\\d+) SMS"));
        const QRegularExpressionMatch match = success.match(text);
        if (startedAt >= 0 && icon == QMessageBox::Information && match.hasMatch()) {
            succeededAt = clock.elapsed();
            restored = match.captured(1).toInt();
        } else if (icon == QMessageBox::Critical || icon == QMessageBox::Warning) {
            failureShown = true;
        }
        return int(QMessageBox::Ok);
    });

    AppStartupHooks hooks;
    hooks.runLoop = [&](MainWindow& window) {
        QApplication::setAttribute(Qt::AA_DontUseNativeDialogs);
        auto& tree = uiprobe::namedWidget<MyTreeView>(window, "treeViewDS");
        auto& list = uiprobe::namedWidget<MyTreeView>(window, "treeViewSMS");
        auto* model = qobject_cast<ItemModelMain*>(tree.model());
        if (!model)
            return 1;
        QString typedPassword;
        bool passwordCancelled = false;
        JobLines jobLines;
        QApplication::instance()->installEventFilter(&jobLines);
        ChooserAnswers chooser(options);
        // The commands run in the nested loops of their dialogs, so these are answered from a timer.
        QTimer modals;
        QObject::connect(&modals, &QTimer::timeout, [&] {
            QWidget* modal = QApplication::activeModalWidget();
            if (!modal)
                return;
            if (auto* folder = qobject_cast<QFileDialog*>(modal)) {
                chooser.answerFolder(*folder);
            } else if (modal->objectName() == QLatin1String("LoadItunesBackupDlg")) {
                chooser.answer(*modal);
            } else if (modal->objectName() == QLatin1String("DataSourceSelForm")
                && modal->property("uiprobeAnswered").isNull()) {
                // The first phone is preselected.
                modal->setProperty("uiprobeAnswered", true);
                if (auto* ok = modal->findChild<QAbstractButton*>(QStringLiteral("btnOK")))
                    ok->click();
            } else if (modal->objectName() == QLatin1String("PasscodeDlg") && modal->property("uiprobeAnswered").isNull()) {
                modal->setProperty("uiprobeAnswered", true);
                passwordCancelled = !options.passwordStdin;
                // The check of the password runs behind a job form of its own: answered after this
                // slot has returned, so that the timer still sees that form.
                QTimer::singleShot(0, modal, [&, modal] {
                    uiprobe::answerPassword(*modal, options.passwordStdin);
                    if (auto* field = modal->findChild<QLineEdit*>(QStringLiteral("txtPasscode")))
                        typedPassword = field->text();
                });
            }
        });
        modals.start(20);
        // A dialog that nobody answers would hold the command's loop for ever.
        QTimer watchdog;
        watchdog.setSingleShot(true);
        QObject::connect(&watchdog, &QTimer::timeout, [&] {
            std::fprintf(stderr, "larkspindle-uiprobe: not done within %d s\n", options.timeoutSeconds);
            std::fflush(stdout);
            std::_Exit(2);
        });
        watchdog.start(options.timeoutSeconds * 1000);

        if (options.toPhone) {
            // The phone's road ends with its messages shown, or with its failure.
            for (;;) {
                QApplication::processEvents(QEventLoop::AllEvents, 20);
                if (uiprobe::phoneShown(*model, tree, list))
                    break;
                if ((failureShown || passwordCancelled) && !QApplication::activeModalWidget())
                    return 1;
            }
        }
        uiprobe::settle(300);
        AbsTreeItemModel::_ItemNode* database = localDbNode(*model, options.local);
        if (!database) {
            std::fprintf(stderr, "larkspindle-uiprobe: no local database %s\n", qPrintable(options.local));
            return 1;
        }
        // The database's chats are listed on its first visit.
        tree.setCurrentIndex(model->indexOfItemNode(database));
        uiprobe::settle(100);
        if (options.chat != 0) {
            AbsTreeItemModel::_ItemNode* chat = chatNode(*database, options.chat);
            if (!chat) {
                std::fprintf(stderr, "larkspindle-uiprobe: no chat %lld in %s\n", options.chat, qPrintable(options.local));
                return 1;
            }
            tree.setCurrentIndex(model->indexOfItemNode(chat));
            uiprobe::settle(100);
        }
        const _IOSDeviceItemNode* phone = uiprobe::firstPhone(*model);
        const QSharedPointer<IOSDevice> device = phone ? phone->device : QSharedPointer<IOSDevice>();
        startedAt = clock.elapsed();
        if (options.toPhone)
            window.miDb2I();
        else
            window.miExport2iTunes();
        uiprobe::settle(100);
        modals.stop();
        watchdog.stop();
        if (succeededAt < 0)
            return 1;

        QString target = options.exportDir;
        QString manifestSha1 = QStringLiteral("-");
        QString password = typedPassword;
        if (options.toPhone) {
            target = device ? device->udid : QString();
            const QString backup = iosbackup_temp_dir(QStringLiteral("sys")).absoluteFilePath(target);
            manifestSha1 = sha1Of(QDir(backup).absoluteFilePath(QStringLiteral("Manifest-sys.db")));
            if (device)
                password = device->backupPassword;
            std::printf("result\trestored=%d\ttarget=%s\tmanifest-sys-sha1=%s\tms=%lld\n", restored, qPrintable(target),
                qPrintable(manifestSha1), succeededAt - startedAt);
            reportAfter(backup, password);
        } else {
            std::printf("result\trestored=%d\ttarget=%s\tmanifest-sys-sha1=-\tms=%lld\n", restored, qPrintable(target),
                succeededAt - startedAt);
            reportAfter(target, password);
        }
        std::fflush(stdout);
        return 0;
    };
    const int status = g_runApplication(hooks);
    g_setMessageBoxHook({});
    return status;
}

const bool registered = registerUiProbeCommand({"window-transfer",
    "--local NAME [--chat ROWID] (--to-phone | --export BACKUP_DIR) [--password-stdin] [--shot-chooser FILE] [--timeout S]",
    "the window of window-device transferring a local database's messages (or one chat's) to the first\n"
    "      phone, or exporting them into BACKUP_DIR; prints box, chooser, job, result and after lines;\n"
    "      questions Yes; exit 0 after the success box, 1 otherwise, 2 on time-out",
    run});
}
