// The SQLite wrapper: connection, statements with bound parameters, cursors, rows and column
// descriptions. What the wrapper writes is checked with the sqlite3 command-line shell, and
// fixtures the wrapper reads are made with it, so a fault cannot hide behind itself.
#include "Sqlite3DB.h"
#include "Sqlite3Insert.h"
#include "Sqlite3InsertBatch.h"
#include "Sqlite3Row.h"
#include "Sqlite3Sql.h"
#include "SqliteCol.h"

#include "TestEnv.h"

#include <gtest/gtest.h>

#include <QFileInfo>
#include <QProcess>

#include <cctype>
#include <functional>
#include <limits>
#include <memory>
#include <ostream>
#include <stdexcept>

namespace {
// Runs SQL through the sqlite3 shell on the file; its output, trimmed.
QString shell(const QString& path, const QString& sql)
{
    QProcess process;
    // The SQL travels as one argument in a list, so quotes and spaces in it need no escaping for a
    // command interpreter.
    process.start(QStringLiteral("sqlite3"), {QStringLiteral("-batch"), path, sql});
    EXPECT_TRUE(process.waitForFinished(30000));
    // EXPECT and not ASSERT, because gtest's ASSERT macros return without a value and cannot be
    // used in a function that returns a QString.
    EXPECT_EQ(process.exitCode(), 0) << process.readAllStandardError().toStdString();
    // Trimming removes the newline the shell prints after the last row, so a count compares equal
    // to plain "1".
    return QString::fromUtf8(process.readAllStandardOutput()).trimmed();
}

// Gives the path of test.db in a directory of its own. Without setup SQL the file is not created,
// which the tests of missing files and of the create flag depend on. With it, the shell has
// finished and released the file before the wrapper opens it.
QString newDbFile(const QString& folder, const QString& setupSql = QString())
{
    const QString path = testenv::freshDir(folder) + QStringLiteral("/test.db");
    if (!setupSql.isEmpty())
        shell(path, setupSql);
    return path;
}

// Returns the message of a std::runtime_error. An exception of another type passes through and
// fails the test, so the tests also pin the type the wrapper throws.
std::string errorOf(const std::function<void()>& action)
{
    try {
        action();
    } catch (const std::runtime_error& e) {
        return e.what();
    }
    // Contains none of the fragments the tests search for, so a search for a message fails when
    // nothing was thrown.
    return "(nothing thrown)";
}
}

// ---- Opening ---------------------------------------------------------------------------------

struct OpenCase {
    const char* name;
    // SQLite's open flags: 1 is read-only, 2 is read and write, and 6 is read and write plus
    // creating a missing file.
    int flags;
    bool fileExists;
    // When this is false, `writable` is not looked at.
    bool opens;
    bool writable;
};

// gtest finds this through the argument's type and uses it in its reports instead of dumping the
// struct's bytes.
void PrintTo(const OpenCase& c, std::ostream* os)
{
    *os << c.name;
}

class OpenFlags : public ::testing::TestWithParam<OpenCase> {};

TEST_P(OpenFlags, OpensOnlyWhatTheFlagsAllow)
{
    const OpenCase& c = GetParam();
    // The case name is part of the folder, so the cases do not share a database file.
    const QString path = newDbFile(QStringLiteral("open-%1").arg(QString::fromLatin1(c.name)),
                                   c.fileExists ? QStringLiteral("CREATE TABLE t(x);") : QString());
    Sqlite3DB db;
    EXPECT_EQ(db.handle, nullptr);
    if (!c.opens) {
        const std::string message = errorOf([&] { db.openThrow(path, c.flags); });
        EXPECT_NE(message.find("Cannot open the database"), std::string::npos) << message;
        // A failed open leaves the object as closed as it was before, and the next line checks
        // that the attempt did not create a file either.
        EXPECT_EQ(db.handle, nullptr);
        EXPECT_EQ(QFileInfo::exists(path), c.fileExists);
        return;
    }
    db.openThrow(path, c.flags);
    ASSERT_NE(db.handle, nullptr);
    EXPECT_TRUE(QFileInfo::exists(path));
    // A file that was just created has no table yet, and the insert below needs one.
    if (!c.fileExists)
        db.executeThrow("CREATE TABLE t(x)");
    if (c.writable) {
        db.executeThrow("INSERT INTO t VALUES(1)");
        EXPECT_EQ(shell(path, QStringLiteral("SELECT count(*) FROM t")), QStringLiteral("1"));
    } else {
        // Opening a file read-only succeeds; the refusal comes with the first write.
        const std::string message = errorOf([&] { db.executeThrow("INSERT INTO t VALUES(1)"); });
        EXPECT_NE(message.find("readonly"), std::string::npos) << message;
    }
}

