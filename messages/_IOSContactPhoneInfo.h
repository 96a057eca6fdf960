// The address-book contact that a number belongs to, as the contact index gives it.
#pragma once

#include <QByteArray>
#include <QString>

struct _IOSContactPhoneInfo {
    QString first;
    QString middle;
    QString last;
    QByteArray photo; // thumbnail image bytes

    // first (untouched), then " " + middle and " " + last each trimmed and only when not
    // blank, the whole trimmed: always in the order first, middle, last.
    QString displayName() const;
};
