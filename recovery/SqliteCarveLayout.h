// Column layouts for carving: which stored serial types a column takes, and the layout of a
// table taken from its declaration.
#pragma once

#include "SqliteCol.h"

#include <QList>
#include <QString>

class Sqlite3DB;

// The serial types a column takes, worked out once from its declaration (the carver asks
// for every byte position, so the declared type is not parsed again each time):
//   0                          none of notNull, hasDefault, primaryKey set
//   1 to 6, 8, 9 (integers)    isInteger or isNumeric
//   7 (real)                   isReal or isNumeric
//   even, 12 or more (blob)    isBlob
//   odd, 13 or more (text)     isText
//   10, 11, 2^63 and above     always (a negative value here is one of 2^63 and above)
class SqliteColumnAcceptance {
public:
    explicit SqliteColumnAcceptance(const _SqliteCol& column);
    bool accepts(qint64 serialType) const;

private:
    bool null = false;
    bool integer = false;
    bool real = false;
    bool blob = false;
    bool text = false;
};

// The same test for one type, for callers that check a single value.
bool sqlitefile_type_accepted(qint64 serialType, const _SqliteCol& column);

// The carving layout of `table` from its declaration (PRAGMA table_info), in cid order. A
// column declared DEFAULT NULL counts as having no default: a stored NULL there is type 0 and
// must be accepted. An unknown table gives an empty list; SQLite errors throw
// std::runtime_error. The name is bound as a parameter, never put into the SQL text.
QList<_SqliteCol> g_tableCarveLayout(Sqlite3DB& db, const QString& table);
