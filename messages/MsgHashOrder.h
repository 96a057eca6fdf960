// Walking a model's hashes in a fixed order. QHash order changes from run to run (Qt seeds it
// per process), so wherever the walk order shows up in a name, a file or an export, the walk
// goes by key instead: the same database then always gives the same output.
#pragma once

#include "safe_sort.h"

#include <QHash>
#include <QList>
#include <QString>

#include <utility>

// Orders the texts that key the inner hashes: decimal numbers (row ids) by value, before any
// other text; other texts by their UTF-16 code units. A strict weak order.
bool g_msgKeyLess(const QString& a, const QString& b);

// The values of a hash by key ascending (keys of a text-keyed hash by g_msgKeyLess).
template <typename T>
QList<T*> g_valuesByKey(const QHash<QString, T*>& hash)
{
    QList<std::pair<QString, T*>> entries;
    entries.reserve(hash.size());
    for (auto it = hash.cbegin(); it != hash.cend(); ++it)
        entries.append({it.key(), it.value()});
    g_safeSort(entries, [](const auto& x, const auto& y) { return g_msgKeyLess(x.first, y.first); });
    QList<T*> values;
    values.reserve(entries.size());
    for (const auto& entry : entries)
        values.append(entry.second);
    return values;
}

template <typename T>
QList<T*> g_valuesByKey(const QHash<long long, T*>& hash)
{
    QList<std::pair<long long, T*>> entries;
    entries.reserve(hash.size());
    for (auto it = hash.cbegin(); it != hash.cend(); ++it)
        entries.append({it.key(), it.value()});
    g_safeSort(entries, [](const auto& x, const auto& y) { return x.first < y.first; });
    QList<T*> values;
    values.reserve(entries.size());
    for (const auto& entry : entries)
        values.append(entry.second);
    return values;
}
