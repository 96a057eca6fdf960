// The database base class: lazy opening, edits bracketed in one transaction, and the two row
// operations. The file is inspected with the sqlite3 shell, independently of the wrapper.
#include "AbsDb.h"

#include "TestEnv.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QFileInfo>
#include <QProcess>

#include <ostream>
#include <stdexcept>

namespace {
// Drives AbsDb through NotesDb, a subclass that opens its file on demand and counts how often it
// does so. Tests prepare a file with the sqlite3 program, edit it through the class, and read it
// back with sqlite3, usually after closing the handle so that nothing uncommitted remains. Between
// them they pin when the file is opened, how the editing flag follows beginEdit and endEdit, and
// which failures arrive as exceptions.
QString shell(const QString& path, const QString& sql)
{
    QProcess process;
    process.start(QStringLiteral("sqlite3"), {QStringLiteral("-batch"), path, sql});
    EXPECT_TRUE(process.waitForFinished(30000));
    EXPECT_EQ(process.exitCode(), 0) << process.readAllStandardError().toStdString();
    return QString::fromUtf8(process.readAllStandardOutput()).trimmed();
}

// Used to compare a database file before and after an edit, byte for byte.
QByteArray fileBytes(const QString& path)
{
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::ReadOnly));
    return file.readAll();
}

// The smallest real database class: creates its file with one table on first use.
class NotesDb : public AbsDb {
public:
    explicit NotesDb(const QString& path)
        : path(path)
    {
    }

    // Does nothing while a handle is open, so calling it repeatedly is cheap and opens counts real
    // openings. After close the next call opens again, using whatever path holds at that moment.
    void openCheck() override
    {
        if (handle)
            return;
        openThrow(path, 6);
        // Reached only when openThrow did not throw, so failed attempts are not counted.
        ++opens;
        QString error;
        // exec reports failure by its return value and the error text; this turns it into an
        // exception, as openThrow does.
        if (exec(QStringLiteral("CREATE TABLE IF NOT EXISTS note(id INTEGER PRIMARY KEY, body TEXT);"), error) != 0)
            throw std::runtime_error(error.toStdString());
    }

    // Not const, because a test points it at another place between a close and the next opening.
    QString path;
    int opens = 0;
};

// Without setup SQL only the folder is made and the file stays absent, which lets tests check that
// nothing created it.
QString dbPath(const QString& folder, const QString& setupSql = QString())
{
    const QString path = testenv::freshDir(folder) + QStringLiteral("/notes.db");
    if (!setupSql.isEmpty())
        shell(path, setupSql);
    return path;
}

// The third body is NULL so that tests can tell a missing value from a text.
const QString kNotes = QStringLiteral("CREATE TABLE note(id INTEGER PRIMARY KEY, body TEXT);"
                                      "INSERT INTO note VALUES(1, 'one'), (2, 'two'), (3, NULL);");

// Leaves out id, so SQLite assigns the next one.
Sqlite3Row note(const QString& body)
{
    Sqlite3Row row;
    row[QStringLiteral("body")] = body;
    return row;
}
}

TEST(AbsDbTest, ConstructionOpensNothing)
{
    const QString path = dbPath(QStringLiteral("construct"));
    NotesDb db(path);
    EXPECT_EQ(db.handle, nullptr);
    EXPECT_FALSE(db.editing);
    EXPECT_FALSE(QFileInfo::exists(path));
}

TEST(AbsDbTest, EndEditWithoutBeginEditTouchesNothing)
{
    const QString path = dbPath(QStringLiteral("end-alone"));
    NotesDb db(path);
    // Both outcomes are tried, since neither may open the database when no edit was begun.
    db.endEdit(true);
    db.endEdit(false);
    EXPECT_EQ(db.opens, 0);
    EXPECT_EQ(db.handle, nullptr);
    EXPECT_FALSE(QFileInfo::exists(path));

    // Nor does it end a transaction that beginEdit did not open.
    db.openCheck();
    // Opens a transaction directly, which leaves editing false. endEdit(true) must therefore not
    // commit it; close drops the row and the count below is 0.
    db.beginTran();
    db.insertSqlRow(note(QStringLiteral("uncommitted")), QStringLiteral("note"), {});
    db.endEdit(true);
    db.close();
    EXPECT_EQ(shell(path, QStringLiteral("SELECT count(*) FROM note")), QStringLiteral("0"));
}

// rowsAfter lists the expected rows as id:body, joined by commas, with a dash for NULL.
struct EditCase {
    const char* name;
    bool commit;
    const char* rowsAfter;
};

// GoogleTest finds this overload by the argument's type and prints the case's name instead of its
// raw bytes.
void PrintTo(const EditCase& c, std::ostream* os)
{
    *os << c.name;
}

