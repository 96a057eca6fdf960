// IOS6MessageDb: construction, the lazy open with the creation and upgrade of local databases,
// the schema cache and the small queries. Reading is IOS6MessageDbRead.cpp, writing
// IOS6MessageDbWrite.cpp.
#include "IOS6MessageDb.h"

#include "MessageDbReader.h"

#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <stdexcept>

namespace {
const char kDdlResource[] = ":res/localmsgdb_ddl.sql";

// The columns that local databases of older program versions lack, added in this order when
// such a database is opened. `line` numbers the step in the failure text, so a user's report
// tells which step broke; the numbers are those the program has always reported.
struct UpgradeStep {
    int line;
    const char* table;
    const char* column;
    const char* sql;
};
const UpgradeStep kUpgradeSteps[] = {
    {158, "chat", "group_id", "ALTER TABLE chat ADD COLUMN group_id TEXT;"},
    {163, "message", "is_audio_message", "ALTER TABLE message ADD COLUMN is_audio_message INTEGER DEFAULT 0;"},
    {166, "message", "is_played", "ALTER TABLE message ADD COLUMN is_played INTEGER DEFAULT 0;"},
    {169, "message", "date_played", "ALTER TABLE message ADD COLUMN date_played INTEGER;"},
    {172, "message", "item_type", "ALTER TABLE message ADD COLUMN item_type INTEGER DEFAULT 0;"},
    {175, "message", "other_handle", "ALTER TABLE message ADD COLUMN other_handle INTEGER DEFAULT -1;"},
    {178, "message", "group_title", "ALTER TABLE message ADD COLUMN group_title TEXT;"},
    {181, "message", "group_action_type", "ALTER TABLE message ADD COLUMN group_action_type INTEGER DEFAULT 0;"},
    {184, "message", "share_status", "ALTER TABLE message ADD COLUMN share_status INTEGER;"},
    {187, "message", "share_direction", "ALTER TABLE message ADD COLUMN share_direction INTEGER;"},
    {190, "message", "is_expirable", "ALTER TABLE message ADD COLUMN is_expirable INTEGER DEFAULT 0;"},
    {193, "message", "expire_state", "ALTER TABLE message ADD COLUMN expire_state INTEGER DEFAULT 0;"},
    {196, "message", "message_action_type", "ALTER TABLE message ADD COLUMN message_action_type INTEGER DEFAULT 0;"},
    {199, "message", "logic_hash", "ALTER TABLE message ADD COLUMN logic_hash TEXT;"},
};
// Right after the logic_hash column, when that step ran: the duplicate look-up needs it.
const UpgradeStep kLogicHashIndex = {200, "message", "logic_hash",
                                     "CREATE INDEX message_idx_logic_hash ON message(logic_hash);"};

// The phone's tables of deletions still to be synchronised with iCloud. Emptied on every open, so
// that a database written back to the phone does not delete messages there.
const char* const kSyncTables[] = {"sync_deleted_attachments", "sync_deleted_chats", "sync_deleted_messages",
                                   "deleted_messages"};

// Triggers of the phone's own schema call delete_attachment_path, before_delete_attachment_path
// and after_delete_message_plugin (on the phone they remove attachment files and notify
// plug-ins). Registered as this no-op so that such statements run on our copy, without effect.
void sqlFunctionNoop(sqlite3_context* context, int, sqlite3_value**)
{
    sqlite3_result_int(context, 0);
}

void removeDatabaseFiles(const QString& path)
{
    for (const char* suffix : {"", "-journal", "-wal", "-shm"})
        QFile::remove(path + QLatin1String(suffix));
}
}

IOS6MessageDb::IOS6MessageDb(const QDir& dir, const _CountryInfo& country, bool isLocalDb)
    : baseDir(dir)
    , fileRelayDir(dir.absoluteFilePath(QStringLiteral("file-relay")))
    , contactsDb(dir, country)
    , recycleDatabase(dir.absoluteFilePath(QStringLiteral("recycle.db")))
    , countryDb(QString())
    , countryInfo(country)
    , iosDbPath(g_messageDbPath(dir))
    , isLocalDb(isLocalDb)
{
}

