// One country of the countries database and the normal form of phone numbers: a plus sign,
// the calling code and the national number when a number can be recognised as one of this
// country, else its digits as they are. Handles and address-book entries are matched by this
// text, and it is stored in local databases, so the rules must not change.
#pragma once

#include <QString>

struct _CountryInfo {
    QString sn; // ISO 3166 two-letter code, upper case
    QString n; // English name
    QString ln; // name in the country's own language
    QString pnum; // calling code without "+"
    QString mmc; // comma-separated mobile country codes
    QString numc; // comma-separated valid lengths of a national number
    QString r1; // the mobile number pattern, stored as "^" + column + "$"

    // 1. With an ASCII letter or "@" (an e-mail address or a name): the text in lower case.
    // 2. Otherwise everything but ASCII digits and "+" is dropped, giving C; then the first of:
    //    C when it holds a "+"; "+" pnum C when C has a valid length and matches r1; "+" pnum
    //    and C without its first character when C begins with "0" and the rest has a valid
    //    length and matches; "+" C when C begins with pnum and the rest has a valid length;
    //    C. The empty record thus cleans numbers and adds no calling code.
    QString formatNumber(const QString& number) const;

    // Whether numc lists the length (a part that is no number counts as 0).
    bool _isLengthValid(int length) const;
    // false for an empty r1; else whether r1 (case-sensitive) matches in the text, which for
    // the anchored pattern means the whole text.
    bool _isMatch(const QString& text) const;
};
