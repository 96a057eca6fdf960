/*
 * Names an address by its contact, falling back to the address.
 */
#include "_MsgHandle.h"

QString _MsgHandle::displayName(bool withNumber) const
{
    if (contactName.isEmpty())
        return id;
    return withNumber ? contactName + QStringLiteral(" (") + id + QLatin1Char(')') : contactName;
}
