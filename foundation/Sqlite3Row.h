// One row as column name to value. Columns are kept in name order, so the same row always
// gives the same statement text.
#pragma once

#include "Sqlite3Sql.h"

#include <QMap>
#include <QSet>
#include <QString>
#include <QVariant>

class Sqlite3Row : public QMap<QString, QVariant> {
public:
    using QMap<QString, QVariant>::QMap;

    // The value of a column; an invalid QVariant when the row has no such column. Names are
    // matched exactly; operator[] gives the value slot, made when absent.
    QVariant val(const QString& column) const;

    // An INSERT of every column whose name is not in `excluded` (compared ignoring case):
    // column names quoted as identifiers, the values bound as parameters by their type
    // (see Sqlite3Sql::addParam). With no column left, an insert of the default values.
    // `table` goes into the text unchanged: only the program's own table names belong there.
    Sqlite3Sql insertSql(const QString& table, const QSet<QString>& excluded) const;
};
