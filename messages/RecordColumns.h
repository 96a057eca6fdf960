// Table-driven copying between the columns of a result row (or an insert row) and the fields of
// a model record. A message database is read in hundreds of thousands of rows: the readers
// resolve every column name to its index once per statement and then read each row by index,
// since a getter by name lower-cases the name and looks it up again on every call. The same
// field tables serve the writers, so a column read and a column written can never drift apart.
#pragma once

#include "Sqlite3Cursor.h"
#include "Sqlite3Insert.h"
#include "Sqlite3Row.h"

#include <QByteArray>
#include <QString>

#include <cstddef>
#include <vector>

// One column and the record field it fills; the field's type decides the getter: an int field
// takes the 32-bit getter (the low 32 bits of larger values), a qint64 field the 64-bit one.
template <typename R>
struct RecordField {
    enum Kind { Int, Int64, Text, Blob };

    const char* column;
    Kind kind;
    int R::*intField = nullptr;
    qint64 R::*int64Field = nullptr;
    QString R::*textField = nullptr;
    QByteArray R::*blobField = nullptr;

    constexpr RecordField(const char* name, int R::*field)
        : column(name)
        , kind(Int)
        , intField(field)
    {
    }
    constexpr RecordField(const char* name, qint64 R::*field)
        : column(name)
        , kind(Int64)
        , int64Field(field)
    {
    }
    constexpr RecordField(const char* name, QString R::*field)
        : column(name)
        , kind(Text)
        , textField(field)
    {
    }
    constexpr RecordField(const char* name, QByteArray R::*field)
        : column(name)
        , kind(Blob)
        , blobField(field)
    {
    }

    // The field's value as an insert binds it (integers as integers, texts as text, bytes as
    // a blob).
    QVariant value(const R& record) const
    {
        switch (kind) {
        case Int:
            return record.*intField;
        case Int64:
            return record.*int64Field;
        case Text:
            return record.*textField;
        case Blob:
            return record.*blobField;
        }
        return {};
    }
};

// The fields of a record bound to the columns of one statement's result. A column the result
// lacks stays bound to index -1 and reads as 0 or empty, as the cursor's getters promise; the
// record's own default is overwritten all the same (older schemas read as 0, not as defaults).
template <typename R>
class RecordColumns {
public:
    template <std::size_t N>
    void add(const Sqlite3Cursor& cursor, const RecordField<R> (&fields)[N])
    {
        for (const RecordField<R>& field : fields)
            add(cursor, field);
    }

    void add(const Sqlite3Cursor& cursor, const RecordField<R>& field)
    {
        m_bound.push_back({field, cursor.columnIndex(QString::fromLatin1(field.column))});
    }

    // Copies the cursor's current row into the bound fields of the record.
    void read(const Sqlite3Cursor& cursor, R& record) const
    {
        for (const Bound& bound : m_bound) {
            const RecordField<R>& field = bound.field;
            switch (field.kind) {
            case RecordField<R>::Int:
                record.*field.intField = cursor.getInt(bound.index);
                break;
            case RecordField<R>::Int64:
                record.*field.int64Field = cursor.getInt64(bound.index);
                break;
            case RecordField<R>::Text:
                record.*field.textField = cursor.getText(bound.index);
                break;
            case RecordField<R>::Blob:
                record.*field.blobField = cursor.getBlob(bound.index);
                break;
            }
        }
    }

private:
    struct Bound {
        RecordField<R> field;
        int index;
    };
    std::vector<Bound> m_bound;
};

// Puts every listed field into an insert row under its column name.
template <typename R, std::size_t N>
void g_writeRecordFields(const R& record, const RecordField<R> (&fields)[N], Sqlite3Row& row)
{
    for (const RecordField<R>& field : fields)
        row.insert(QString::fromLatin1(field.column), field.value(record));
}

// The same for an insert built column by column.
template <typename R, std::size_t N>
void g_writeRecordFields(const R& record, const RecordField<R> (&fields)[N], Sqlite3Insert& insert)
{
    for (const RecordField<R>& field : fields)
        insert.add(field.column, field.value(record));
}
