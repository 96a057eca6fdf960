/*
 * Builds the rich-text header and error frame of message boxes. The message goes in unescaped, so
 * tags in it act as markup.
 */
#include "BoxTexts.h"

#include "settings.h"

QString g_messageBoxHeader()
{
    return QStringLiteral("<nobr><b>") + AppSettings::productTitle() + QStringLiteral(" v%1").arg(AppSettings::versionText())
        + QStringLiteral("</b></nobr><br/><br/>");
}

QString g_errorBoxText(const QString& message)
{
    return QStringLiteral("An Error Occurred. <br/><br/>%1<br/><br/> Or you can contact ").arg(message)
        + AppSettings::supportAddress() + QStringLiteral(" for help.");
}