IOS6MessageDb::~IOS6MessageDb() = default;

void IOS6MessageDb::openCheck()
{
    if (handle)
        return;
    tableSql.clear();
    m_declares.clear();
    const bool created = !QFileInfo::exists(iosDbPath);
    if (created) {
        QDir().mkpath(QFileInfo(iosDbPath).absolutePath());
        openThrow(iosDbPath, 6);
    } else {
        openThrow(iosDbPath, 2);
    }
    try {
        openSteps(created);
    } catch (...) {
        // Left open, the next openCheck() would return at once on a half-opened database whose
        // schema tests all answer false; a new file that failed holds nothing of the user's.
        close();
        tableSql.clear();
        m_declares.clear();
        if (created)
            removeDatabaseFiles(iosDbPath);
        throw;
    }
}

void IOS6MessageDb::openSteps(bool created)
{
    if (created)
        createSchema();
    else if (isLocalDb)
        upgradeLocalDb();
    registerFunctions();
    readTableSql();
    emptySyncTables();
}

namespace {
QString readLocalSchema()
{
    QFile ddl(QString::fromLatin1(kDdlResource));
    if (!ddl.open(QIODevice::ReadOnly))
        throw std::runtime_error(QStringLiteral("read IOS6MessageDb ddl error. %1").arg(ddl.errorString()).toStdString());
    return QString::fromLatin1(ddl.readAll());
}
}

void IOS6MessageDb::createSchema()
{
    const QString script = readLocalSchema();
    QString error;
    if (exec(script, error) != 0)
        throw std::runtime_error(QStringLiteral("create IOS6MessageDb error. %1").arg(error).toStdString());
}

void IOS6MessageDb::upgradeLocalDb()
{
    QHash<QString, QHash<QString, _SqliteCol>> columns;
    columns.insert(QStringLiteral("chat"), tbInfo(QStringLiteral("chat")));
    columns.insert(QStringLiteral("message"), tbInfo(QStringLiteral("message")));
    auto run = [this](const UpgradeStep& step) {
        QString error;
        if (exec(QString::fromLatin1(step.sql), error) != 0)
            throw std::runtime_error(
                QStringLiteral("line:%1, sql:%2, error:%3").arg(step.line).arg(QString::fromLatin1(step.sql), error).toStdString());
    };
    for (const UpgradeStep& step : kUpgradeSteps) {
        if (columns.value(QString::fromLatin1(step.table)).contains(QString::fromLatin1(step.column)))
            continue;
        run(step);
        if (step.line == 199)
            run(kLogicHashIndex);
    }
}

void IOS6MessageDb::registerFunctions()
{
    // A failed registration only matters to a phone trigger that calls the function, and that
    // statement then fails with its own clear error.
    sqlite3_create_function_v2(handle, "delete_attachment_path", 1, SQLITE_ANY, nullptr, sqlFunctionNoop, nullptr,
                               nullptr, nullptr);
    sqlite3_create_function_v2(handle, "before_delete_attachment_path", 2, SQLITE_ANY, nullptr, sqlFunctionNoop,
                               nullptr, nullptr, nullptr);
    sqlite3_create_function_v2(handle, "after_delete_message_plugin", 2, SQLITE_ANY, nullptr, sqlFunctionNoop,
                               nullptr, nullptr, nullptr);
}

void IOS6MessageDb::readTableSql()
{
    m_declares.clear();
    m_messageColumns.clear();
    tableSql.insert(tableSchemas());
}

void IOS6MessageDb::emptySyncTables()
{
    for (const char* table : kSyncTables) {
        const QString name = QString::fromLatin1(table);
        if (tableSql.contains(name))
            executeThrow(QStringLiteral("delete from %1").arg(name));
    }
}

void IOS6MessageDb::setIOSDbPath(const QString& path)
{
    iosDbPath = path;
}

MessageRecycleDb* IOS6MessageDb::recycleDb()
{
    return &recycleDatabase;
}

