#include "SqliteDeletedRows.h"

#include "SqliteCarveLayout.h"
#include "SqliteFileSchema.h"

#include <cstring>

namespace {

// Values 1.. of a row in a form that compares equal exactly when SQLite stored the same
// values: integers of every width alike, reals by their bits, text, blob and NULL apart.
QByteArray valueKey(const QList<QVariant>& values, int columnCount)
{
    QByteArray key;
    key.reserve(16 * columnCount);
    auto number = [&key](char tag, quint64 bits) {
        key += tag;
        key.append(reinterpret_cast<const char*>(&bits), sizeof bits);
    };
    auto bytes = [&key, &number](char tag, const QByteArray& data) {
        number(tag, quint64(data.size()));
        key += data;
    };
    for (int i = 1; i < columnCount; ++i) {
        const QVariant value = i < values.size() ? values.at(i) : QVariant();
        switch (value.typeId()) {
        case QMetaType::Int:
        case QMetaType::LongLong:
            number('i', quint64(value.toLongLong()));
            break;
        case QMetaType::Double: {
            const double real = value.toDouble();
            quint64 bits = 0;
            std::memcpy(&bits, &real, sizeof bits);
            number('r', bits);
            break;
        }
        case QMetaType::QString: {
            // Its UTF-16 form as it stands: both sides were decoded the same way.
            const QString text = value.toString();
            bytes('t', QByteArray::fromRawData(reinterpret_cast<const char*>(text.utf16()), text.size() * 2));
            break;
        }
        case QMetaType::QByteArray:
            bytes('b', value.toByteArray());
            break;
        default:
            key += 'n';
            break;
        }
    }
    return key;
}

// The serial type class a decoded value came from, for the layout's acceptance test.
qint64 representativeType(const QVariant& value)
{
    switch (value.typeId()) {
    case QMetaType::Int:
    case QMetaType::LongLong: return 1;
    case QMetaType::Double: return 7;
    case QMetaType::QByteArray: return 12;
    case QMetaType::QString: return 13;
    default: return 0;
    }
}

// A whole cell belongs to the table when it has one value per column, NULL for the alias, and
// every other value of a type its column takes.
bool fitsLayout(const _SqliteFileRowData& row, const QList<_SqliteCol>& layout)
{
    if (row.values.size() != layout.size() || row.values.at(0).isValid())
        return false;
    for (int i = 1; i < layout.size(); ++i) {
        if (!sqlitefile_type_accepted(representativeType(row.values.at(i)), layout.at(i)))
            return false;
    }
    return true;
}

// Chance matches are left out: zero bytes and stale cell pointers decode into NULLs, empty
// texts (a text that starts with a zero byte is cut there) and zeros, so a row with nothing
// else carries no data; and a match inside other bytes (a blob, a misaligned record) gives
// texts that are no valid UTF-8, which decode with replacement characters. (A record cut off
// inside a character is lost with them: letting a last broken character pass lets in far more
// chance matches than damaged records.)
bool plausibleRow(const _SqliteFileRowData& row)
{
    bool data = false;
    for (int i = 1; i < row.values.size(); ++i) {
        const QVariant& value = row.values.at(i);
        switch (value.typeId()) {
        case QMetaType::Int:
        case QMetaType::LongLong:
            data = data || value.toLongLong() != 0;
            break;
        case QMetaType::Double:
            data = data || value.toDouble() != 0;
            break;
        case QMetaType::QString: {
            const QString text = value.toString();
            if (text.contains(QChar::ReplacementCharacter))
                return false;
            data = data || !text.isEmpty();
            break;
        }
        case QMetaType::QByteArray:
            data = data || !value.toByteArray().isEmpty();
            break;
        default:
            break;
        }
    }
    return data;
}

class Finder {
public:
    Finder(const Sqlite3File& file, const QList<_SqliteCol>& layout)
        : file(file)
        , layout(layout)
    {
    }