class EndEdit : public ::testing::TestWithParam<EditCase> {};

TEST_P(EndEdit, CommitsOrLeavesTheFileAsItWas)
{
    const EditCase& c = GetParam();
    const QString path = dbPath(QStringLiteral("edit-%1").arg(QString::fromLatin1(c.name)), kNotes);
    // Read before the class touches the file, as the reference for the rollback case.
    const QByteArray before = fileBytes(path);

    NotesDb db(path);
    db.beginEdit();
    EXPECT_TRUE(db.editing);
    db.insertSqlRow(note(QStringLiteral("four")), QStringLiteral("note"), {});
    // With the insert above and the delete below, one transaction holds all three kinds of change.
    db.executeThrow("UPDATE note SET body = 'ONE' WHERE id = 1");
    db.executeThrow("DELETE FROM note WHERE id = 2");
    db.endEdit(c.commit);
    EXPECT_FALSE(db.editing);
    db.close();

    // Without ifnull the third row would disappear: joining text to NULL gives NULL, and
    // group_concat skips NULLs.
    EXPECT_EQ(shell(path, QStringLiteral("SELECT group_concat(id || ':' || ifnull(body, '-'), ',') FROM note")), QString::fromLatin1(c.rowsAfter));
    if (!c.commit) {
        // Stricter than comparing rows: a rollback may not alter the file at all.
        EXPECT_EQ(fileBytes(path), before);
    }
}