bool IOS6MessageDb::tableDeclares(const QString& table, const QString& text, Qt::CaseSensitivity cs) const
{
    return tableSql.value(table).contains(text, cs);
}

bool IOS6MessageDb::tableDeclaresLiteral(const char* table, const char* text, Qt::CaseSensitivity cs) const
{
    for (const DeclaresAnswer& answer : m_declares) {
        if (answer.table == table && answer.text == text && answer.cs == cs)
            return answer.declares;
    }
    const bool declares = tableDeclares(QString::fromLatin1(table), QString::fromLatin1(text), cs);
    m_declares.push_back({table, text, cs, declares});
    return declares;
}

bool IOS6MessageDb::messageColumnDefaultsToNull(const char* column)
{
    if (m_messageColumns.isEmpty())
        m_messageColumns = tbInfo(QStringLiteral("message"));
    const auto found = m_messageColumns.constFind(QString::fromLatin1(column));
    return found != m_messageColumns.cend() && !found->hasDefault && !found->notNull;
}

bool IOS6MessageDb::isItemTypeEnabled() const
{
    return tableDeclaresLiteral("message", "item_type");
}

Sqlite3Sql IOS6MessageDb::liveMessageRows(const char* columns, qint64 chatId) const
{
    Sqlite3Sql sql(QStringLiteral("select %1 from chat_message_join as j inner join message as m on j.message_id = m.rowid")
                       .arg(QLatin1String(columns)));
    if (isItemTypeEnabled())
        sql.appendSql(QStringLiteral(" and m.item_type <> 4"));
    if (chatId > 0) {
        sql.appendSql(QStringLiteral(" and j.chat_id = ?"));
        sql.addInt64Param(chatId);
    }
    return sql;
}

qint64 IOS6MessageDb::total()
{
    openCheck();
    Sqlite3Cursor cursor = queryThrow(liveMessageRows("count(*)", 0));
    return cursor.moveNext() ? cursor.getInt64(0) : 0;
}

QStringList IOS6MessageDb::dropLoadIndexes()
{
    openCheck();
    if (!isLocalDb || !editing)
        return {};
    // The schema's own statements, one per line; only an index whose stored text is exactly
    // that statement is dropped, so building it again from the schema gives back the same index.
    static const QRegularExpression loadIndex(
        QStringLiteral("^(CREATE INDEX (\\w+) ON (?:message|chat_message_join)\\([^;]*\\));$"),
        QRegularExpression::MultilineOption);
    QStringList dropped;
    QRegularExpressionMatchIterator it = loadIndex.globalMatch(readLocalSchema());
    while (it.hasNext()) {
        const QRegularExpressionMatch match = it.next();
        Sqlite3Sql stored("select sql from sqlite_master where type='index' and name=?");
        stored.addTextParam(match.captured(2));
        if (firstText(stored) != match.captured(1))
            continue;
        QString error;
        if (exec(QStringLiteral("DROP INDEX \"%1\"").arg(match.captured(2)), error) != SQLITE_OK)
            throw std::runtime_error(QStringLiteral("Cannot prepare the local database for the backup: %1").arg(error).toStdString());
        dropped.append(match.captured(1));
    }
    return dropped;
}

void IOS6MessageDb::restoreLoadIndexes(const QStringList& createTexts)
{
    openCheck();
    for (const QString& create : createTexts) {
        QString error;
        if (exec(create, error) != SQLITE_OK)
            throw std::runtime_error(QStringLiteral("Cannot index the local database: %1").arg(error).toStdString());
    }
}

qint64 IOS6MessageDb::firstRowId(const Sqlite3Sql& sql)
{
    Sqlite3Cursor cursor = queryThrow(sql);
    return cursor.moveNext() ? cursor.getInt64(QStringLiteral("rowid")) : 0;
}

QString IOS6MessageDb::firstText(const Sqlite3Sql& sql)
{
    Sqlite3Cursor cursor = queryThrow(sql);
    return cursor.moveNext() ? cursor.getText(0) : QString();
}
