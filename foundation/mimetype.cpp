#include "mimetype.h"

#include "Sqlite3DB.h"

#include <exception>

namespace {
const char* const kSchema = "CREATE TABLE mime(mt TEXT NOT NULL PRIMARY KEY, ext TEXT NOT NULL);"
                            "CREATE INDEX idx_mime_ext ON mime(ext);";

// In this order: when several types share an extension, the first one listed is the answer.
const char* const kRows[] = {
    "INSERT INTO mime(mt, ext) VALUES('image/bmp','bmp')",
    "INSERT INTO mime(mt, ext) VALUES('image/gif','gif')",
    "INSERT INTO mime(mt, ext) VALUES('image/jpeg','jpg')",
    "INSERT INTO mime(mt, ext) VALUES('image/png','png')",
    "INSERT INTO mime(mt, ext) VALUES('image/tiff','tif')",
    "INSERT INTO mime(mt, ext) VALUES('image/vnd.wap.wbmp','wbmp')",
    "INSERT INTO mime(mt, ext) VALUES('image/webp','webp')",
    "INSERT INTO mime(mt, ext) VALUES('audio/mpeg','mp3')",
    "INSERT INTO mime(mt, ext) VALUES('audio/aac','aac')",
    "INSERT INTO mime(mt, ext) VALUES('audio/x-wav','wav')",
    "INSERT INTO mime(mt, ext) VALUES('video/3gpp','3gp')",
    "INSERT INTO mime(mt, ext) VALUES('video/x-flv','flv')",
    "INSERT INTO mime(mt, ext) VALUES('video/quicktime','mov')",
    "INSERT INTO mime(mt, ext) VALUES('video/mp4','mp4')",
    "INSERT INTO mime(mt, ext) VALUES('video/webm','webm')",
};

// The first column of the first row as text, empty when there is none. The table lives in
// a process-wide in-memory database built on first use; any failure gives the empty text,
// and a database that did not open is tried again on the next call.
QString query(const Sqlite3Sql& sql)
{
    static Sqlite3DB db;
    try {
        if (!db.handle) {
            db.openThrow(QStringLiteral(":memory:"), SQLITE_OPEN_READWRITE);
            db.beginTran();
            QString error;
            db.exec(QString::fromUtf8(kSchema), error);
            for (const char* row : kRows)
                db.exec(QString::fromUtf8(row), error);
            db.commitTran();
        }
        Sqlite3Cursor cursor = db.queryThrow(sql);
        return cursor.moveNext() ? cursor.getText(0) : QString();
    } catch (const std::exception&) {
        return QString();
    }
}
}

QString mimetype2ext(const QString& mimeType)
{
    Sqlite3Sql sql("select ext from mime where mt=?");
    sql.addTextParam(mimeType);
    return query(sql);
}

QString ext2mimetype(const QString& ext, const QString& typePrefix)
{
    Sqlite3Sql sql("select mt from mime where ext=?");
    sql.addTextParam(ext);
    if (!typePrefix.isEmpty()) {
        sql.appendSql(QStringLiteral(" and mt like ?"));
        sql.addTextParam(typePrefix + QLatin1Char('%'));
    }
    return query(sql);
}
