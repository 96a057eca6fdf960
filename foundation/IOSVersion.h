// A dotted version number such as a phone's product version "9.3.5", kept as its numbers.
#pragma once

#include <QList>
#include <QString>

class _IOSVersion
{
public:
    // Every run of digits in the text becomes one number, whatever stands between the runs;
    // a run too long for an int counts as 0.
    explicit _IOSVersion(const QString& text);

    // Negative, zero or positive as this version is lower, equal or higher. Where one list is
    // the start of the other, the shorter is lower: 9.3 < 9.3.0.
    int compare(const _IOSVersion& other) const;
    QString toString() const;

    QList<int> parts;
};
