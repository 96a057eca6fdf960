// The countries database: the resource ":res/countries.db", copied to "countries.db" in the
// data folder on first use. An existing copy is used as found and never compared with the
// resource or refreshed.
#pragma once

#include "AbsDb.h"
#include "_CountryInfo.h"

#include <QString>

class CountryLibDb : public AbsDb {
public:
    QString mmc; // mobile country code of the default country (every caller passes "")
    _CountryInfo defaultInfo; // its record, loaded by openCheck(); empty when not found

    // Opens nothing.
    explicit CountryLibDb(const QString& mmc);

    // Copies the resource when the data folder has no countries.db, then opens the copy
    // read-write. Throws std::runtime_error "can not find :res/countries.db." when the program
    // lacks the resource, "can not create PATH. REASON" when the copy fails, or the wrapper's
    // error; the connection then stays closed and the next call tries again.
    void openCheck() override;

    // The country of a mobile country code, or of an ISO code (any letter case). Not found is
    // no failure: a copy of defaultInfo, with *found (when given) false. Throw what
    // openCheck() throws, or the wrapper's error.
    _CountryInfo infoByMMC(const QString& code, bool* found = nullptr);
    _CountryInfo infoByCode(const QString& code, bool* found = nullptr);
    const _CountryInfo& defCountryInfo();

private:
    _CountryInfo firstInfo(const Sqlite3Sql& sql, bool* found);
};
