#include "Sqlite3Row.h"

#include <QStringList>

namespace {
// Column names may come from another database, so they are never taken as SQL.
QString quotedIdentifier(QString name)
{
    return QLatin1Char('"') + name.replace(QLatin1Char('"'), QLatin1String("\"\"")) + QLatin1Char('"');
}
}

QVariant Sqlite3Row::val(const QString& column) const
{
    return value(column);
}

Sqlite3Sql Sqlite3Row::insertSql(const QString& table, const QSet<QString>& excluded) const
{
    QSet<QString> skipped;
    for (const QString& name : excluded)
        skipped.insert(name.toLower());

    QStringList columns;
    QVariantList values;
    for (auto it = cbegin(); it != cend(); ++it) {
        if (skipped.contains(it.key().toLower()))
            continue;
        columns.append(quotedIdentifier(it.key()));
        values.append(it.value());
    }

    if (columns.isEmpty())
        return Sqlite3Sql(QStringLiteral("INSERT INTO %1 DEFAULT VALUES").arg(table));

    QStringList placeholders;
    for (int i = 0; i < columns.size(); ++i)
        placeholders.append(QStringLiteral("?"));
    Sqlite3Sql sql(QStringLiteral("INSERT INTO %1(%2) VALUES(%3)")
                       .arg(table, columns.join(QLatin1Char(',')), placeholders.join(QLatin1Char(','))));
    for (const QVariant& value : values)
        sql.addParam(value);
    return sql;
}
