// The date texts of the exports, made fast enough for hundreds of thousands of messages and
// always the same text as formatting dtFromDate21() with Qt. That way costs some 3 µs a message:
// a local-time QDateTime calls tzset() each time (glibc then stats the zone file), and QLocale
// formatting walks the format and queries the system locale for every field.
//
// Here the zone is read once (tzset() in the constructor), each value goes through
// localtime_r(), the function that Qt's local time uses as well, and the short format is put
// together from the locale's own date text and time text (QLocale::toString of the QDate and of
// the QTime, short format), which are kept per thread for as long as the locale's format stays
// the same: messages share their days and, at a second's resolution, their times. That split is
// taken only where the locale's short date-time format is its date format, a space and its time
// format, with no quoted text and no field of the other kind or of the zone on either side (as
// nearly every locale has it; the others are formatted whole, as before).
//
// Contract: make one per export run, once TZ is what it will be: the object never reads it
// again. The kept texts are per thread, and the object itself never changes: it may be used in
// any thread, and in several at once.
#pragma once

#include <QString>

class ExportDateText {
public:
    ExportDateText();

    // QLocale::system().toString(dtFromDate21(date21), QLocale::ShortFormat).
    QString shortText(int date21) const;
    // dtFromDate21(date21).toString("yyyy-MM-dd hh:mm:ss").
    QString csvText(int date21) const;

private:
    struct Local {
        int year = 0;
        int month = 0;
        int day = 0;
        int second = 0; // of the day
    };
    // False for a value that localtime_r cannot give as a plain date and time (a leap second
    // of a "right/" zone, a failure): such a value takes Qt's own way.
    static bool localTime(int date21, Local& local);

    bool splitShort = false;
};
