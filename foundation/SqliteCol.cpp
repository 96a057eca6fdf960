#include "SqliteCol.h"

#include "Sqlite3Cursor.h"

namespace {
enum class Affinity { Integer, Text, Blob, Real, Numeric };

// SQLite's column affinity (section 3.1 of its data-type documentation), applied in order to
// the upper-cased declared type; the first rule that fits wins:
//   1. contains "INT"                      -> INTEGER  (so "POINT" and "FLOATING POINT" too)
//   2. contains "CHAR", "CLOB" or "TEXT"   -> TEXT
//   3. contains "BLOB", or no type at all  -> BLOB (no affinity)
//   4. contains "REAL", "FLOA" or "DOUB"   -> REAL
//   5. anything else                       -> NUMERIC  ("STRING", "DECIMAL", "DATE" ...)
// Following the same rules as the engine keeps these tests true to how values are stored.
Affinity affinityOf(const QString& declaredType)
{
    const QString type = declaredType.toUpper();
    if (type.contains(QLatin1String("INT")))
        return Affinity::Integer;
    if (type.contains(QLatin1String("CHAR")) || type.contains(QLatin1String("CLOB")) || type.contains(QLatin1String("TEXT")))
        return Affinity::Text;
    if (type.contains(QLatin1String("BLOB")) || type.trimmed().isEmpty())
        return Affinity::Blob;
    if (type.contains(QLatin1String("REAL")) || type.contains(QLatin1String("FLOA")) || type.contains(QLatin1String("DOUB")))
        return Affinity::Real;
    return Affinity::Numeric;
}
}

bool _SqliteCol::isInteger() const
{
    return affinityOf(type) == Affinity::Integer;
}

bool _SqliteCol::isNumeric() const
{
    const Affinity affinity = affinityOf(type);
    return affinity == Affinity::Integer || affinity == Affinity::Real || affinity == Affinity::Numeric;
}

bool _SqliteCol::isReal() const
{
    return affinityOf(type) == Affinity::Real;
}

bool _SqliteCol::isText() const
{
    return affinityOf(type) == Affinity::Text;
}

bool _SqliteCol::isBlob() const
{
    return affinityOf(type) == Affinity::Blob;
}

_SqliteCol _SqliteCol::fromTableInfo(const Sqlite3Cursor& cursor)
{
    _SqliteCol column;
    column.name = cursor.getText("name");
    column.type = cursor.getText("type");
    column.notNull = cursor.getInt("notnull") != 0;
    // dflt_value is the default's SQL text, so DEFAULT NULL reads as the text "NULL".
    column.hasDefault = !cursor.isNull(QStringLiteral("dflt_value"))
        && cursor.getText("dflt_value").trimmed().compare(QLatin1String("NULL"), Qt::CaseInsensitive) != 0;
    column.primaryKey = cursor.getInt("pk") != 0;
    return column;
}
