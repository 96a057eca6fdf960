/*
 * Opens a file with the raw reader, then drives it over the freelist, every page and the schema,
 * adding up what comes back in an ExerciseResult. Each page number is read as a b-tree page
 * whatever the file keeps there. The two column layouts are fixed, not taken from the file's own
 * tables, so carving also runs with columns that do not fit the data.
 */
#include "SqliteFileExercise.h"

#include "Sqlite3File.h"
#include "SqliteDeletedRows.h"
#include "SqliteFileSchema.h"

#include <QSet>

#include <algorithm>
#include <stdexcept>

namespace {

_SqliteCol column(const char* type, bool notNull = false, bool primaryKey = false)
{
    _SqliteCol c;
    c.type = QString::fromLatin1(type);
    c.notNull = notNull;
    c.primaryKey = primaryKey;
    return c;
}

// Two layouts: one loose (any NULL, untyped columns), one strict.
const QList<_SqliteCol>& looseLayout()
{
    static const QList<_SqliteCol> layout = {column("INTEGER", false, true), column(""), column("TEXT"),
                                             column("INTEGER"), column("REAL")};
    return layout;
}

const QList<_SqliteCol>& strictLayout()
{
    static const QList<_SqliteCol> layout = {column("INTEGER", false, true), column("TEXT", true),
                                             column("INTEGER", true), column("BLOB")};
    return layout;
}

bool keepAll(const _SqliteFileRowData&)
{
    return true;
}

}

ExerciseResult exerciseSqliteFile(const QString& path)
{
    ExerciseResult result;
    Sqlite3File file(path);
    try {
        file.open();
    } catch (const std::runtime_error&) {
        return result;
    }
    result.opened = true;
    result.pages = file.pages();
    (void)file.totalFreeListPages();

    QSet<int> trunks;
    // The next trunk number comes from the file, so the chain may loop or leave the file. The set
    // ends a chain such as 3, 5, 3 at the second 3, and the bounds end it at 0 or past the last
    // page.
    for (int t = file.firstFreeTrunkPage(); t >= 1 && t <= file.pages() && !trunks.contains(t);) {
        trunks.insert(t);
        const _SqliteFreeTrunkPage trunk = file.freeTrunkPage(t);
        t = trunk.nextTrunk;
    }

    // One page past the end as well: a truncated last page is read as far as it goes.
    for (int n = -1; n <= file.pages() + 2; ++n) {
        (void)file.freeTrunkPage(n);
        const _SqliteBtreePage page = file.btreePage(n);
        QSet<int> followed;
        for (const quint8* cellStart : page.cells) {
            const _SqlitePageCellRow cell = file.pageCellRow(page, cellStart);
            ++result.cells;
            result.payloadBytes += file.cellRowPayload(cell).size();
            (void)file.cellRowData(cell, &followed);
        }
        (void)file.leafs(page);
        result.carvedRows += file.recoverFreeBlockRows(looseLayout(), 0, page, keepAll).size();
        result.carvedRows += file.recoverFreeBlockRowsRaw(strictLayout(), 0, n, 0, nullptr).size();
        result.carvedRows += file.recoverFreeBlockRowsRaw(looseLayout(), 1, n, 7, keepAll).size();
        if (page.pageStart) {
            // The window stops at pEnd(): with 512 bytes left after pageStart the length is 512,
            // not 700.
            const qint64 length = std::min<qint64>(700, file.pEnd() - page.pageStart);
            result.carvedRows +=
                file.recoverRows(strictLayout(), 0, file.usableSize(), page.pageStart, page.pageStart + length, nullptr).size();
        }
    }

    (void)file.allBTreePages(file.btreePage(1));
    for (const _SqliteMasterRow& entry : g_rawSqliteMaster(file)) {
        // Clamped while still 64 bits wide, since a plain cast could wrap a huge root into a valid
        // page number: in a file of 10 pages, 4294967297 becomes 10, not 1.
        const int root = int(std::clamp<qint64>(entry.rootPage, 0, file.pages()));
        (void)g_rawBtreeEntries(file, root);
        result.deletedRows += g_findDeletedRows(file, entry.type == QLatin1String("index") ? strictLayout() : looseLayout(), root).size();
    }
    return result;
}
