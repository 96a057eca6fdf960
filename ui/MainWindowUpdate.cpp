// The main window's update check and status-bar link: the two requests sent at start-up (at
// most about once a day), the answers to them, the download that ends the program, and the
// Tools menu's check page.
#include "MainWindow.h"

#include "ProgressForm.h"
#include "UpdateCheck.h"
#include "WinMovable.h"
#include "data_path_util.h"
#include "platform.h"
#include "settings.h"
#include "stylesheet.h"

#include <QApplication>
#include <QDateTime>
#include <QFile>
#include <QLabel>
#include <QMessageBox>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPushButton>

#include <utility>

namespace {
// How often a download link that came during a job looks whether the job's form has closed.
constexpr int kDeferredDownloadPollMs = 200;

QString dataFilePath(const char* name)
{
    return g_dataSaveDir().absoluteFilePath(QString::fromLatin1(name));
}

// Replaces the file's content; a file that cannot be opened stays as it was, and nobody is
// told: the check simply runs again at the next start.
void writeDataFile(const char* name, const QByteArray& bytes)
{
    QFile file(dataFilePath(name));
    if (file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        file.write(bytes);
}

QByteArray readDataFile(const char* name)
{
    QFile file(dataFilePath(name));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

qint64 now()
{
    return QDateTime::currentSecsSinceEpoch();
}

// Redirects are not followed: only the 200 answer of the page asked for counts.
void get(QNetworkAccessManager& client, const QString& path, const QString& query)
{
    QUrl url = AppSettings::webServiceUrl(path);
    url.setQuery(query);
    QNetworkRequest request(url);
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    client.get(request);
}

// The whole body of a reply that ended well with status 200; empty for any other reply.
QByteArray okBody(QNetworkReply& reply)
{
    if (reply.error() != QNetworkReply::NoError || reply.attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt() != 200)
        return {};
    return reply.readAll();
}

bool progressFormOpen()
{
    for (const QWidget* window : QApplication::topLevelWidgets()) {
        if (qobject_cast<const ProgressForm*>(window) && window->isVisible())
            return true;
    }
    return false;
}

struct BoxButton {
    const char* objectName;
    const char* text;
    QMessageBox::ButtonRole role;
};

// The download boxes are built here and not through g_showMessageBox, which offers only the
// standard buttons. Returns the object name of the button pressed, empty when the box was
// closed otherwise.
QString askDownload(QMessageBox::Icon icon, const char* objectName, const QString& text, std::initializer_list<BoxButton> buttons)
{
    QMessageBox box(icon, AppSettings::productTitle(), text, QMessageBox::NoButton, nullptr);
    box.setObjectName(QString::fromLatin1(objectName));
    box.setWindowFlags(Qt::Dialog | Qt::FramelessWindowHint);
    WinMovable movable(&box);
    box.setStyleSheet(getStyleSheet());
    for (const BoxButton& b : buttons)
        box.addButton(QString::fromLatin1(b.text), b.role)->setObjectName(QString::fromLatin1(b.objectName));
    box.exec();
    return box.clickedButton() ? box.clickedButton()->objectName() : QString();
}
}

void MainWindow::startUpdateCheck()
{
    if (!AppSettings::webServiceUrl(QStringLiteral("/")).isValid())
        return;
    if (!UpdateCheck::isDue(readDataFile(UpdateCheck::kCheckTimeFile), now()))
        return;
    const QString pid = AppSettings::productId();
    connect(&deferredDownloadTimer, &QTimer::timeout, this, &MainWindow::offerDeferredDownload);
    connect(&versionHttp, &QNetworkAccessManager::finished, this, &MainWindow::onCheckVersionReadyRead);
    get(versionHttp, QStringLiteral("/sms_check_update.php"),
        QStringLiteral("pid=%1&ver=%2&q=1").arg(pid).arg(AppSettings::buildNumber()));
    connect(&linkHttp, &QNetworkAccessManager::finished, this, &MainWindow::onGetAdvLinkRead);
    get(linkHttp, QStringLiteral("/adv.php"), QStringLiteral("pid=%1").arg(pid));
}

void MainWindow::onCheckVersionReadyRead(QNetworkReply* reply)
{
    reply->deleteLater();
    const QByteArray body = okBody(*reply);
    // No answer at all stores nothing, so the next start asks again.
    if (body.isEmpty())
        return;
    const QString link = UpdateCheck::downloadLink(body);
    if (link.isEmpty())
        writeDataFile(UpdateCheck::kCheckTimeFile, UpdateCheck::checkTimeBytes(now()));
    else
        offerDownload(link);
}

void MainWindow::onGetAdvLinkRead(QNetworkReply* reply)
{
    reply->deleteLater();
    const QString shown = UpdateCheck::styledStatusLink(okBody(*reply));
    if (shown.isEmpty())
        return;
    linkLabel->setText(shown);
    writeDataFile(UpdateCheck::kStatusLinkFile, shown.toUtf8());
}

void MainWindow::offerDownload(const QString& link)
{
    // Ending the process while a job's form is open would cut the job's writes short (a
    // database edit, a merge into the user's backup, a restore to the phone).
    if (progressFormOpen()) {
        deferredDownloadLink = link;
        deferredDownloadTimer.start(kDeferredDownloadPollMs);
        return;
    }
    const QString title = AppSettings::productTitle();
    if (QFile::exists(dataFilePath(UpdateCheck::kCheckTimeFile))) {
        const QString pressed = askDownload(QMessageBox::Question, "updateOfferBox",
            QStringLiteral("A new version of %1 is available. To support your phone, please download the latest version.")
                .arg(title),
            {{"btnDownloadNow", "Download now", QMessageBox::AcceptRole},
                {"btnDownloadLater", "Download later", QMessageBox::RejectRole}});
        if (pressed != QLatin1String("btnDownloadNow")) {
            writeDataFile(UpdateCheck::kCheckTimeFile, UpdateCheck::checkTimeBytes(now()));
            return;
        }
        g_openLink(link);
        close();
        exitProgram();
        return;
    }
    // A first run: the version is forced, however the box is closed.
    askDownload(QMessageBox::Warning, "updateForcedBox",
        QStringLiteral("This version of Larkspindle software has become obsolete. Please download the latest version to "
                       "install on your computer."),
        {{"btnDownload", "Download", QMessageBox::AcceptRole}});
    g_openLink(link);
    exitProgram();
}

void MainWindow::offerDeferredDownload()
{
    if (progressFormOpen())
        return;
    deferredDownloadTimer.stop();
    offerDownload(std::exchange(deferredDownloadLink, QString()));
}

void MainWindow::exitProgram()
{
    g_platformExit();
}

void MainWindow::miCheckUpdate()
{
    QUrl url = AppSettings::webServiceUrl(QStringLiteral("/sms_check_update.php"));
    if (!url.isValid())
        return;
    // "sys" is read by the server to pick the download; it stays "macx" on every system.
    url.setQuery(QStringLiteral("pid=%1&ver=%2&vs=123456&sys=macx").arg(AppSettings::productId()).arg(AppSettings::buildNumber()));
    g_openLink(url.toString());
}
