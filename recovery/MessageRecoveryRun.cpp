/*
 * Drives one salvage pass over the raw bytes of a message database that also stays open through a
 * live connection. Page numbers link the phases: the freelist walk and the live-table walk both
 * pass them to note(), and carvePages() later re-reads each noted page for the caller's callback.
 * Rows from intact cells leave earlier, through the walk's own callback, so nothing here writes
 * rows; the store's edit is only opened, committed or rolled back around the callbacks. begin()
 * must come before the walks, because until then the in-memory copy is empty and they find no
 * pages.
 */
#include "MessageRecoveryRun.h"

#include "AbsDb.h"
#include "JobReport.h"
#include "path_contain.h"

#include <QFileInfo>
#include <QSet>
#include <QtDebug>

#include <stdexcept>

namespace {
const char kPhoneDbRelative[] = "var/mobile/Library/SMS/sms.db";
}

void g_checkRecoveryCopy(const QDir& fileRelayDir, const QString& dbPath)
{
    const QString expected = g_containedPath(fileRelayDir.absolutePath(), QString::fromLatin1(kPhoneDbRelative));
    const QString relayCanonical = fileRelayDir.canonicalPath();
    const QString canonical = QFileInfo(dbPath).canonicalFilePath();
    // Both comparisons are needed. The first pins the path as written; the second fails when a
    // link below the folder leads elsewhere, while a link in the folder's own path passes because
    // both sides resolve it. A missing file has an empty canonical path and is refused too.
    const bool isCopy = !expected.isEmpty() && !relayCanonical.isEmpty() && !canonical.isEmpty()
        && QDir::cleanPath(QFileInfo(dbPath).absoluteFilePath()) == expected
        && canonical == QDir(relayCanonical).absoluteFilePath(QString::fromLatin1(kPhoneDbRelative));
    if (!isCopy)
        throw std::runtime_error(
            QStringLiteral("Deleted messages are only recovered from the program's cached copy of a message database, "
                           "not from %1.")
                .arg(QDir::toNativeSeparators(dbPath))
                .toStdString());
}

MessageRecoveryRun::MessageRecoveryRun(AbsDb& live, AbsDb& store, const QDir& fileRelayDir, const QString& dbPath,
                                       JobReport* progress)
    : live(live)
    , store(store)
    , progress(progress)
    , sqliteFile(dbPath)
{
    g_checkRecoveryCopy(fileRelayDir, dbPath);
}

MessageRecoveryRun::~MessageRecoveryRun()
{
    // When endEdit(true) throws in commit(), editBegun stays set, so store.editing decides whether
    // there is still an edit to end.
    if (!editBegun || !store.editing)
        return;
    try {
        store.endEdit(false);
        return;
    } catch (const std::exception& e) {
        qWarning() << "MessageRecoveryRun, rollback failed:" << e.what();
    } catch (...) {
        qWarning() << "MessageRecoveryRun, rollback failed.";
    }
    // Closing the connection drops the transaction all the same; the store reopens on next use.
    store.close();
    store.editing = false;
}

void MessageRecoveryRun::begin()
{
    live.openCheck();
    QString ignored;
    // The raw reader sees only the main file, so this must run before sqliteFile.open(), or rows
    // still in the WAL would be absent from the copy.
    live.exec(QStringLiteral("PRAGMA wal_checkpoint(PASSIVE);"), ignored);
    sqliteFile.open();
    store.beginEdit();
    editBegun = true;
}

bool MessageRecoveryRun::cancelled() const
{
    return progress && progress->cancelled;
}

void MessageRecoveryRun::walkFreelist(const std::function<void(const _SqliteFileRowData&, qint64)>& cell)
{
    const int last = sqliteFile.pages();
    QSet<int> trunks;
    // The pages taken in so far, shared by the walks under every freelist page: a crafted
    // freelist can list one page (or pages that all lead to one large subtree) about a thousand
    // times per trunk, and each repeat would be parsed, decoded and noted again. With it every
    // page is read once, so the work stays linear in the file's size.
    QSet<int> visited;
    for (int t = sqliteFile.firstFreeTrunkPage(); t >= 1 && t <= last && !trunks.contains(t);) {
        trunks.insert(t);
        if (cancelled())
            return;
        note(t);
        const _SqliteFreeTrunkPage trunk = sqliteFile.freeTrunkPage(t);
        for (const int p : trunk.leafPages) {
            if (cancelled())
                return;
            if (p < 1 || p > last || visited.contains(p))
                continue;
            const _SqliteBtreePage page = sqliteFile.btreePage(p);
            if (!page.isBtreePage()) {
                // leafs() adds the pages it walks to visited, but this page never reaches it and
                // has to be added by hand.
                visited.insert(p);
                note(p);
                continue;
            }
            for (const _SqliteBtreePage& leaf : sqliteFile.leafs(page, &visited)) {
                if (cancelled())
                    return;
                note(leaf.pageNo);
                // Index leaves stay noted for carving, but their cells have no rowid to hand on.
                if (leaf.flags != 13)
                    continue;
                QSet<int> followed; // one overflow chain per page at most once
                for (const quint8* pointer : leaf.cells) {
                    const _SqlitePageCellRow cellRow = sqliteFile.pageCellRow(leaf, pointer);
                    cell(sqliteFile.cellRowData(cellRow, &followed), cellRow.rowid);
                }
            }
        }
        t = trunk.nextTrunk;
    }
}

bool MessageRecoveryRun::noteLiveTable(const QString& table)
{
    live.openCheck();
    Sqlite3Sql sql("select rootpage from sqlite_master where type='table' and name=?");
    sql.addTextParam(table);
    Sqlite3Cursor cursor = live.queryThrow(sql);
    if (!cursor.moveNext())
        return false;
    // The root number comes from the live schema, while the pages under it come from the copy made
    // in begin().
    const int root = cursor.getInt(QStringLiteral("rootpage"));
    for (const _SqliteBtreePage& leaf : sqliteFile.leafs(sqliteFile.btreePage(root)))
        note(leaf.pageNo);
    return true;
}

void MessageRecoveryRun::note(int pageNo)
{
    if (notedPages.contains(pageNo))
        return;
    notedPages.insert(pageNo);
    pageList.append(pageNo);
}

void MessageRecoveryRun::carvePages(const std::function<bool(const _SqliteBtreePage&)>& carve)
{
    const int n = pageList.size();
    for (int i = 1; i <= n; ++i) {
        if (progress) {
            if (progress->cancelled)
                return;
            // The division is done in double, since integer division would give 0 until the last
            // page. With n = 3 the form gets 33, 66 and 100.
            progress->invokeUpdateProgress(QString(), int(double(i) / n * 100.0), QString());
        }
        if (!carve(sqliteFile.btreePage(pageList.at(i - 1))))
            return;
    }
}

QList<_SqliteFileRowData> MessageRecoveryRun::carve(const _SqliteBtreePage& page, const QList<_SqliteCol>& layout,
                                                    SqliteRowFilter filter) const
{
    if (page.isBtreePage())
        return sqliteFile.recoverFreeBlockRows(layout, 0, page, filter);
    return sqliteFile.recoverFreeBlockRowsRaw(layout, 0, page.pageNo, 0, filter);
}

void MessageRecoveryRun::commit()
{
    store.endEdit(true);
    // Cleared only after endEdit() returns, so a commit that throws leaves the rollback to the
    // destructor.
    editBegun = false;
}
