// The program's built-in settings, kept in one place so that none of them is scattered through
// the code and the ones that must not be fixed in code can come from the environment.
#pragma once

#include <QByteArray>
#include <QString>
#include <QUrl>

namespace AppSettings {
// The 32 hexadecimal digits that name the data folder and the redirect file.
QString productId();

// The product title as written in the code: the source text that the catalogue translates in
// the context "QObject" (window titles, the error box's header, the error report, HTML exports).
const char* productTitleSource();
// The product title through the catalogue (the source text when the catalogue has no entry).
QString productTitle();
// The version text "2.14.43" and the build number 71, as the error report and the header show them.
QString versionText();
int buildNumber();

// The web service of the error report, the update check and the status-bar link: the value of
// the environment variable LARKSPINDLE_WEB_HOST, "host" (port 80) or "host:port", trimmed.
// Empty by default, and then no request is ever sent.
QString webHost();
// "http://<webHost()><path>"; an invalid (empty) URL when no host is set or the value is not a
// bare host with an optional port, so callers send nothing rather than something unintended.
QUrl webServiceUrl(const QString& path);

// The web service's page that shows how to transfer messages to a phone with iTunes, the
// tutorial the device jobs' failures point to (a path for webServiceUrl).
QString transferTutorialPath();

// The support address named in the error box.
QString supportAddress();

// The key of the message bodies of old single-file local databases: 32 upper-case hexadecimal
// digits whose ASCII bytes (all 32 of them) are the RC4 key. Used only to decipher those files.
QByteArray oldLocalDbBodyKey();
}
