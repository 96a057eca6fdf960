/*
 * Joins the parts of a contact's name into one line.
 */
#include "_IOSContactPhoneInfo.h"

QString _IOSContactPhoneInfo::displayName() const
{
    QString name = first;
    const QString middleName = middle.trimmed();
    if (!middleName.isEmpty())
        name += QLatin1Char(' ') + middleName;
    const QString lastName = last.trimmed();
    if (!lastName.isEmpty())
        name += QLatin1Char(' ') + lastName;
    // Removes the leading space left by an empty first: " B" becomes "B".
    return name.trimmed();
}
