// `window-device [--shot FILE] [--password-stdin] [--timeout S]`: the real main window on the
// environment's data folder and usbmuxd (USBMUXD_SOCKET_ADDRESS), started as main starts the
// program, until the first phone's road has ended. It answers as a patient user would: the
// Trust box with Retry three times and then Abort, a question with No, any other box with OK,
// and a password dialog with the next line of standard input (with --password-stdin; Cancel
// without one). Prints, tab-separated, one line each:
//     box ICON TEXT                      every box, in order
//     device UDID NAME PRODUCTVERSION PRODUCTTYPE country=CC encrypted=0|1
//     chat DISPLAYNAME messages=N        per chat node of the phone, in tree order
//     shown NODENAME rows=N label=TEXT   the list's rows and the count label
//     ms total=N                         from the start until the phone's messages were shown
// With --shot the window is saved as a PNG picture. Exit status: 0 with a node, 1 when the road
// ended without one, 2 on time-out or bad arguments.
#include "UiProbeCommand.h"
#include "UiProbeDeviceRoad.h"
#include "UiProbeWindow.h"

#include "AppStartup.h"
#include "IOSDevice.h"
#include "ItemModelMain.h"
#include "ItemModelSms.h"
#include "MainWindow.h"
#include "MessageBox.h"
#include "MyTreeView.h"
#include "_ChatSessionItemNode.h"
#include "_IOSDeviceItemNode.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QLabel>
#include <QTimer>

#include <cstdio>

namespace {
const char kUsage[] = "usage: larkspindle-uiprobe window-device [--shot FILE] [--password-stdin] [--timeout S]\n";

struct Options {
    QString shot;
    bool passwordStdin = false;
    int timeoutSeconds = 300;
};

bool parse(const QStringList& arguments, Options& options)
{
    for (int i = 0; i < arguments.size(); ++i) {
        const QString& a = arguments.at(i);
        if (a == QLatin1String("--shot") && i + 1 < arguments.size()) {
            options.shot = arguments.at(++i);
        } else if (a == QLatin1String("--password-stdin")) {
            options.passwordStdin = true;
        } else if (a == QLatin1String("--timeout") && i + 1 < arguments.size()) {
            bool ok = false;
            options.timeoutSeconds = arguments.at(++i).toInt(&ok);
            if (!ok || options.timeoutSeconds < 1)
                return false;
        } else {
            return false;
        }
    }
    return true;
}

void report(MainWindow& window, const _IOSDeviceItemNode& node)
{
    const IOSDevice& d = *node.device;
    std::printf("device\t%s\t%s\t%s\t%s\tcountry=%s\tencrypted=%d\n", qPrintable(d.udid), qPrintable(d.name),
        qPrintable(d.productVersion), qPrintable(d.productType), qPrintable(d.countryCode), d.backupPassword.isEmpty() ? 0 : 1);
    for (const AbsTreeItemModel::_ItemNode* child : node.children) {
        const auto* chat = static_cast<const _ChatSessionItemNode*>(child);
        std::printf("chat\t%s\tmessages=%lld\n", qPrintable(chat->name), qint64(chat->chatMerge.messages().size()));
    }
    auto& tree = uiprobe::namedWidget<MyTreeView>(window, "treeViewDS");
    auto& list = uiprobe::namedWidget<MyTreeView>(window, "treeViewSMS");
    const QModelIndex current = tree.currentIndex();
    const QString shownName = current.isValid() ? static_cast<AbsTreeItemModel::_ItemNode*>(current.internalPointer())->name : QString();
    std::printf("shown\t%s\trows=%d\tlabel=%s\n", qPrintable(shownName), list.model()->rowCount(),
        qPrintable(uiprobe::namedWidget<QLabel>(window, "lbSMSCount").text()));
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
    g_setMessageBoxHook([&](QMessageBox::Icon icon, const QString& text, int buttons) {
        std::printf("box\t%s\t%s\n", uiprobe::iconName(icon), qPrintable(text));
        std::fflush(stdout);
        if (buttons & QMessageBox::Retry)
            return trust.answer();
        if (buttons & QMessageBox::No)
            return int(QMessageBox::No);
        if (icon == QMessageBox::Critical || icon == QMessageBox::Warning)
            failureShown = true;
        return int(QMessageBox::Ok);
    });

    AppStartupHooks hooks;
    hooks.runLoop = [&](MainWindow& window) {
        auto& tree = uiprobe::namedWidget<MyTreeView>(window, "treeViewDS");
        auto& list = uiprobe::namedWidget<MyTreeView>(window, "treeViewSMS");
        auto* model = qobject_cast<ItemModelMain*>(tree.model());
        if (!model)
            return 1;
        bool passwordCancelled = false;
        // The road runs in the nested loops of its forms, so the dialogs are answered from a timer.
        QTimer modals;
        QObject::connect(&modals, &QTimer::timeout, [&] {
            QWidget* modal = QApplication::activeModalWidget();
            if (modal && modal->objectName() == QLatin1String("PasscodeDlg") && modal->property("uiprobeAnswered").isNull()) {
                modal->setProperty("uiprobeAnswered", true);
                passwordCancelled = !options.passwordStdin;
                uiprobe::answerPassword(*modal, options.passwordStdin);
            }
        });
        modals.start(20);

        qint64 shownAt = -1;
        int status = 2;
        while (clock.elapsed() < options.timeoutSeconds * 1000LL) {
            QApplication::processEvents(QEventLoop::AllEvents, 20);
            if (uiprobe::phoneShown(*model, tree, list)) {
                shownAt = clock.elapsed();
                status = 0;
                break;
            }
            if ((failureShown || passwordCancelled) && !QApplication::activeModalWidget()) {
                uiprobe::settle(300);
                status = uiprobe::firstPhone(*model) ? 0 : 1;
                break;
            }
        }
        modals.stop();
        if (status == 2) {
            std::fprintf(stderr, "larkspindle-uiprobe: no phone's messages within %d s\n", options.timeoutSeconds);
            return 2;
        }
        uiprobe::settle(300);
        if (const _IOSDeviceItemNode* node = uiprobe::firstPhone(*model))
            report(window, *node);
        if (shownAt >= 0)
            std::printf("ms\ttotal=%lld\n", shownAt);
        std::fflush(stdout);
        if (!options.shot.isEmpty() && !window.grab().save(options.shot, "PNG")) {
            std::fprintf(stderr, "larkspindle-uiprobe: cannot write %s\n", qPrintable(options.shot));
            return 1;
        }
        return status;
    };
    const int status = g_runApplication(hooks);
    g_setMessageBoxHook({});
    return status;
}

const bool registered = registerUiProbeCommand({"window-device", "[--shot FILE] [--password-stdin] [--timeout S]",
    "the window on the environment's data folder and usbmuxd until the first phone's road has ended;\n"
    "      prints box, device, chat, shown and \"ms total=N\" lines; Trust answered Retry 3 times,\n"
    "      questions No, the password from standard input; exit 0 with a node, 1 without, 2 on time-out",
    run});
}
