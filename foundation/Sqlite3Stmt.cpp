#include "Sqlite3Stmt.h"

#include "Sqlite3DB.h"

#include <QMetaType>

#include <utility>

namespace {
int bindValue(sqlite3_stmt* statement, int position, const QVariant& value)
{
    switch (value.typeId()) {
    case QMetaType::QString: {
        // The variant's own string, without a copy of it.
        const QByteArray text = static_cast<const QString*>(value.constData())->toUtf8();
        return sqlite3_bind_text64(statement, position, text.constData(), sqlite3_uint64(text.size()), SQLITE_TRANSIENT,
                                   SQLITE_UTF8);
    }
    case QMetaType::QByteArray: {
        const QByteArray& bytes = *static_cast<const QByteArray*>(value.constData());
        // A null data pointer would bind NULL; an empty blob must stay a blob.
        if (bytes.isEmpty())
            return sqlite3_bind_zeroblob(statement, position, 0);
        return sqlite3_bind_blob64(statement, position, bytes.constData(), sqlite3_uint64(bytes.size()), SQLITE_TRANSIENT);
    }
    // The common integer types read straight from the variant, without its conversion path.
    case QMetaType::Int:
        return sqlite3_bind_int64(statement, position, *static_cast<const int*>(value.constData()));
    case QMetaType::LongLong:
        return sqlite3_bind_int64(statement, position, *static_cast<const qlonglong*>(value.constData()));
    case QMetaType::Bool:
    case QMetaType::Char:
    case QMetaType::SChar:
    case QMetaType::UChar:
    case QMetaType::Short:
    case QMetaType::UShort:
    case QMetaType::UInt:
    case QMetaType::Long:
    case QMetaType::ULong:
    case QMetaType::ULongLong:
        return sqlite3_bind_int64(statement, position, value.toLongLong());
    case QMetaType::Float:
    case QMetaType::Double:
        return sqlite3_bind_double(statement, position, value.toDouble());
    default:
        if (!value.isValid() || value.isNull())
            return sqlite3_bind_null(statement, position);
        const QByteArray text = value.toString().toUtf8();
        return sqlite3_bind_text64(statement, position, text.constData(), sqlite3_uint64(text.size()), SQLITE_TRANSIENT,
                                   SQLITE_UTF8);
    }
}
}

Sqlite3Stmt::Sqlite3Stmt(Sqlite3DB& db, Sqlite3Sql sql)
    : m_db(&db)
    , m_sql(std::move(sql))
{
    if (!db.handle)
        db.throwError("Cannot prepare a database statement", m_sql.sql());
    m_stmt = db.takeCachedStatement(m_sql.sql());
    if (!m_stmt) {
        const QByteArray text = m_sql.sql().toUtf8();
        if (sqlite3_prepare_v2(db.handle, text.constData(), int(text.size()), &m_stmt, nullptr) != SQLITE_OK)
            db.throwError("Cannot prepare a database statement", m_sql.sql());
    }
    readColumnNames();

    // The destructor does not run for a constructor that throws, so a failed bind finalises
    // here, after the message has been taken.
    const Sqlite3Params& params = m_sql.params();
    // A statement from the cache still holds its last use's values; those this use does not
    // bind must not leak into it.
    if (m_stmt && params.size() < size_t(sqlite3_bind_parameter_count(m_stmt)))
        sqlite3_clear_bindings(m_stmt);
    for (size_t i = 0; m_stmt && i < params.size(); ++i) {
        if (bindValue(m_stmt, int(i) + 1, params[i]) != SQLITE_OK) {
            try {
                db.throwError("Cannot bind a database statement parameter", m_sql.sql());
            } catch (...) {
                sqlite3_finalize(m_stmt);
                throw;
            }
        }
    }

    db.m_statements.insert(this);
}

Sqlite3Stmt::~Sqlite3Stmt()
{
    if (m_db) {
        m_db->m_statements.remove(this);
        m_db->keepStatement(m_sql.sql(), m_stmt);
    } else {
        sqlite3_finalize(m_stmt);
    }
}

bool Sqlite3Stmt::step(const char* context)
{
    m_onRow = false;
    // An empty text (only blanks or comments) prepares to no statement at all.
    if (!m_stmt || m_done)
        return false;
    const int rc = sqlite3_step(m_stmt);
    if (rc == SQLITE_ROW) {
        m_onRow = true;
        // A schema change since the statement was prepared (a cached one, say) makes SQLite
        // prepare it again inside the step; "select *" may then have more columns.
        const int reprepared = sqlite3_stmt_status(m_stmt, SQLITE_STMTSTATUS_REPREPARE, 0);
        if (reprepared != m_reprepared) {
            m_reprepared = reprepared;
            readColumnNames();
        }
        return true;
    }
    // Stepping a finished statement again would start it over.
    m_done = true;
    if (rc != SQLITE_DONE)
        m_db->throwError(context, m_sql.sql());
    return false;
}

void Sqlite3Stmt::readColumnNames()
{
    m_columns.clear();
    m_reprepared = sqlite3_stmt_status(m_stmt, SQLITE_STMTSTATUS_REPREPARE, 0);
    const int columns = sqlite3_column_count(m_stmt);
    for (int i = 0; i < columns; ++i) {
        const QString name = QString::fromUtf8(sqlite3_column_name(m_stmt, i)).toLower();
        if (!m_columns.contains(name))
            m_columns.insert(name, i);
    }
}

int Sqlite3Stmt::column(const QString& name) const
{
    return m_columns.value(name.toLower(), -1);
}

int Sqlite3Stmt::count() const
{
    if (!m_db || !m_db->handle)
        return 0;
    Sqlite3Stmt again(*m_db, m_sql);
    int rows = 0;
    while (again.step())
        ++rows;
    return rows;
}

void Sqlite3Stmt::finalize()
{
    sqlite3_finalize(m_stmt);
    m_stmt = nullptr;
    m_db = nullptr;
    m_onRow = false;
    m_done = true;
}
