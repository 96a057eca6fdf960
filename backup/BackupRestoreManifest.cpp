// The manifest a restore sends to the phone in place of Manifest.db: a filtered copy. The keep
// rule is the SQL function "fvalid", registered on the copy while its rows are deleted.
#include "BackupManifest.h"

#include "BackupWriteStep.h"
#include "ManifestDbSource.h"
#include "Sqlite3DB.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <stdexcept>

namespace {
// What the SQL function needs to judge a row. SQLite gets only a pointer to it, so it must live
// until the delete has finished.
struct sqlite3fun_fvalid_ctx {
    QDir backupDir;
    bool keepOthers = false;
    QSet<QString> keepDomains;
};

// HomeDomain's root, Library, Library/Preferences and the setup assistant's preferences: a phone
// restored without them starts its setup again.
const QSet<QString>& keepItemsSet()
{
    // Written in lower case; the lookup lowers the row's id first.
    static const QSet<QString> ids {
        QStringLiteral("70765829101933f25994c71bbee6dfd685535bff"),
        QStringLiteral("c159d5c126017800b79c85665222fbe894c3dd77"),
        QStringLiteral("5f5e43af7970eafdc1329b189f273793e709c809"),
        QStringLiteral("80fa782261261e54bb73c0253e5b6beefb6a2f39"),
    };
    return ids;
}

bool isFileId(const QString& fileId)
{
    static const QRegularExpression hex40(QStringLiteral("^[0-9A-Fa-f]{40}$"));
    return hex40.match(fileId).hasMatch();
}

// The keep rule for one row. A row with flags 2 needs no file, one with flags 1 needs its file in
// the folder, and other flags count as absent. Id "ab12..." is looked for at "ab/ab12...".
bool sqlite3fun_fvalid_check(
    const sqlite3fun_fvalid_ctx& ctx, const QString& fileId, const QString& domain, qint64 flags)
{
    // The id names a file in the folder only when it is one: never a path.
    const bool present = flags == 2
        || (flags == 1 && isFileId(fileId)
            && QFileInfo(ctx.backupDir.absoluteFilePath(fileId.left(2) + QLatin1Char('/') + fileId)).isFile());
    // These rows stay even without `keepOthers`, but still only when present: a listed domain does
    // not save a row whose file is gone.
    if (keepItemsSet().contains(fileId.toLower()) || ctx.keepDomains.contains(domain))
        return present;
    // "AppDomain-com.example.x" is foreign, "AppDomain-com.apple.mail" is not. The prefix test
    // also covers longer names such as "AppDomainGroup-...".
    const bool foreignApp = domain.startsWith(QLatin1String("AppDomain"), Qt::CaseInsensitive)
        && !domain.contains(QLatin1String("com.apple."), Qt::CaseInsensitive);
    return present && ctx.keepOthers && !foreignApp;
}

QString text(sqlite3_value* value)
{
    return QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_value_text(value)), sqlite3_value_bytes(value));
}

void sqlite3fun_fvalid(sqlite3_context* context, int count, sqlite3_value** values)
{
    const auto* ctx = static_cast<const sqlite3fun_fvalid_ctx*>(sqlite3_user_data(context));
    // The result 1 keeps the row. A call that cannot be judged must not delete anything.
    if (count != 3 || !ctx) {
        sqlite3_result_int(context, 1);
        return;
    }
    // Rows without an id or domain, or with an id of at most two bytes, are kept unjudged.
    if (sqlite3_value_type(values[0]) == SQLITE_NULL || sqlite3_value_type(values[1]) == SQLITE_NULL
        || sqlite3_value_bytes(values[0]) <= 2) {
        sqlite3_result_int(context, 1);
        return;
    }
    sqlite3_result_int(context, sqlite3fun_fvalid_check(*ctx, text(values[0]), text(values[1]), sqlite3_value_int64(values[2])) ? 1 : 0);
}

[[noreturn]] void throwText(const QString& message)
{
    throw std::runtime_error(message.toStdString());
}

void removeThrow(const QString& path)
{
    // A file that is already gone counts as removed, so callers need not test for it first.
    if (std::remove(QFile::encodeName(path).constData()) != 0 && errno != ENOENT)
        throwText(BackupManifest::tr("can not remove %1. %2").arg(path, QString::fromLocal8Bit(std::strerror(errno))));
}

