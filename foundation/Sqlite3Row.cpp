#include "Sqlite3Row.h"

#include <utility>

namespace {
// Column names may come from another database, so they are never taken as SQL.
void appendQuotedIdentifier(QString& text, const QString& name)
{
    text += QLatin1Char('"');
    if (name.contains(QLatin1Char('"')))
        text += QString(name).replace(QLatin1Char('"'), QLatin1String("\"\""));
    else
        text += name;
    text += QLatin1Char('"');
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

    // Writers insert a row per message: the text is built in one buffer, without a list of
    // pieces, and the connection's statement cache takes it from there.
    QString columns;
    columns.reserve(int(size()) * 24);
    Sqlite3Params values;
    values.reserve(size_t(size()));
    for (auto it = cbegin(); it != cend(); ++it) {
        if (!skipped.isEmpty() && skipped.contains(it.key().toLower()))
            continue;
        if (!values.empty())
            columns += QLatin1Char(',');
        appendQuotedIdentifier(columns, it.key());
        values.push_back(it.value());
    }

    if (values.empty())
        return Sqlite3Sql(QStringLiteral("INSERT INTO %1 DEFAULT VALUES").arg(table));

    QString text;
    text.reserve(columns.size() + table.size() + 2 * int(values.size()) + 24);
    text += QLatin1String("INSERT INTO ") + table + QLatin1Char('(') + columns + QLatin1String(") VALUES(?");
    for (size_t i = 1; i < values.size(); ++i)
        text += QLatin1String(",?");
    text += QLatin1Char(')');
    return Sqlite3Sql(text, std::move(values));
}
