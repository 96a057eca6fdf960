#include "AppStartup.h"

#include "LocalDbUpdateThread.h"
#include "MainWindow.h"
#include "ProgressForm.h"
#include "Tips.h"
#include "catalogue.h"
#include "data_path_util.h"
#include "logsaver.h"
#include "platform.h"
#include "settings.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QMetaObject>
#include <QTranslator>

namespace {
// Old local databases are single files lying directly in "local_databases"; the current ones
// are folders. Hidden files are no database of ours (".DS_Store" and the like).
bool hasOldLocalDatabases()
{
    return !g_localDbDir().entryList(QDir::Files | QDir::NoDotAndDotDot).isEmpty();
}

// True when old databases were converted: the user has then been asked to restart. A junk file
// that converts to nothing, or a failed conversion (its error has been shown), lets the
// program start normally, so a stray file never ends it at every start.
bool convertedOldLocalDatabases()
{
    ProgressForm form{QString()};
    form.setCancelable(false);
    LocalDbUpdateThread job(form);
    job.start();
    const int result = form.exec();
    job.wait();
    return result == QDialog::Accepted && !form.cancelled && job.convertedFiles() > 0;
}

QString storageWarning()
{
    QString text = QCoreApplication::translate("QObject", "Please allow Larkspindle to access storage on Mac. ");
    const QUrl howTo = AppSettings::webServiceUrl(QStringLiteral("/tutorial/access-iphone-backups-on-mac-os-mojave.html"));
    // Without a web host there is nowhere to link to.
    if (howTo.isValid())
        text += QStringLiteral("<a href=\"%1\">How to?</a>").arg(howTo.toString(QUrl::FullyEncoded).toHtmlEscaped());
    else
        text += QStringLiteral("How to?");
    return text;
}
}

int g_runApplication(const AppStartupHooks& hooks)
{
    const std::unique_ptr<QTranslator> catalogue = g_installCatalogue();
    const bool displayKeptAwake = g_platformPreventDisplaySleep();
    logsaver_install_msghandler(g_dataSaveDir().absoluteFilePath(QStringLiteral("qlogs")), 10);

    const auto runLoop = [&](MainWindow& window) { return hooks.runLoop ? hooks.runLoop(window) : QApplication::exec(); };
    int result = 0;
    {
        MainWindow window;
        window.show();
        if (hasOldLocalDatabases() && convertedOldLocalDatabases()) {
            // The window closes as soon as the loop runs, which ends the loop.
            QMetaObject::invokeMethod(&window, &QWidget::close, Qt::QueuedConnection);
            result = runLoop(window);
        } else {
            const QString base = g_defaultSaveDirPath();
            const bool writable = hooks.isWritable ? hooks.isWritable(base) : QFileInfo(base).isWritable();
            if (!writable)
                Tips::warning(storageWarning());
            result = runLoop(window);
        }
    }
    if (displayKeptAwake)
        g_platformAllowDisplaySleep();
    return result;
}
