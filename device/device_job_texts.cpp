/*
 * Builds HTML messages by joining translated advice to the failure text, which goes in as
 * received. Both message builders end in one closing note, the tutorial link when showTutorialTip
 * is set and the restart hint otherwise. Line breaks are tags, so a caller has to show the result
 * as rich text.
 */
#include "device_job_texts.h"

#include "backup2tool_texts.h"
#include "settings.h"
#include "textutil.h"

#include <QCoreApplication>

namespace {
const char* const kLockdownGuidePath = "/guides/reset-lockdown-in-itunes.php";

// Looks the text up under the context "QThread", so the translations must be filed there. The
// source text is the key and also what comes back without a match.
QString tr(const char* text)
{
    return QCoreApplication::translate("QThread", text);
}

QString tutorialLink()
{
    return g_webServiceLink(AppSettings::transferTutorialPath(), QStringLiteral("<b>") + tr("tutorial") + QStringLiteral("</b>"));
}

QString restartNote()
{
    return tr("<br/><br/>Note: You can restart your device to try again.");
}
}

QString g_deviceBackupErrorMessage(const QString& failure, bool showTutorialTip)
{
    QString text = failure;
    // Kept apart from the second test because it also picks the opening sentence: a failure
    // holding both phrases is told as a lost connection.
    const bool lost = failure.contains(QLatin1String("Connection to device lost"), Qt::CaseInsensitive);
    if (lost || failure.contains(QLatin1String("until Setup is finished"), Qt::CaseInsensitive)) {
        text = lost ? tr("Connection to device lost. Please try the following solutions: <br/><br/>")
                    : tr("Failed to connect your iPhone. Please try the following solutions: <br/><br/>");
        text += tr("A:<br/>Step 1) Restart your iPhone.<br/>Step 2) Connect your iPhone to iTunes to backup your "
                   "iPhone on computer. <br/>Step 3) Run Larkspindle software to try again. <br/><br/>");
        text += tr("B:<br/>Step 1) Delete the lockdown folder from your computer.(")
            + g_webServiceLink(QString::fromLatin1(kLockdownGuidePath), tr("How to"))
            + tr(") <br/>Step 2) Connect your iPhone to iTunes to backup your iPhone on computer.<br/>Step 3) Run "
                 "Larkspindle software to try again. <br/>");
    }
    if (showTutorialTip)
        return text + tr("<br/><br/>Note: You can follow this ") + tutorialLink() + tr(" to try.");
    return text + restartNote();
}

QString g_deviceRestoreErrorMessage(const QString& failure, bool showTutorialTip)
{
    if (showTutorialTip)
        return failure + tr("<br/><br/>Tip: You can follow this ") + tutorialLink() + tr(" to try.");
    return failure + restartNote();
}

bool g_deviceRestoreSpoilsBackup(const QString& failure)
{
    return failure.contains(QLatin1String("MBErrorDomain/205"), Qt::CaseInsensitive);
}

QString g_deviceUnsafeUdidMessage(const QString& udid)
{
    // A refused udid may hold characters with a meaning in HTML, so it is encoded before it enters
    // the message.
    return tr("The device identifier \"%1\" is not valid. Please reconnect your iPhone to try again.")
        .arg(g_htmlEncode(udid));
}
