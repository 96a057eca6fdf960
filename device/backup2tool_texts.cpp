/*
 * Turns values of a run into what the phone or the user gets to see. The restore options and
 * status codes go to the phone, the size text and the error message to the user. The functions
 * keep no state. The error message takes its tutorial link from g_backup2FindMyTutorialLink, which
 * builds it with g_webServiceLink from the web address and product id in AppSettings.
 */
#include "backup2tool_texts.h"

#include "settings.h"

#include <QObject>

namespace {
// The tutorial page on the program's web service; without a web host only the words show.
const char* const kFindMyTutorialPath = "/disable_find_my_iphone.php";
}

PlistCFType g_backup2RestoreOptions(const _backup2tool_req& request)
{
    PlistCFType options = PlistCFType::createCFDictionary();
    // These two are sent in both modes, whatever their values.
    options.put("RestoreSystemFiles", PlistCFType::createCFBoolean(request.restoreSystemFiles));
    options.put("RestorePreserveSettings", PlistCFType::createCFBoolean(request.restorePreserveSettings));
    if (!request.onlyChangedOptions) {
        options.put("RestoreShouldReboot", PlistCFType::createCFBoolean(request.restoreShouldReboot));
        options.put("RestoreDontCopyBackup", PlistCFType::createCFBoolean(request.restoreDontCopyBackup));
        options.put("RemoveItemsNotRestored", PlistCFType::createCFBoolean(request.removeItemsNotRestored));
    } else {
        // Each test is for the value that differs from the phone's default, so a key left out
        // means reboot, copy the backup and keep items that were not restored. An unchanged
        // _backup2tool_req with onlyChangedOptions set adds only RestoreDontCopyBackup here.
        if (!request.restoreShouldReboot)
            options.put("RestoreShouldReboot", PlistCFType::createCFBoolean(false));
        if (request.restoreDontCopyBackup)
            options.put("RestoreDontCopyBackup", PlistCFType::createCFBoolean(true));
        if (request.removeItemsNotRestored)
            options.put("RemoveItemsNotRestored", PlistCFType::createCFBoolean(true));
    }
    if (!request.password.isEmpty())
        options.put("Password", PlistCFType::createCFString(request.password));
    return options;
}

int g_backup2StatusCode(int hookResult)
{
    switch (hookResult) {
    case 0:
        return 0;
    case 2:
        return -6;
    case 17:
        return -7;
    // A hook result of 5 is answered with -5. As only 0 maps to 0, a failure cannot reach the
    // phone as success.
    default:
        return -hookResult;
    }
}

QString g_backup2SizeText(qint64 bytes)
{
    // 10^12 as the single-precision constant the phone-side tools use.
    if (bytes >= 1000000000000LL)
        return QString::asprintf("%0.1f TB", double(bytes) / double(1e12f));
    // The unit is chosen before rounding, so 999999 bytes show as "1000.0 KB" and not as "1.0 MB".
    if (bytes >= 1000000000LL)
        return QString::asprintf("%0.1f GB", double(bytes) / 1e9);
    if (bytes >= 1000000LL)
        return QString::asprintf("%0.1f MB", double(bytes) / 1e6);
    if (bytes >= 1000LL)
        return QString::asprintf("%0.1f KB", double(bytes) / 1e3);
    return QString::asprintf("%d Bytes", int(bytes));
}

QString g_webServiceLink(const QString& path, const QString& html)
{
    QUrl url = AppSettings::webServiceUrl(path);
    if (!url.isValid())
        return html;
    // Replaces any query the address already had.
    url.setQuery(QStringLiteral("pid=") + AppSettings::productId());
    // The address is escaped for use inside the attribute, but `html` goes in as it is, so callers
    // must pass text that is already encoded.
    return QStringLiteral("<a href=\"%1\">%2</a>").arg(url.toString(QUrl::FullyEncoded).toHtmlEscaped(), html);
}

QString g_backup2FindMyTutorialLink()
{
    return g_webServiceLink(QString::fromLatin1(kFindMyTutorialPath), QObject::tr("this tutorial"));
}

// Sorts the failure into a class by known phrases in the text, then builds the message from that
// class. The first matching phrase wins. Without a match the result itself is the class, so a
// result of -37 or -10 gets its advice even with no text.
QString g_backup2ErrorMessage(backup2tool_op op, int result, const QString& errorText)
{
    QString text = errorText.trimmed();
    int errorClass = result;
    // A result of 100 with an unrelated text becomes class -36 and shows as "error code:-36. ",
    // followed by the advice on free space. The failed move into place keeps its code and only
    // gets the restart advice put before its text.
    if (!text.isEmpty()) {
        if (text.contains(QLatin1String("Find My iPhone must be disabled"), Qt::CaseInsensitive))
            errorClass = -37;
        else if (text.contains(QLatin1String("could not send"), Qt::CaseInsensitive)
            || text.contains(QLatin1String("could only send"), Qt::CaseInsensitive)
            || text.contains(QLatin1String("Could not receive"), Qt::CaseInsensitive))
            errorClass = -10;
        else if (text.contains(QLatin1String("Insufficient free"), Qt::CaseInsensitive) || result == 100)
            errorClass = -36;
        else if (text.contains(QLatin1String("Failed to move the incomplete restore directory into place at path"),
                     Qt::CaseInsensitive))
            text = QObject::tr("Please restart your iPhone first.") + QStringLiteral("<br/><br/>") + text;
    }
    QString message = QStringLiteral("error code:%1. ").arg(errorClass);
    // Only one advice is added. The general one to restart needs an empty text, so an unknown
    // error with a text shows just its code and that text.
    if (errorClass == -37)
        message += QObject::tr("Please follow ") + g_backup2FindMyTutorialLink()
            + QObject::tr(" to disable \"Find my iPhone\" first and then restart your iPhone to try again.");
    else if (errorClass == -36)
        message += op == backup2tool_op_restore
            ? QObject::tr("Insufficient free disk space on device to back up. Not enough free disk space on your Device.")
            : QObject::tr(
                "Insufficient free disk space on drive to back up. Not enough free disk space on your computer.");
    else if (errorClass == -10)
        message += QObject::tr("Error attaching to device. Please Keep your iPhone connected and active.");
    else if (text.isEmpty())
        message += QObject::tr("Please restart your iPhone to try again.");
    if (!text.isEmpty())
        message += QStringLiteral("<br/><br/>") + text;
    return message;
}