// The lambda at the end turns each case's name into the test's name, so the names must be unique
// and made of letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Flags, OpenFlags,
                         ::testing::Values(OpenCase{"ReadOnlyMissing", 1, false, false, false},
                                           OpenCase{"ReadWriteMissing", 2, false, false, false},
                                           OpenCase{"CreateMissing", 6, false, true, true},
                                           OpenCase{"ReadOnlyExisting", 1, true, true, false},
                                           OpenCase{"ReadWriteExisting", 2, true, true, true},
                                           OpenCase{"CreateExisting", 6, true, true, true}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(Sqlite3DBTest, CloseIsHarmlessWhenClosedAndAllowsReopening)
{
    const QString path = newDbFile(QStringLiteral("reopen"), QStringLiteral("CREATE TABLE t(x); INSERT INTO t VALUES('kept');"));
    Sqlite3DB db;
    // Closing an object that was never opened has no effect.
    db.close();
    EXPECT_EQ(db.handle, nullptr);
    // Two rounds, so that the second opens an object that has already been used and closed.
    for (int round = 0; round < 2; ++round) {
        db.openThrow(path, 2);
        // Still alive when the connection closes below; it is destroyed at the end of the round
        // and must cope with a statement that is already gone.
        Sqlite3Cursor cursor = db.queryThrow("SELECT x FROM t");
        ASSERT_TRUE(cursor.moveNext());
        EXPECT_EQ(cursor.getText("x"), QStringLiteral("kept"));
        db.close();
        EXPECT_EQ(db.handle, nullptr);
        // A second close in a row is allowed.
        db.close();
    }
}

TEST(Sqlite3DBTest, CloseDropsAnUncommittedTransactionEvenWithALiveCursor)
{
    const QString path = newDbFile(QStringLiteral("drop-tran"), QStringLiteral("CREATE TABLE t(x);"));
    Sqlite3DB db;
    db.openThrow(path, 2);
    db.beginTran();
    db.executeThrow("INSERT INTO t VALUES('pending')");
    Sqlite3Cursor cursor = db.queryThrow("SELECT x FROM t");
    ASSERT_TRUE(cursor.moveNext());
    // A connection sees its own uncommitted row, which proves that there is something to lose when
    // it closes.
    ASSERT_EQ(cursor.getText("x"), QStringLiteral("pending"));

    // An unfinished statement can keep SQLite from closing a connection, so the wrapper has to
    // deal with the live cursor first. The pending transaction is rolled back, not committed.
    db.close();
    // The cursor's statement was finalised with the connection: it now reads as nothing.
    EXPECT_EQ(cursor.getText("x"), QString());
    EXPECT_EQ(cursor.getText(0), QString());
    EXPECT_EQ(cursor.getInt64(0), 0);
    EXPECT_TRUE(cursor.getRow().isEmpty());
    EXPECT_FALSE(cursor.moveNext());
    EXPECT_EQ(cursor.count(), 0);

    db.openThrow(path, 2);
    EXPECT_FALSE(db.queryThrow("SELECT x FROM t").moveNext());
    // The shell looks from outside: nothing of the transaction reached the file.
    EXPECT_EQ(shell(path, QStringLiteral("SELECT count(*) FROM t")), QStringLiteral("0"));
}

TEST(Sqlite3DBTest, CursorMayOutliveItsConnection)
{
    const QString path = newDbFile(QStringLiteral("outlive"), QStringLiteral("CREATE TABLE t(x); INSERT INTO t VALUES(1),(2);"));
    // Held by a pointer so that the connection can be destroyed while both cursors are still in
    // scope.
    auto db = std::make_unique<Sqlite3DB>();
    db->openThrow(path, 2);
    db->beginTran();
    db->executeThrow("INSERT INTO t VALUES(3)");
    Sqlite3Cursor cursor = db->queryThrow("SELECT x FROM t");
    ASSERT_TRUE(cursor.moveNext());
    Sqlite3Cursor copy = cursor;

    // Destroying the object has to do what close() does: end the statements and drop the open
    // transaction.
    db.reset();
    EXPECT_EQ(copy.getInt64(0), 0);
    EXPECT_FALSE(copy.moveNext());
    EXPECT_EQ(cursor.count(), 0);
    // The two rows from the setup remain; the third was never committed.
    EXPECT_EQ(shell(path, QStringLiteral("SELECT count(*) FROM t")), QStringLiteral("2"));
}

// ---- Reused statements -------------------------------------------------------------------------

// Statements of the same parameterised text are prepared once per connection and reused: a
// reuse must start from its first row with only its own parameters, even when the earlier
// cursor stopped half-way, and must see columns that a schema change added in between.
TEST(Sqlite3DBTest, ReusedStatementsStartAfreshAndFollowTheSchema)
{
    const QString path = newDbFile(QStringLiteral("reuse"), QStringLiteral("CREATE TABLE t(k, v); INSERT INTO t VALUES(1,'a'),(1,'b'),(2,'c');"));
    Sqlite3DB db;
    db.openThrow(path, 2);
    // The text is the same for every key and only the bound value differs, which is what lets
    // these queries share a prepared statement.
    auto select = [](int key) {
        Sqlite3Sql sql("SELECT * FROM t WHERE k=? ORDER BY v");
        sql.addIntParam(key);
        return sql;
    };
    {
        // Stops after 'a' and goes out of scope with 'b' unread, so its statement is given back
        // half-way through.
        Sqlite3Cursor halfRead = db.queryThrow(select(1));
        ASSERT_TRUE(halfRead.moveNext());
        // While the first cursor lives, the same text gets a statement of its own.
        Sqlite3Cursor concurrent = db.queryThrow(select(2));
        ASSERT_TRUE(concurrent.moveNext());
        EXPECT_EQ(concurrent.getText("v"), QStringLiteral("c"));
        // The second query must not have moved or rebound the first cursor, which still stands on
        // its own row.
        EXPECT_EQ(halfRead.getText("v"), QStringLiteral("a"));
    }
    Sqlite3Cursor again = db.queryThrow(select(1));
    QStringList values;
    while (again.moveNext())
        values << again.getText("v");
    // Starting again from 'a' shows that the reused statement was reset; getting only the rows of
    // key 1 shows that it was bound anew.
    EXPECT_EQ(values, (QStringList{"a", "b"}));

    // A statement that binds fewer parameters than the last use finds the rest NULL.
    db.executeThrow("CREATE TABLE n(a, b)");
    // The first round binds both values and gives 7,7. The second binds only the first, and a
    // leftover binding would show up as another 7 where NULL is expected.
    for (int bound : {2, 1}) {
        Sqlite3Sql insert("INSERT INTO n VALUES(?, ?)");
        for (int i = 0; i < bound; ++i)
            insert.addIntParam(7);
        db.executeThrow(insert);
    }
    EXPECT_EQ(shell(path, QStringLiteral("SELECT quote(a) || ',' || quote(b) FROM n ORDER BY rowid")), QStringLiteral("7,7\n7,NULL"));

    // A column added through a script, and one added behind the connection's back.
    QString error;
    // exec() returns 0 on success and fills `error` otherwise.
    ASSERT_EQ(db.exec(QStringLiteral("ALTER TABLE t ADD COLUMN w DEFAULT 'x'"), error), 0) << error.toStdString();
    Sqlite3Cursor added = db.queryThrow(select(2));
    ASSERT_TRUE(added.moveNext());
    EXPECT_EQ(added.getText("w"), QStringLiteral("x"));
    // Replaces the cursor that stands on a row with one that has not been stepped. In SQLite's
    // default journal mode a half-read SELECT keeps a shared lock, and that would block the
    // shell's ALTER.
    added = Sqlite3Cursor(db.queryThrow(select(1)));
    shell(path, QStringLiteral("ALTER TABLE t ADD COLUMN z DEFAULT 'y'"));
    Sqlite3Cursor outside = db.queryThrow(select(2));
    ASSERT_TRUE(outside.moveNext());
    // The statement text is older than the column, so `SELECT *` has to be expanded again for `z`
    // to appear.
    EXPECT_EQ(outside.getText("z"), QStringLiteral("y"));
}

TEST(Sqlite3InsertTest, BuildsOneTextPerColumnListAndQuotesKeywordColumns)
{
    // `replace` is an SQL keyword, so the generated statement has to quote it to be certain that
    // it is read as a column.
    const QString path = newDbFile(QStringLiteral("insert"), QStringLiteral("CREATE TABLE m(\"replace\", t TEXT, b BLOB, n);"));
    Sqlite3DB db;
    db.openThrow(path, 2);
    Sqlite3Insert first("m");
    first.add("replace", 5);
    first.addIfNotEmpty("t", QStringLiteral("it's"));
    // An empty byte array is still a value and is stored as an empty blob; the invalid variant in
    // the next line is stored as NULL.
    first.add("b", QByteArray());
    first.add("n", QVariant());
    db.executeThrow(first.sql());
    Sqlite3Insert second("m");
    second.add("replace", 6);
    // An empty string leaves the column out of the statement altogether, so `t` takes its default,
    // which is NULL here.
    second.addIfNotEmpty("t", QString());
    db.executeThrow(second.sql());
    // With no columns added, the statement inserts a row of defaults, the third line of the
    // expected output.
    Sqlite3Insert none("m");
    db.executeThrow(none.sql());
    EXPECT_EQ(first.sql().sql(), QStringLiteral("INSERT INTO m(\"replace\",\"t\",\"b\",\"n\") VALUES(?,?,?,?)"));
    EXPECT_EQ(shell(path, QStringLiteral("SELECT quote(\"replace\") || '|' || quote(t) || '|' || typeof(b) || '|' || typeof(n) FROM m ORDER BY rowid")),
              QStringLiteral("5|'it''s'|blob|null\n6|NULL|null|null\nNULL|NULL|null|null"));
}

// Rows go many to a statement, in the order they were added, across changes of columns and the
// statement boundary; REPLACE takes the colliding row's place; a failed statement drops its rows.
TEST(Sqlite3InsertBatchTest, KeepsOrderAcrossColumnChangesAndStatementBoundaries)
{
    const QString path = newDbFile(QStringLiteral("insert-batch"), QStringLiteral("CREATE TABLE m(k INTEGER PRIMARY KEY, a, b DEFAULT 'd');"));
    Sqlite3DB db;
    db.openThrow(path, 2);
    Sqlite3InsertBatch batch(db, 3);
    // The column lists form three runs: k 1 to 3 have two columns, 4 and 5 add `b`, and 6 to 8 go
    // back to two. Rows with different columns cannot share one VALUES list, yet all must arrive
    // in order.
    for (int k = 1; k <= 8; ++k) {
        Sqlite3Insert row("m");
        row.add("k", k);
        row.add("a", QStringLiteral("a%1").arg(k));
        if (k == 4 || k == 5)
            row.add("b", k);
        batch.add(std::move(row));
    }
    batch.add(Sqlite3Insert("m")); // the defaults, k 9
    // Rows may still be waiting in the batch; without this call the shell would not see them.
    batch.flush();
    EXPECT_TRUE(batch.isEmpty());
    Sqlite3InsertBatch replacing(db, 100);
    // REPLACE deletes the row that holds k 2 and inserts a new one. It does not merge them, so
    // `b`, which is not given, falls back to its default.
    Sqlite3Insert again("m", Sqlite3Insert::OnConflict::Replace);
    again.add("k", 2);
    again.add("a", QStringLiteral("new"));
    replacing.add(std::move(again));
    replacing.flush();
    // ifnull shows a NULL as '-', as in the last row, where only the defaults were stored.
    // Concatenating with NULL would otherwise lose the whole entry.
    EXPECT_EQ(shell(path, QStringLiteral("SELECT group_concat(k || ':' || ifnull(a, '-') || ':' || b, ' ') FROM (SELECT * FROM m ORDER BY k)")),
        QStringLiteral("1:a1:d 2:new:d 3:a3:d 4:a4:4 5:a5:5 6:a6:d 7:a7:d 8:a8:d 9:-:d"));

    Sqlite3InsertBatch failing(db, 100);
    // The valid row comes first, so the check for k 20 shows that the collision of the second row
    // takes the first one down with it.
    for (int k : {20, 1}) { // 1 is taken
        Sqlite3Insert row("m");
        row.add("k", k);
        failing.add(std::move(row));
    }
    EXPECT_FALSE(errorOf([&] { failing.flush(); }).empty());
    // The rows are dropped after the failure, so a later flush does not send them again.
    EXPECT_TRUE(failing.isEmpty());
    EXPECT_EQ(shell(path, QStringLiteral("SELECT count(*) FROM m WHERE k = 20")), QStringLiteral("0"));
}

// ---- Values in and out -------------------------------------------------------------------------

struct ValueCase {
    const char* name;
    // Must add exactly one parameter, for the single placeholder of the insert.
    std::function<void(Sqlite3Sql&)> bind;
    const char* stored; // typeof and quote as the shell prints them
    // An invalid QVariant means NULL.
    QVariant read;      // what getRow gives back
};

void PrintTo(const ValueCase& c, std::ostream* os)
{
    *os << c.name;
}

class ValueRoundTrip : public ::testing::TestWithParam<ValueCase> {};

TEST_P(ValueRoundTrip, StoresTheBoundTypeAndReadsItBack)
{
    const ValueCase& c = GetParam();
    const QString path = newDbFile(QStringLiteral("value-%1").arg(QString::fromLatin1(c.name)), QStringLiteral("CREATE TABLE v(x);"));
    Sqlite3DB db;
    db.openThrow(path, 2);
    Sqlite3Sql insert("INSERT INTO v(x) VALUES(?)");
    c.bind(insert);
    db.executeThrow(insert);

    // Read through the shell, so a mistake made the same way in writing and in reading cannot
    // cancel itself out.
    EXPECT_EQ(shell(path, QStringLiteral("SELECT typeof(x) || '|' || quote(x) FROM v")), QString::fromUtf8(c.stored));

    Sqlite3Cursor cursor = db.queryThrow("SELECT x FROM v");
    ASSERT_TRUE(cursor.moveNext());
    const QVariant value = cursor.getRow().val(QStringLiteral("x"));
    // The type is checked separately because QVariant's comparison converts between numeric types,
    // so an int and a qint64 of the same value would pass as equal.
    EXPECT_EQ(value.typeId(), c.read.typeId());
    EXPECT_EQ(value, c.read);
    // The column is called `x`; asking for `X` checks here and below that the cursor's lookup
    // ignores case.
    EXPECT_EQ(cursor.isNull(QStringLiteral("X")), !c.read.isValid());
    // Besides getRow(), the value is read with the getter that fits its type. Real numbers and
    // NULL are checked through the row alone.
    switch (c.read.typeId()) {
    case QMetaType::LongLong:
        EXPECT_EQ(cursor.getInt64(QStringLiteral("X")), c.read.toLongLong());
        break;
    case QMetaType::QString:
        EXPECT_EQ(cursor.getText(QStringLiteral("X")), c.read.toString());
        break;
    case QMetaType::QByteArray:
        EXPECT_EQ(cursor.getBlob(QStringLiteral("X")), c.read.toByteArray());
        break;
    default:
        break;
    }
}

// The literal is split before the "e" because a hex escape takes every hex digit that follows it:
// \x9Fe would be read as one number that is too large.
const QString kUnicode = QString::fromUtf8("Gr\xC3\xBC\xC3\x9F" "e \xF0\x9F\x99\x82 \"q\" 'a'");
// The length is given because the data contains zero bytes, at which a plain C string would end.
// The four bytes are 00 61 00 FF.
const QByteArray kNulBlob("\0a\0\xff", 4);

// Only an invalid variant is stored as NULL: a null QString becomes empty text and a default
// QByteArray an empty blob. The unsigned 4000000000 is too large for a 32-bit int and must be
// bound as 64 bits. A bool has no storage type of its own in SQLite and comes back as the integer
// 1.
INSTANTIATE_TEST_SUITE_P(
    Types, ValueRoundTrip,
    ::testing::Values(
        ValueCase{"Int64Max", [](Sqlite3Sql& s) { s.addInt64Param(std::numeric_limits<qint64>::max()); },
                  "integer|9223372036854775807", QVariant(std::numeric_limits<qint64>::max())},
        ValueCase{"Int64Min", [](Sqlite3Sql& s) { s.addInt64Param(std::numeric_limits<qint64>::min()); },
                  "integer|-9223372036854775808", QVariant(std::numeric_limits<qint64>::min())},
        ValueCase{"Int", [](Sqlite3Sql& s) { s.addIntParam(-42); }, "integer|-42", QVariant(qint64(-42))},
        ValueCase{"Text", [](Sqlite3Sql& s) { s.addTextParam(kUnicode); },
                  "text|'Gr\xC3\xBC\xC3\x9F" "e \xF0\x9F\x99\x82 \"q\" ''a'''", QVariant(kUnicode)},
        ValueCase{"NullStringIsEmptyText", [](Sqlite3Sql& s) { s.addTextParam(QString()); }, "text|''", QVariant(QString())},
        ValueCase{"BlobWithNulBytes", [](Sqlite3Sql& s) { s.addBlobParam(kNulBlob); }, "blob|X'006100FF'", QVariant(kNulBlob)},
        ValueCase{"EmptyBlobIsNotNull", [](Sqlite3Sql& s) { s.addBlobParam(QByteArray()); }, "blob|X''", QVariant(QByteArray())},
        ValueCase{"NullVariant", [](Sqlite3Sql& s) { s.addParam(QVariant()); }, "null|NULL", QVariant()},
        ValueCase{"RealVariant", [](Sqlite3Sql& s) { s.addParam(QVariant(2.5)); }, "real|2.5", QVariant(2.5)},
        ValueCase{"BoolVariant", [](Sqlite3Sql& s) { s.addParam(QVariant(true)); }, "integer|1", QVariant(qint64(1))},
        ValueCase{"UIntVariant", [](Sqlite3Sql& s) { s.addParam(QVariant(4000000000u)); }, "integer|4000000000",
                  QVariant(qint64(4000000000))},
        ValueCase{"BlobVariant", [](Sqlite3Sql& s) { s.addParam(QVariant(kNulBlob)); }, "blob|X'006100FF'", QVariant(kNulBlob)}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Sqlite3CursorTest, GetIntKeepsTheLow32Bits)
{
    struct Case {
        qint64 stored;
        int asInt;
    };
    // 0x100000005 loses its upper half and leaves 5. 0x80000000 has just the top bit of the low
    // half set, which as a signed int is the smallest value.
    const Case cases[] = {{0x100000005LL, 5}, {-1, -1}, {0x80000000LL, std::numeric_limits<int>::min()}, {0x7fffffff, 0x7fffffff}};
    Sqlite3DB db;
    db.openThrow(newDbFile(QStringLiteral("getint")), 6);
    for (const Case& c : cases) {
        // The value is selected straight from the parameter, so no table is needed and no column
        // type can change it.
        Sqlite3Sql sql("SELECT ? AS n");
        sql.addInt64Param(c.stored);
        Sqlite3Cursor cursor = db.queryThrow(sql);
        ASSERT_TRUE(cursor.moveNext());
        EXPECT_EQ(cursor.getInt(QStringLiteral("n")), c.asInt) << c.stored;
        // The stored value itself is whole; only getInt() cuts it down.
        EXPECT_EQ(cursor.getInt64(QStringLiteral("n")), c.stored);
    }
}

TEST(Sqlite3CursorTest, FindsColumnsIgnoringCaseAndGivesNothingWhereThereIsNoValue)
{
    // The key is larger than 32 bits, and the names mix upper and lower case so that lookups in
    // another case mean something.
    const QString path = newDbFile(QStringLiteral("names"), QStringLiteral("CREATE TABLE k(ROWID INTEGER PRIMARY KEY, Name TEXT, Data BLOB);"
                                                                          "INSERT INTO k VALUES(9000000000, 'nine', X'00FF');"));
    Sqlite3DB db;
    db.openThrow(path, 1);
    Sqlite3Cursor cursor = db.queryThrow("SELECT * FROM k");

    // Before the first row.
    EXPECT_EQ(cursor.getInt64(QStringLiteral("rowid")), 0);
    EXPECT_EQ(cursor.getText(QStringLiteral("name")), QString());
    // A column that exists but has no current row counts as null.
    EXPECT_TRUE(cursor.isNull(QStringLiteral("name")));

    ASSERT_TRUE(cursor.moveNext());
    EXPECT_EQ(cursor.getInt64(QStringLiteral("rowid")), 9000000000LL);
    EXPECT_EQ(cursor.getText(QStringLiteral("NAME")), QStringLiteral("nine"));
    EXPECT_EQ(cursor.getBlob(QStringLiteral("data")), QByteArray("\x00\xff", 2));
    EXPECT_EQ(cursor.getInt64(0), 9000000000LL);
    EXPECT_EQ(cursor.getText(1), QStringLiteral("nine"));
    EXPECT_FALSE(cursor.isNull(QStringLiteral("Name")));
    // The keys come back sorted and in the spelling of the table, not in the column order ROWID,
    // Name, Data.
    EXPECT_EQ(cursor.getRow().keys(), (QList<QString>{QStringLiteral("Data"), QStringLiteral("Name"), QStringLiteral("ROWID")}));

    // Columns the result lacks.
    EXPECT_EQ(cursor.getInt(QStringLiteral("missing")), 0);
    EXPECT_EQ(cursor.getInt64(QStringLiteral("missing")), 0);
    EXPECT_EQ(cursor.getText(QStringLiteral("missing")), QString());
    EXPECT_EQ(cursor.getBlob(QStringLiteral("missing")), QByteArray());
    EXPECT_TRUE(cursor.isNull(QStringLiteral("missing")));
    // Three columns have the indexes 0 to 2, so 3 is just past the end and -1 just before the
    // start. Both give an empty value instead of an error.
    EXPECT_EQ(cursor.getInt64(3), 0);
    EXPECT_EQ(cursor.getText(-1), QString());

    // After the last row.
    EXPECT_FALSE(cursor.moveNext());
    EXPECT_EQ(cursor.getInt64(QStringLiteral("rowid")), 0);
    EXPECT_EQ(cursor.getText(1), QString());
    // A row taken without a current position has no columns at all, rather than columns that hold
    // NULL.
    EXPECT_TRUE(cursor.getRow().isEmpty());
}

TEST(Sqlite3CursorTest, CountLeavesTheCursorWhereItIsAndTheEndIsFinal)
{
    const QString path = newDbFile(QStringLiteral("count"), QStringLiteral("CREATE TABLE t(n); INSERT INTO t VALUES(1),(2),(3),(4),(5);"));
    Sqlite3DB db;
    db.openThrow(path, 2);
    Sqlite3Sql sql("SELECT n FROM t WHERE n > ? ORDER BY n");
    // The bound value matters to count(): without it the comparison would be with NULL and no row
    // would match. With 2, the rows 3, 4 and 5 remain.
    sql.addIntParam(2);
    Sqlite3Cursor cursor = db.queryThrow(sql);
    // Counted before the first step; the moveNext() after it must still deliver the first row.
    EXPECT_EQ(cursor.count(), 3);
    ASSERT_TRUE(cursor.moveNext());
    EXPECT_EQ(cursor.getInt(QStringLiteral("n")), 3);
    EXPECT_EQ(cursor.count(), 3);
    // The row that was current before the count is still current after it.
    EXPECT_EQ(cursor.getInt(QStringLiteral("n")), 3);
    ASSERT_TRUE(cursor.moveNext());
    EXPECT_EQ(cursor.getInt(QStringLiteral("n")), 4);
    ASSERT_TRUE(cursor.moveNext());
    EXPECT_FALSE(cursor.moveNext());
    // A finished statement must not quietly start over.
    EXPECT_FALSE(cursor.moveNext());
    // Counting works after the end as well and gives the full number, not the rows that are left.
    EXPECT_EQ(cursor.count(), 3);

    Sqlite3Sql none("SELECT n FROM t WHERE n > ?");
    none.addIntParam(99);
    EXPECT_EQ(db.queryThrow(none).count(), 0);
}

TEST(Sqlite3CursorTest, CopiesShareOnePosition)
{
    Sqlite3DB db;
    db.openThrow(newDbFile(QStringLiteral("copies")), 6);
    Sqlite3Cursor first = db.queryThrow("SELECT 1 AS n UNION ALL SELECT 2 UNION ALL SELECT 3");
    // A copy refers to the same running statement. Moving either cursor moves both, so a copy
    // cannot be used to remember a position.
    Sqlite3Cursor second = first;
    ASSERT_TRUE(first.moveNext());
    EXPECT_EQ(second.getInt(QStringLiteral("n")), 1);
    ASSERT_TRUE(second.moveNext());
    EXPECT_EQ(first.getInt(QStringLiteral("n")), 2);
}

// ---- Failures --------------------------------------------------------------------------------

struct FailureCase {
    const char* name;
    // Runs against an open database whose table `u` holds the value 1. It has to throw by itself;
    // its result is not looked at.
    std::function<void(Sqlite3DB&)> action;
    const char* message; // SQLite's own text, which must reach the caller
};

void PrintTo(const FailureCase& c, std::ostream* os)
{
    *os << c.name;
}

class Failures : public ::testing::TestWithParam<FailureCase> {};

TEST_P(Failures, ThrowRuntimeErrorWithSqlitesMessage)
{
    const FailureCase& c = GetParam();
    Sqlite3DB db;
    db.openThrow(newDbFile(QStringLiteral("fail-%1").arg(QString::fromLatin1(c.name)),
                           QStringLiteral("CREATE TABLE u(k UNIQUE); INSERT INTO u VALUES(1);")),
                 2);
    const std::string message = errorOf([&] { c.action(db); });
    // Searched for as a part of the text, so the wrapper may put words of its own around SQLite's
    // message.
    EXPECT_NE(message.find(c.message), std::string::npos) << message;
}

// The cases fail at different stages: in preparing, binding, stepping, in transaction control and
// on a closed connection. The abs() case prepares without error and fails only when stepped, since
// the smallest 64-bit integer has no positive counterpart. It is written as a subtraction because
// the number without its sign does not fit an integer and would be read as a real.
INSTANTIATE_TEST_SUITE_P(
    Sqlite, Failures,
    ::testing::Values(FailureCase{"Syntax", [](Sqlite3DB& db) { db.queryThrow("SELEC 1"); }, "syntax error"},
                      FailureCase{"NoTable", [](Sqlite3DB& db) { db.executeThrow("DELETE FROM nowhere"); }, "no such table"},
                      FailureCase{"Unique", [](Sqlite3DB& db) { db.executeThrow("INSERT INTO u VALUES(1)"); }, "UNIQUE constraint failed"},
                      FailureCase{"TooManyParameters",
                                  [](Sqlite3DB& db) {
                                      // One placeholder and two values: binding the second has no
                                      // position to go to and fails.
                                      Sqlite3Sql sql("SELECT ?");
                                      sql.addIntParam(1);
                                      sql.addIntParam(2);
                                      db.queryThrow(sql);
                                  },
                                  "column index out of range"},
                      FailureCase{"WhileStepping", [](Sqlite3DB& db) { db.queryThrow("SELECT abs(-9223372036854775807 - 1)").moveNext(); },
                                  "integer overflow"},
                      FailureCase{"CommitWithoutTransaction", [](Sqlite3DB& db) { db.commitTran(); }, "no transaction is active"},
                      FailureCase{"RollbackWithoutTransaction", [](Sqlite3DB& db) { db.rollbackTran(); }, "no transaction is active"},
                      FailureCase{"NestedBegin",
                                  [](Sqlite3DB& db) {
                                      db.beginTran();
                                      // SQLite does not nest BEGIN, so the second call fails while
                                      // the first transaction stays open.
                                      db.beginTran();
                                  },
                                  "within a transaction"},
                      FailureCase{"Closed",
                                  [](Sqlite3DB& db) {
                                      db.close();
                                      db.queryThrow("SELECT 1");
                                  },
                                  "not open"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Sqlite3DBTest, ExecRunsEveryStatementAndReportsWithoutThrowing)
{
    const QString path = newDbFile(QStringLiteral("exec"));
    Sqlite3DB db;
    QString error = QStringLiteral("stale");
    // Used before opening: unlike queryThrow(), exec() reports this through its return value and
    // the text.
    EXPECT_NE(db.exec(QStringLiteral("SELECT 1"), error), 0);
    EXPECT_FALSE(error.isEmpty());

    db.openThrow(path, 6);
    EXPECT_EQ(db.exec(QStringLiteral("CREATE TABLE a(x); INSERT INTO a VALUES(1); INSERT INTO a VALUES(2);"), error), 0);
    // The text left by the failed call above must have been cleared.
    EXPECT_TRUE(error.isEmpty());
    EXPECT_EQ(shell(path, QStringLiteral("SELECT group_concat(x) FROM a")), QStringLiteral("1,2"));

    // Execution stops at the first failing statement. The 3 before it stays, since each statement
    // commits by itself outside a transaction, and the 5 after it is never inserted.
    EXPECT_NE(db.exec(QStringLiteral("INSERT INTO a VALUES(3); INSERT INTO nowhere VALUES(4); INSERT INTO a VALUES(5);"), error), 0);
    EXPECT_TRUE(error.contains(QStringLiteral("no such table"))) << error.toStdString();
    EXPECT_EQ(shell(path, QStringLiteral("SELECT group_concat(x) FROM a")), QStringLiteral("1,2,3"));
}

TEST(Sqlite3DBTest, LastInsertIdIsTheNewRowid)
{
    const QString path = newDbFile(QStringLiteral("lastid"), QStringLiteral("CREATE TABLE t(id INTEGER PRIMARY KEY, v);"));
    Sqlite3DB db;
    // Without a connection the answer is 0 and not an error.
    EXPECT_EQ(db.lastInsertId(), 0);
    db.openThrow(path, 2);
    // An id above 32 bits, to show that it is not cut down on the way out.
    db.executeThrow("INSERT INTO t(id, v) VALUES(5000000000, 'a')");
    EXPECT_EQ(db.lastInsertId(), 5000000000LL);
    db.executeThrow("INSERT INTO t(v) VALUES('b')");
    // SQLite picks this id itself, so it is compared with what the shell finds and not with a
    // fixed number.
    EXPECT_EQ(QString::number(db.lastInsertId()), shell(path, QStringLiteral("SELECT id FROM t WHERE v = 'b'")));
}

// ---- Table descriptions ------------------------------------------------------------------------

TEST(Sqlite3DBTest, TbInfoDescribesEveryColumn)
{
    // Each column covers a case: a primary key, NOT NULL with an empty default, a name with a
    // space and a quote, no type at all, and a default of 0.
    const QString path = newDbFile(QStringLiteral("tbinfo"), QStringLiteral("CREATE TABLE c(id INTEGER PRIMARY KEY, name TEXT NOT NULL DEFAULT '',"
                                                                           " \"odd \"\"col\" BLOB, bare, n NUMERIC DEFAULT 0);"));
    Sqlite3DB db;
    db.openThrow(path, 1);
    // The table was created as `c`; asking for `C` shows that its name is matched without regard
    // to case.
    const QHash<QString, _SqliteCol> columns = db.tbInfo(QStringLiteral("C"));
    ASSERT_EQ(columns.size(), 5);

    struct Expected {
        const char* name;
        const char* type;
        bool notNull, hasDefault, primaryKey;
    };
    // An empty string and 0 both count as defaults. The primary key was not declared NOT NULL, so
    // `notNull` stays false for it.
    const Expected expected[] = {{"id", "INTEGER", false, false, true},
                                 {"name", "TEXT", true, true, false},
                                 {"odd \"col", "BLOB", false, false, false},
                                 {"bare", "", false, false, false},
                                 {"n", "NUMERIC", false, true, false}};
    for (const Expected& e : expected) {
        const QString name = QString::fromUtf8(e.name);
        // Asserted before the lookup, because a QHash gives a default-constructed value for a
        // missing key, and the checks below would then report misleading differences.
        ASSERT_TRUE(columns.contains(name)) << e.name;
        const _SqliteCol& column = columns[name];
        EXPECT_EQ(column.name, name);
        EXPECT_EQ(column.type, QString::fromUtf8(e.type)) << e.name;
        EXPECT_EQ(column.notNull, e.notNull) << e.name;
        EXPECT_EQ(column.hasDefault, e.hasDefault) << e.name;
        EXPECT_EQ(column.primaryKey, e.primaryKey) << e.name;
    }

    // An unknown table gives an empty description, not an exception.
    EXPECT_TRUE(db.tbInfo(QStringLiteral("nowhere")).isEmpty());
    // The table name is a bound value, never SQL.
    EXPECT_TRUE(db.tbInfo(QStringLiteral("c'); DROP TABLE c; --")).isEmpty());
    EXPECT_EQ(shell(path, QStringLiteral("SELECT count(*) FROM sqlite_master WHERE name = 'c'")), QStringLiteral("1"));
}

TEST(Sqlite3DBTest, TableSchemasHoldsEveryTableWithItsCreateTextAndNothingElse)
{
    // The view, the index and the trigger also have entries in sqlite_master and must be left out.
    // The dropped table must leave no trace.
    const QString path = newDbFile(QStringLiteral("schemas"),
                                   QStringLiteral("CREATE TABLE a(x INTEGER); CREATE TABLE \"Mixed Case\"(y TEXT DEFAULT 'v');"
                                                  "CREATE VIEW v AS SELECT x FROM a; CREATE INDEX a_x ON a(x);"
                                                  "CREATE TRIGGER a_t AFTER INSERT ON a BEGIN SELECT 1; END;"
                                                  "CREATE TABLE gone(z); DROP TABLE gone;"));
    Sqlite3DB db;
    db.openThrow(path, 1);
    const QHash<QString, QString> tables = db.tableSchemas();
    QStringList listed;
    for (auto it = tables.cbegin(); it != tables.cend(); ++it)
        listed.append(it.key() + QLatin1Char('|') + it.value());
    // A QHash has no fixed order, so the lines are sorted before they are compared with the
    // shell's sorted output.
    listed.sort();
    EXPECT_EQ(listed.join(QLatin1Char('\n')),
              shell(path, QStringLiteral("SELECT name || '|' || sql FROM sqlite_master WHERE type = 'table' ORDER BY name")));
    EXPECT_EQ(tables.size(), 2);
    // The key is the bare name, while the text keeps the quotes exactly as they were written.
    EXPECT_EQ(tables.value(QStringLiteral("Mixed Case")), QStringLiteral("CREATE TABLE \"Mixed Case\"(y TEXT DEFAULT 'v')"));

    Sqlite3DB empty;
    empty.openThrow(QStringLiteral(":memory:"), 2);
    EXPECT_TRUE(empty.tableSchemas().isEmpty());
}

// The five classes into which SQLite sorts every declared column type.
enum class Affinity { Integer, Text, Blob, Real, Numeric };

struct AffinityCase {
    const char* declared;
    Affinity affinity;
};

void PrintTo(const AffinityCase& c, std::ostream* os)
{
    *os << '"' << c.declared << '"';
}

class ColumnAffinity : public ::testing::TestWithParam<AffinityCase> {};

// What SQLite itself makes of a declared type: CAST follows the same affinity rules, and
// '12' and '1.5' cast differently under each of the five.
Affinity sqliteAffinity(Sqlite3DB& db, const QString& declared)
{
    // Test-only: the declared types are this file's own constants.
    Sqlite3Cursor c = db.queryThrow(QStringLiteral("SELECT typeof(CAST('12' AS %1)) AS a, typeof(CAST('1.5' AS %1)) AS b").arg(declared));
    EXPECT_TRUE(c.moveNext());
    const QString a = c.getText(QStringLiteral("a"));
    const QString b = c.getText(QStringLiteral("b"));
    if (a == QLatin1String("text"))
        return Affinity::Text;
    if (a == QLatin1String("blob"))
        return Affinity::Blob;
    if (a == QLatin1String("real"))
        return Affinity::Real;
    // Integer and Numeric both turn '12' into an integer, so '1.5' has to decide: a cast to
    // Integer cuts it to 1, while Numeric keeps it as a real.
    return b == QLatin1String("integer") ? Affinity::Integer : Affinity::Numeric;
}

TEST_P(ColumnAffinity, TypeTestsFollowSqlitesRules)
{
    const AffinityCase& c = GetParam();
    _SqliteCol column;
    column.type = QString::fromLatin1(c.declared);
    EXPECT_EQ(column.isInteger(), c.affinity == Affinity::Integer);
    EXPECT_EQ(column.isText(), c.affinity == Affinity::Text);
    EXPECT_EQ(column.isBlob(), c.affinity == Affinity::Blob);
    EXPECT_EQ(column.isReal(), c.affinity == Affinity::Real);
    // isNumeric() is the wider test: it also holds for Integer and Real columns, whereas the four
    // above exclude one another.
    EXPECT_EQ(column.isNumeric(), c.affinity == Affinity::Integer || c.affinity == Affinity::Real || c.affinity == Affinity::Numeric);

    if (column.type.isEmpty())
        return; // there is no type name to cast to; SQLite documents this case as BLOB
    Sqlite3DB db;
    db.openThrow(QStringLiteral(":memory:"), 2);
    // Checks the table of expectations itself against SQLite, so a wrong entry there cannot pass
    // just because the class agrees with it.
    EXPECT_EQ(sqliteAffinity(db, column.type), c.affinity) << c.declared;
}

// SQLite looks for fragments in a fixed order: INT first, then CHAR, CLOB and TEXT, then BLOB,
// then REAL, FLOA and DOUB. So "FLOATING POINT" is Integer because of the INT in POINT, "CHARINT"
// is Integer too, and "BLOBTEXT" is Text. "STRING" matches nothing and falls to Numeric.
INSTANTIATE_TEST_SUITE_P(
    DeclaredTypes, ColumnAffinity,
    ::testing::Values(AffinityCase{"INT", Affinity::Integer}, AffinityCase{"INTEGER", Affinity::Integer},
                      AffinityCase{"tinyint", Affinity::Integer}, AffinityCase{"UNSIGNED BIG INT", Affinity::Integer},
                      AffinityCase{"INT8", Affinity::Integer}, AffinityCase{"FLOATING POINT", Affinity::Integer},
                      AffinityCase{"CHARINT", Affinity::Integer}, AffinityCase{"CHARACTER(20)", Affinity::Text},
                      AffinityCase{"VARCHAR(255)", Affinity::Text}, AffinityCase{"NCHAR(55)", Affinity::Text},
                      AffinityCase{"text", Affinity::Text}, AffinityCase{"CLOB", Affinity::Text},
                      AffinityCase{"BLOBTEXT", Affinity::Text}, AffinityCase{"BLOB", Affinity::Blob}, AffinityCase{"", Affinity::Blob},
                      AffinityCase{"REAL", Affinity::Real}, AffinityCase{"DOUBLE PRECISION", Affinity::Real},
                      AffinityCase{"float", Affinity::Real}, AffinityCase{"NUMERIC", Affinity::Numeric},
                      AffinityCase{"DECIMAL(10,5)", Affinity::Numeric}, AffinityCase{"BOOLEAN", Affinity::Numeric},
                      AffinityCase{"DATETIME", Affinity::Numeric}, AffinityCase{"STRING", Affinity::Numeric}),
    [](const auto& info) {
        // Test names may hold only letters, digits and underscores, so other characters are
        // replaced. "VARCHAR(255)" becomes "VARCHAR_255_" with the index after it, which keeps
        // names apart that would otherwise end up the same.
        std::string name;
        for (const char* p = info.param.declared; *p; ++p)
            name += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
        return name.empty() ? std::string("Untyped") : name + "_" + std::to_string(info.index);
    });

// ---- Rows --------------------------------------------------------------------------------------

TEST(Sqlite3RowTest, InsertSqlBindsEachValueByItsTypeAndRowsCopyExactly)
{
    // The last column's name contains a quote and a space; inside a quoted SQL name the quote is
    // written twice.
    const QString schema = QStringLiteral("CREATE TABLE r(i, f, t, b, e, n, \"a\"\"b c\");");
    const QString source = newDbFile(QStringLiteral("row-source"), schema);
    const QString target = newDbFile(QStringLiteral("row-target"), schema);

    Sqlite3Row row;
    row[QStringLiteral("i")] = QVariant(std::numeric_limits<qint64>::min());
    row[QStringLiteral("f")] = QVariant(-0.125);
    row[QStringLiteral("t")] = QVariant(kUnicode);
    row[QStringLiteral("b")] = QVariant(kNulBlob);
    row[QStringLiteral("e")] = QVariant(QByteArray());
    row[QStringLiteral("n")] = QVariant();
    // The row's key is the plain name with a single quote character; doubling it is left to
    // insertSql().
    row[QStringLiteral("a\"b c")] = QVariant(7);

    Sqlite3DB db;
    db.openThrow(source, 2);
    // The empty list excludes no column.
    db.executeThrow(row.insertSql(QStringLiteral("r"), {}));
    const QString dump = QStringLiteral("SELECT typeof(i), quote(i), typeof(f), quote(f), typeof(t), quote(t), typeof(b), quote(b),"
                                        " typeof(e), quote(e), typeof(n), typeof(\"a\"\"b c\"), quote(\"a\"\"b c\") FROM r");
    EXPECT_EQ(shell(source, dump),
              QString::fromUtf8("integer|-9223372036854775808|real|-0.125|text|'Gr\xC3\xBC\xC3\x9F" "e \xF0\x9F\x99\x82 \"q\" ''a'''|"
                                "blob|X'006100FF'|blob|X''|null|integer|7"));

    // A row read back and inserted elsewhere gives the very same stored values.
    Sqlite3Cursor cursor = db.queryThrow("SELECT * FROM r");
    ASSERT_TRUE(cursor.moveNext());
    const Sqlite3Row read = cursor.getRow();
    // The NULL column is counted too: it is present in the row with an invalid value, not left
    // out.
    EXPECT_EQ(read.size(), 7);
    Sqlite3DB copy;
    copy.openThrow(target, 2);
    copy.executeThrow(read.insertSql(QStringLiteral("r"), {}));
    // The dump includes typeof() for each column, so a value that looks the same but changed its
    // type on the way would be noticed.
    EXPECT_EQ(shell(target, dump), shell(source, dump));
}

TEST(Sqlite3RowTest, ExcludedColumnsAreMatchedIgnoringCase)
{
    const QString path = newDbFile(QStringLiteral("row-excluded"), QStringLiteral("CREATE TABLE r(ID INTEGER PRIMARY KEY, Name, Extra DEFAULT 'dflt');"
                                                                                "INSERT INTO r VALUES(41, 'old', 'x');"));
    Sqlite3Row row;
    row[QStringLiteral("ID")] = 41;
    row[QStringLiteral("Name")] = QStringLiteral("new");
    row[QStringLiteral("Extra")] = QStringLiteral("given");
    Sqlite3DB db;
    db.openThrow(path, 2);
    // Both exclusions are spelled differently from the row's keys. Only Name is left, so SQLite
    // assigns the next id, 42, and Extra takes its default. An exclusion that missed ID would
    // collide with row 41.
    db.executeThrow(row.insertSql(QStringLiteral("r"), {QStringLiteral("id"), QStringLiteral("EXTRA")}));
    EXPECT_EQ(shell(path, QStringLiteral("SELECT ID || ',' || Name || ',' || Extra FROM r ORDER BY ID")),
              QStringLiteral("41,old,x\n42,new,dflt"));
}

TEST(Sqlite3RowTest, NothingLeftInsertsTheDefaults)
{
    const QString path = newDbFile(QStringLiteral("row-defaults"), QStringLiteral("CREATE TABLE r(id INTEGER PRIMARY KEY, v DEFAULT 'd');"));
    Sqlite3Row all;
    all[QStringLiteral("v")] = QStringLiteral("skipped");
    const Sqlite3Row empty;
    // Two ways to have no columns: all of them excluded, and none set in the first place. SQLite
    // does not accept an empty column list, so both need the DEFAULT VALUES form.
    for (const Sqlite3Sql& sql : {all.insertSql(QStringLiteral("r"), {QStringLiteral("V")}), empty.insertSql(QStringLiteral("r"), {})}) {
        EXPECT_EQ(sql.sql(), QStringLiteral("INSERT INTO r DEFAULT VALUES"));
        EXPECT_TRUE(sql.params().empty());
    }
    Sqlite3DB db;
    db.openThrow(path, 2);
    db.executeThrow(empty.insertSql(QStringLiteral("r"), {}));
    EXPECT_EQ(shell(path, QStringLiteral("SELECT id || v FROM r")), QStringLiteral("1d"));
}

TEST(Sqlite3RowTest, ColumnNamesNeverBecomeSql)
{
    const QString path = newDbFile(QStringLiteral("row-hostile"), QStringLiteral("CREATE TABLE r(v);"));
    Sqlite3Row row;
    // If this key were pasted in as it is, the insert would end early and the table would be
    // dropped. Quoted as a name, it is merely a column that does not exist.
    row[QStringLiteral("v) VALUES(1); DROP TABLE r; --")] = 1;
    Sqlite3DB db;
    db.openThrow(path, 2);
    const std::string message = errorOf([&] { db.executeThrow(row.insertSql(QStringLiteral("r"), {})); });
    EXPECT_NE(message.find("has no column named"), std::string::npos) << message;
    EXPECT_EQ(shell(path, QStringLiteral("SELECT count(*) FROM sqlite_master WHERE name = 'r'")), QStringLiteral("1"));
}

TEST(Sqlite3RowTest, SlotsAndReads)
{
    Sqlite3Row row;
    EXPECT_FALSE(row.val(QStringLiteral("a")).isValid());
    // Reading a missing column must not create it, so the row is still empty after the call above.
    EXPECT_TRUE(row.isEmpty());
    row[QStringLiteral("a")] = 3;
    // Writing to an existing name replaces its value: 3 is read and 4 takes its place.
    row[QStringLiteral("a")] = row.val(QStringLiteral("a")).toInt() + 1;
    EXPECT_EQ(row.val(QStringLiteral("a")).toInt(), 4);
    // val() is exact about case, unlike the exclusion list of insertSql() and the getters of the
    // cursor.
    EXPECT_FALSE(row.val(QStringLiteral("A")).isValid());

    // The same columns give the same statement, whatever order they were set in.
    Sqlite3Row other;
    other[QStringLiteral("z")] = 1;
    other[QStringLiteral("a")] = 2;
    Sqlite3Row same;
    same[QStringLiteral("a")] = 2;
    same[QStringLiteral("z")] = 1;
    EXPECT_EQ(other.insertSql(QStringLiteral("t"), {}).sql(), same.insertSql(QStringLiteral("t"), {}).sql());
    // The values must follow the columns into the common order; equal texts with values in the
    // order of setting would swap 1 and 2.
    EXPECT_EQ(other.insertSql(QStringLiteral("t"), {}).params(), same.insertSql(QStringLiteral("t"), {}).params());
}
