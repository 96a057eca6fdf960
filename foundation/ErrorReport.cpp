#include "ErrorReport.h"

#include "settings.h"

#include <QCoreApplication>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QRegularExpression>

namespace {
// A report that never gets an answer gives up after this long, so that its client is freed.
constexpr int kReportTimeoutMs = 60 * 1000;

QString reportText(const QString& message)
{
    static const QRegularExpression lineBreak(QStringLiteral("< *br */?>"), QRegularExpression::CaseInsensitiveOption);
    QString text = message;
    text.replace(lineBreak, QStringLiteral("\r\n"));
    text.replace(QLatin1Char('<'), QStringLiteral("&lt;"));
    text.replace(QLatin1Char('>'), QStringLiteral("&gt;"));
    return text;
}

QByteArray reportBody(const QString& message)
{
    const QString version = QStringLiteral("%1(%2)").arg(AppSettings::versionText()).arg(AppSettings::buildNumber());
    const QString body = QStringLiteral("prod=") + base64_var(AppSettings::productTitle()) + QStringLiteral("&ver=")
        + base64_var(version) + QStringLiteral("&err=") + base64_var(reportText(message));
    return body.toUtf8();
}
}

QString base64_var(const QString& text)
{
    QString encoded = QString::fromLatin1(text.toUtf8().toBase64());
    encoded.replace(QLatin1Char('/'), QLatin1Char('!'));
    encoded.replace(QLatin1Char('='), QLatin1Char('-'));
    return encoded;
}

void g_sendErrorReport(const QString& message)
{
    const QUrl url = AppSettings::webServiceUrl(QStringLiteral("/err_report.php"));
    if (!url.isValid())
        return;
    // One client per report, so several can travel at once; the application object is its
    // parent so that none outlives the program.
    auto* client = new QNetworkAccessManager(QCoreApplication::instance());
    QNetworkRequest request(url);
    request.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/x-www-form-urlencoded"));
    request.setTransferTimeout(kReportTimeoutMs);
    QNetworkReply* reply = client->post(request, reportBody(message));
    QObject::connect(reply, &QNetworkReply::finished, client, [client, reply] {
        reply->deleteLater();
        client->deleteLater();
    });
}