    QList<_SqliteDeletedRow> run(int rootPage)
    {
        // Leaf by leaf, so that only the keys of the live rows are held, not the rows.
        for (const _SqliteBtreePage& leaf : file.leafs(file.btreePage(rootPage))) {
            liveLeaves.append(leaf.pageNo);
            if (leaf.flags != 13)
                continue;
            QSet<int> followed;
            for (const quint8* cell : leaf.cells) {
                const _SqliteFileRowData row = file.cellRowData(file.pageCellRow(leaf, cell), &followed);
                liveKeys.insert(valueKey(row.values, layout.size()));
                liveRowids.insert(row.rowid);
            }
        }
        walkFreelist();
        for (const int pageNo : liveLeaves)
            addPage(pageNo);
        for (const int pageNo : pageList)
            carvePage(pageNo);
        return found;
    }

private:
    void walkFreelist()
    {
        const int last = file.pages();
        QSet<int> trunks;
        QSet<int> visited; // shared by every walk below: a page is parsed once in all of them
        for (int t = file.firstFreeTrunkPage(); t >= 1 && t <= last && !trunks.contains(t);) {
            trunks.insert(t);
            addPage(t);
            const _SqliteFreeTrunkPage trunk = file.freeTrunkPage(t);
            for (const int p : trunk.leafPages) {
                if (p < 1 || p > last)
                    continue;
                const _SqliteBtreePage page = file.btreePage(p);
                if (!page.isBtreePage()) {
                    addPage(p);
                    continue;
                }
                if (visited.contains(p))
                    continue; // its leaves came with an earlier walk
                for (const _SqliteBtreePage& leaf : file.leafs(page, &visited)) {
                    addPage(leaf.pageNo);
                    readCells(leaf);
                }
            }
            t = trunk.nextTrunk;
        }
    }

    void readCells(const _SqliteBtreePage& leaf)
    {
        if (leaf.flags != 13)
            return;
        QSet<int> followed;
        for (const quint8* cell : leaf.cells) {
            const _SqlitePageCellRow cellRow = file.pageCellRow(leaf, cell);
            _SqliteFileRowData row = file.cellRowData(cellRow, &followed);
            if (fitsLayout(row, layout))
                report(_SqliteDeletedRow::FreelistCell, leaf.pageNo, row);
        }
    }

    void carvePage(int pageNo)
    {
        const _SqliteBtreePage page = file.btreePage(pageNo);
        const bool btree = page.isBtreePage();
        const QList<_SqliteFileRowData> rows = btree ? file.recoverFreeBlockRows(layout, 0, page, plausibleRow)
                                                     : file.recoverFreeBlockRowsRaw(layout, 0, pageNo, 0, plausibleRow);
        for (const _SqliteFileRowData& row : rows)
            report(btree ? _SqliteDeletedRow::PageFree : _SqliteDeletedRow::Raw, pageNo, row);
    }

    void addPage(int pageNo)
    {
        if (!pagesSeen.contains(pageNo)) {
            pagesSeen.insert(pageNo);
            pageList.append(pageNo);
        }
    }

    void report(_SqliteDeletedRow::Source source, int pageNo, const _SqliteFileRowData& row)
    {
        if (liveKeys.contains(valueKey(row.values, layout.size())) || (row.rowid != 0 && liveRowids.contains(row.rowid)))
            return;
        found.append({source, pageNo, row});
    }

    const Sqlite3File& file;
    const QList<_SqliteCol>& layout;
    QSet<QByteArray> liveKeys;
    QSet<qint64> liveRowids;
    QSet<int> pagesSeen;
    QList<int> liveLeaves; // carved after the freelist pages
    QList<int> pageList;
    QList<_SqliteDeletedRow> found;
};

}

QList<_SqliteDeletedRow> g_findDeletedRows(const Sqlite3File& file, const QList<_SqliteCol>& layout, int rootPage)
{
    if (layout.size() < 2 || rootPage < 1 || rootPage > file.pages())
        return {};
    const quint8 type = file.btreePage(rootPage).flags;
    if (type != 5 && type != 13)
        return {};
    return Finder(file, layout).run(rootPage);
}

const char* g_deletedRowSourceName(_SqliteDeletedRow::Source source)
{
    switch (source) {
    case _SqliteDeletedRow::FreelistCell: return "freelist-cell";
    case _SqliteDeletedRow::PageFree: return "page-free";
    case _SqliteDeletedRow::Raw: return "raw";
    }
    return "raw";
}