qint64 countRows(Sqlite3DB& db)
{
    Sqlite3Cursor rows = db.queryThrow("select count(*) from Files");
    return rows.moveNext() ? rows.getInt64(0) : 0;
}
}

BackupManifest::_RestoreRows BackupManifest::saveManifestDbAsThrow(bool keepOthers, QSet<QString> keepDomains,
    const QString& destination, const std::function<void(Sqlite3DB*)>& hook) const
{
    if (!MBDBParser::isIos10Mbdb(backupDir)) {
        throwText(tr("%1 keeps its records in Manifest.mbdb: a restore manifest is only written from a Manifest.db.")
                      .arg(backupDir.absolutePath()));
    }
    const bool encrypted = !manifestDbKey.isEmpty();
    const QString source = encrypted ? decryptedManifestPath : backupDir.absoluteFilePath(QStringLiteral("Manifest.db"));
    // Can only happen for an encrypted backup; the plain path is never empty.
    if (source.isEmpty())
        throwText(tr("The plain copy of this backup's encrypted Manifest.db is missing. Open the backup again."));

    // Beside the destination, so the final rename stays within one folder and replaces the file in
    // one step.
    const QString work = destination + QStringLiteral(".tmp");
    // "vacuum into" fails on a file that already has content, so a leftover of an interrupted run
    // must go first.
    removeThrow(work);
    _RestoreRows rows;
    try {
        g_backupWriteStep(QStringLiteral("restore-manifest copy"));
        {
            // Through the source's reader: a WAL-mode file is read with its log, the folder untouched.
            Sqlite3DB db;
            ManifestDbSource::openForReadingThrow(db, source, [this] { return cacheFolderThrow(); });
            // Writes one self-contained database, including what a log still held. The path is
            // bound as a parameter and needs no quoting.
            db.executeThrow(Sqlite3Sql(QStringLiteral("vacuum into ?"), {work}));
            db.close();
        }
        {
            Sqlite3DB db;
            // Opened without the create flag: a missing copy is an error, not a new empty
            // database.
            db.openThrow(work, SQLITE_OPEN_READWRITE);
            rows.before = countRows(db);
            sqlite3fun_fvalid_ctx ctx {backupDir, keepOthers, std::move(keepDomains)};
            // No destructor is registered, because `ctx` is a local that outlives the delete
            // below.
            if (sqlite3_create_function_v2(
                    db.handle, "fvalid", 3, SQLITE_ANY, &ctx, sqlite3fun_fvalid, nullptr, nullptr, nullptr)
                != SQLITE_OK)
                throwText(QString::fromUtf8(sqlite3_errmsg(db.handle)));
            g_backupWriteStep(QStringLiteral("restore-manifest filter"));
            db.executeThrow("delete from files where not fvalid(fileid, domain, flags)");
            // Runs before the vacuum and the second count, so rows it adds or removes show in
            // `kept`.
            if (hook)
                hook(&db);
            g_backupWriteStep(QStringLiteral("restore-manifest vacuum"));
            // Deleting only frees pages. This rebuilds the file, so the dropped rows no longer
            // take space or leave their content in what is sent.
            db.executeThrow("vacuum");
            rows.kept = countRows(db);
            // Close before the file is encrypted or renamed: both work on the finished file by its
            // path.
            db.close();
        }
        g_backupWriteStep(QStringLiteral("restore-manifest replace"));
        if (encrypted) {
            // Written beside the destination and renamed over it once complete.
            encryptFileThrow(work, destination, manifestDbKey);
            removeThrow(work);
        } else if (std::rename(QFile::encodeName(work).constData(), QFile::encodeName(destination).constData()) != 0) {
            throwText(tr("can not write %1. %2").arg(destination, QString::fromLocal8Bit(std::strerror(errno))));
        }
        // Left by older versions: nothing reads it, and no manifest stays in the clear.
        removeThrow(destination + QStringLiteral("-decrypt"));
    } catch (...) {
        // The result is ignored on purpose: an error here must not replace the one being rethrown.
        // Both database objects are already gone, since their blocks were left.
        QFile::remove(work);
        throw;
    }
    return rows;
}
