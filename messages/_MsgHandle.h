// One address of a conversation (a phone number or an e-mail address): the columns of the
// handle table of the iOS 6+ schema plus the matching address-book contact.
#pragma once

#include <QByteArray>
#include <QString>

struct _MsgHandle {
    qint64 rowid = 0; // key in __MsgData::handles
    QString id; // a number as _CountryInfo::formatNumber gives it, or an e-mail address
    QString country; // lower-case ISO code of the number
    QString service = QStringLiteral("SMS");
    QString uncanonicalized_id;
    QString contactName; // local database column "_ct_name"
    QByteArray contactPhoto; // thumbnail image bytes; local database column "_photo"

    // The contact's name, else the id. With the number: "Name (id)", or the id alone when
    // there is no contact name.
    QString displayName(bool withNumber) const;
};
