// SQL text with its positional parameters. Every value that comes from outside the program is
// bound to the next "?" in the order it was added, so the text itself only ever holds numbers
// and the program's own table names.
#pragma once

#include <QByteArray>
#include <QString>
#include <QVariant>

#include <vector>

// A vector, not a QList: writers fill fifty of them for every message, and appending to a
// QList costs several times as much.
using Sqlite3Params = std::vector<QVariant>;

class Sqlite3Sql {
public:
    // Deliberately implicit, so that plain statement texts can be handed to the connection.
    Sqlite3Sql(const char* sql);
    Sqlite3Sql(const QString& sql);
    // The text with the parameters it binds, in order.
    Sqlite3Sql(const QString& sql, Sqlite3Params params);

    void appendSql(const QString& sql);

    // A text parameter always binds text, a null QString the empty text.
    void addTextParam(const QString& value);
    void addIntParam(int value);
    void addInt64Param(qint64 value);
    // An empty array binds an empty blob, never NULL.
    void addBlobParam(const QByteArray& value);
    // Binds by the value's type: integers (and booleans) as 64-bit integers, floating point as
    // real, QString as text, QByteArray as blob, an invalid or null variant as NULL and any
    // other type as its text form.
    void addParam(const QVariant& value);

    const QString& sql() const { return m_sql; }
    const Sqlite3Params& params() const { return m_params; }

private:
    QString m_sql;
    Sqlite3Params m_params;
};
