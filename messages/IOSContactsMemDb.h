// The contact index of one device cache folder, "ct-phone.db": every person of the phone's
// address book copy with each phone number in the normal form of _CountryInfo::formatNumber
// for the phone's country, so that a handle's formatted id finds its contact by plain text
// equality. Rebuilt only when the address book copy (or its "-wal") is newer than the index.
#pragma once

#include "AbsDb.h"
#include "_CountryInfo.h"
#include "_IOSContactPhoneInfo.h"

#include <QDir>
#include <QString>

class IOSContactsMemDb : public AbsDb {
public:
    QDir dir; // the cache folder
    _CountryInfo country; // formats the address-book numbers

    // Keeps the folder and a copy of the country; opens nothing.
    IOSContactsMemDb(const QDir& dir, const _CountryInfo& country);

    // Without "file-relay/var/mobile/Library/AddressBook/AddressBook.sqlitedb" in the folder it
    // opens nothing and the index stays closed. Otherwise it rebuilds ct-phone.db when that is
    // older than the source (and gives it the source's time, so the next open does not rebuild),
    // then opens it read-only. Throws std::runtime_error "create IOSContactsMemDb error. ..."
    // when the schema fails, or the wrapper's error; a failed rebuild leaves no ct-phone.db
    // behind, so the next call builds it again.
    void openCheck() override;

    // The contact whose formatted number is the text exactly; the empty record when none
    // matches or the index is closed for want of an address book. Throws what openCheck()
    // throws, or the wrapper's error.
    _IOSContactPhoneInfo contactInfoByNumber(const QString& number);

    QString indexPath() const;
    QString sourcePath() const;
    QString imagesPath() const;

private:
    void rebuild();
    void fillIndex();
};