// The case name becomes part of both the test's name and its folder, so it must be unique and made
// of plain letters or digits.
INSTANTIATE_TEST_SUITE_P(Outcomes, EndEdit,
                         ::testing::Values(EditCase{"Commit", true, "1:ONE,3:-,4:four"}, EditCase{"Rollback", false, "1:one,2:two,3:-"}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(AbsDbTest, FailedBeginEditLeavesEditingFalse)
{
    // SQLite creates a missing file but not missing folders, so opening fails here.
    NotesDb unopenable(testenv::freshDir(QStringLiteral("begin-fail")) + QStringLiteral("/missing/folder/notes.db"));
    EXPECT_THROW(unopenable.beginEdit(), std::runtime_error);
    EXPECT_FALSE(unopenable.editing);

    NotesDb busy(dbPath(QStringLiteral("begin-busy")));
    busy.openCheck();
    busy.beginTran();
    // The database is open this time; what fails is starting a transaction inside another.
    EXPECT_THROW(busy.beginEdit(), std::runtime_error);
    EXPECT_FALSE(busy.editing);
}

TEST(AbsDbTest, FailedEndEditLeavesEditingTrue)
{
    const QString path = dbPath(QStringLiteral("end-fail"), kNotes);
    NotesDb db(path);
    db.beginEdit();
    db.insertSqlRow(note(QStringLiteral("dropped")), QStringLiteral("note"), {});
    // Closing drops the transaction; endEdit then reopens and finds nothing to finish.
    db.close();
    EXPECT_THROW(db.endEdit(true), std::runtime_error);
    EXPECT_EQ(db.opens, 2);
    // The flag is cleared only by an endEdit that succeeds. The rollback below fails in the same
    // way, as there is no transaction for it either.
    EXPECT_TRUE(db.editing);
    EXPECT_THROW(db.endEdit(false), std::runtime_error);
    EXPECT_TRUE(db.editing);

    db.close();
    // Now the reopening itself fails, before any commit could be tried.
    db.path = testenv::freshDir(QStringLiteral("end-fail-gone")) + QStringLiteral("/missing/notes.db");
    EXPECT_THROW(db.endEdit(true), std::runtime_error);
    EXPECT_TRUE(db.editing);
    // The inserted row was lost with the closed handle, leaving the three original ones.
    EXPECT_EQ(shell(path, QStringLiteral("SELECT count(*) FROM note")), QStringLiteral("3"));
}

TEST(AbsDbTest, TableRowsGivesEveryRowInResultOrderAndReopensAfterClose)
{
    const QString path = dbPath(QStringLiteral("rows"), kNotes + QStringLiteral("CREATE TABLE empty(x);"));
    NotesDb db(path);
    EXPECT_TRUE(db.tableRows(QStringLiteral("empty")).isEmpty());
    // Reading was enough to open the file, without a call to openCheck from the test.
    EXPECT_EQ(db.opens, 1);

    db.close();
    const QList<Sqlite3Row> rows = db.tableRows(QStringLiteral("note"));
    EXPECT_EQ(db.opens, 2);
    QStringList seen;
    for (const Sqlite3Row& row : rows) {
        // Keys come back as body, id although the table declares id first, so they do not follow
        // column order.
        EXPECT_EQ(row.keys(), (QList<QString>{QStringLiteral("body"), QStringLiteral("id")}));
        seen.append(row.val(QStringLiteral("id")).toString() + QLatin1Char('|') + row.val(QStringLiteral("body")).toString());
    }
    // The sqlite3 program separates columns with a bar and prints NULL as nothing, which is also
    // what toString gives for an invalid value.
    EXPECT_EQ(seen.join(QLatin1Char('\n')), shell(path, QStringLiteral("select * from note")));
    // The text comparison cannot tell NULL from an empty string; this does.
    EXPECT_FALSE(rows.at(2).val(QStringLiteral("body")).isValid());

    EXPECT_THROW(db.tableRows(QStringLiteral("nowhere")), std::runtime_error);
}

// excluded names columns to leave out of the insert even when row holds them. expectedId is both
// the id returned and the one stored.
struct InsertCase {
    const char* name;
    const char* schema; // table "t", already holding the row with rowid 10
    Sqlite3Row row;
    QSet<QString> excluded;
    qint64 expectedId;
};

void PrintTo(const InsertCase& c, std::ostream* os)
{
    *os << c.name;
}

class InsertSqlRow : public ::testing::TestWithParam<InsertCase> {};

TEST_P(InsertSqlRow, GivesTheRowIdOfTheNewRow)
{
    const InsertCase& c = GetParam();
    // Rowid 10 is taken from the start, so an id that SQLite assigns itself is 11.
    const QString path = dbPath(QStringLiteral("insert-%1").arg(QString::fromLatin1(c.name)),
                                QString::fromLatin1(c.schema) + QStringLiteral("INSERT INTO t(rowid, v) VALUES(10, 'old');"));
    NotesDb db(path);
    // A copy, since the parameter is const and v still has to be set.
    Sqlite3Row row = c.row;
    row[QStringLiteral("v")] = QStringLiteral("new");
    const qint64 id = db.insertSqlRow(row, QStringLiteral("t"), c.excluded);
    EXPECT_EQ(id, c.expectedId);
    // Looks the row up by its new value, so a returned id that belongs to another row is noticed.
    EXPECT_EQ(shell(path, QStringLiteral("SELECT rowid FROM t WHERE v = 'new'")), QString::number(c.expectedId));
}

// The given key 5000000000 does not fit in 32 bits, so a narrowed id would show. The excluded
// cases carry id 10, which would collide with the old row if it were inserted; getting 11 proves
// it was left out. Their excluded names differ from the columns in case, so matching must ignore
// case.
INSTANTIATE_TEST_SUITE_P(
    Keys, InsertSqlRow,
    ::testing::Values(InsertCase{"ImplicitRowid", "CREATE TABLE t(v);", {}, {}, 11},
                      InsertCase{"IntegerKeyAssigned", "CREATE TABLE t(id INTEGER PRIMARY KEY, v);", {}, {}, 11},
                      InsertCase{"IntegerKeyGiven", "CREATE TABLE t(id INTEGER PRIMARY KEY, v);", {{QStringLiteral("id"), 5000000000LL}}, {}, 5000000000LL},
                      InsertCase{"IntegerKeyExcluded", "CREATE TABLE t(id INTEGER PRIMARY KEY, v);", {{QStringLiteral("id"), 10}}, {QStringLiteral("ID")}, 11},
                      InsertCase{"RowidKeyAssigned", "CREATE TABLE t(ROWID INTEGER PRIMARY KEY, v);", {}, {}, 11},
                      InsertCase{"RowidKeyGiven", "CREATE TABLE t(ROWID INTEGER PRIMARY KEY, v);", {{QStringLiteral("ROWID"), 77}}, {}, 77},
                      InsertCase{"RowidKeyExcluded", "CREATE TABLE t(ROWID INTEGER PRIMARY KEY, v);", {{QStringLiteral("ROWID"), 10}},
                                 {QStringLiteral("rowid")}, 11}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(AbsDbTest, InsertSqlRowFailuresReachTheCaller)
{
    NotesDb db(dbPath(QStringLiteral("insert-fail"), kNotes));
    Sqlite3Row duplicate = note(QStringLiteral("again"));
    // Id 1 is already in the table, so the primary key rejects the row.
    duplicate[QStringLiteral("id")] = 1;
    EXPECT_THROW(db.insertSqlRow(duplicate, QStringLiteral("note"), {}), std::runtime_error);
    EXPECT_THROW(db.insertSqlRow(note(QStringLiteral("x")), QStringLiteral("nowhere"), {}), std::runtime_error);
}
