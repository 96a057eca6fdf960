// What a column's declared default means to the two places that ask: the carver (may a carved
// record hold NULL there?) and the message writer (may a batched row write NULL in place of
// leaving the column out?). Both must give the same answer from one reading of the table, and
// what the writer stores is read back with the sqlite3 command.
#include "IOS6MessageDb.h"
#include "MsgDbFixture.h"
#include "MsgMessageColumns.h"
#include "SqliteCarveLayout.h"
#include "TestEnv.h"

#include <gtest/gtest.h>

#include <QStringList>

using namespace msgfixture;

namespace {
struct DefaultCase {
    const char* column; // a message column the writer may leave out (ROWID: the row-id alias)
    const char* declaration;
    bool carverTakesNull; // serial type 0 accepted there
    bool writerWritesNull; // a batched row names the column with NULL
    const char* stored; // quote() of what the batched row leaves there
};

const DefaultCase kCases[] = {
    {"service_center", "TEXT", true, true, "NULL"},
    {"subject", "TEXT DEFAULT NULL", true, true, "NULL"},
    {"country", "TEXT DEFAULT 0", false, false, "'0'"},
    {"attributedBody", "BLOB DEFAULT 'x'", false, false, "'x'"},
    {"group_title", "TEXT NOT NULL DEFAULT 1", false, false, "'1'"},
    {"ROWID", "INTEGER PRIMARY KEY", false, false, "7"},
};

// The message table of the cases, with the other columns a message row always writes left
// without a type.
QString messageTableSql()
{
    QStringList columns;
    for (const DefaultCase& c : kCases)
        columns.append(QStringLiteral("\"%1\" %2").arg(QString::fromLatin1(c.column), QString::fromLatin1(c.declaration)));
    for (const MsgField& field : kMsgBaseFields)
        columns.append(QStringLiteral("\"%1\"").arg(QString::fromLatin1(field.column)));
    for (const MsgField& field : kMsgDateFields)
        columns.append(QStringLiteral("\"%1\"").arg(QString::fromLatin1(field.column)));
    columns.append(QStringLiteral("handle_id"));
    return QStringLiteral("CREATE TABLE message (%1);").arg(columns.join(QStringLiteral(", ")));
}

// Column name to the value an INSERT's text binds to it.
QHash<QString, QVariant> namedValues(const Sqlite3Sql& insert)
{
    const QString& text = insert.sql();
    const qsizetype open = text.indexOf(QLatin1Char('('));
    const qsizetype close = text.indexOf(QLatin1String(") VALUES("));
    const QStringList names = text.mid(open + 1, close - open - 1).split(QLatin1Char(','));
    EXPECT_EQ(size_t(names.size()), insert.params().size()) << text.toStdString();
    QHash<QString, QVariant> values;
    for (qsizetype i = 0; i < names.size() && size_t(i) < insert.params().size(); ++i)
        values.insert(QString(names[i]).remove(QLatin1Char('"')), insert.params()[size_t(i)]);
    return values;
}
}

TEST(ColumnDefaults, TheCarverAndTheWriterReadOneAnswerFromTheDeclaration)
{
    const QDir dir = phoneFolder(QStringLiteral("column-defaults"), messageTableSql());
    IOS6MessageDb db(dir, {}, false);
    db.openCheck();

    QHash<QString, _SqliteCol> layout;
    for (const _SqliteCol& column : g_tableCarveLayout(db, QStringLiteral("message")))
        layout.insert(column.name, column);

    _MsgMessage message; // every optional text empty, no attachments
    message.guid = QStringLiteral("G");
    const Sqlite3Sql insert = db.messageRow(message, 0, 0, QString(), 7).sql();
    const QHash<QString, QVariant> named = namedValues(insert);
    db.executeThrow(insert);

    for (const DefaultCase& c : kCases) {
        const QString column = QString::fromLatin1(c.column);
        ASSERT_TRUE(layout.contains(column)) << c.declaration;
        EXPECT_EQ(sqlitefile_type_accepted(0, layout[column]), c.carverTakesNull) << c.declaration;

        const bool writesNull = named.contains(column) && named[column].isNull();
        EXPECT_EQ(writesNull, c.writerWritesNull) << c.declaration;
        EXPECT_EQ(sqlite(smsDbPath(dir), QStringLiteral("select quote(\"%1\") from message;").arg(column)), c.stored)
            << c.declaration;
    }
}
