/*
 * Chooses the title of a conversation, from its own name or from its participants.
 */
#include "_MsgChat.h"

#include "MsgHashOrder.h"
#include "_MsgHandle.h"

#include <QStringList>

QString _MsgChat::displayName(bool withNumbers) const
{
    if (!display_name.isEmpty())
        return display_name;
    if (handles.isEmpty())
        return QStringLiteral("Unknown");
    QStringList names;
    for (const _MsgHandle* handle : g_valuesByKey(handles)) {
        if (handle)
            names.append(handle->displayName(withNumbers));
    }
    // When every handle is null, the result is an empty text, not "Unknown".
    return names.join(QStringLiteral(", "));
}
