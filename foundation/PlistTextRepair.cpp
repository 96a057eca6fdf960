/*
 * Walks a libplist tree through a list of nodes still to visit, so deep nesting costs heap and not
 * stack. Arrays and dictionaries add their children to the list, strings are rewritten in place,
 * and bad dictionary keys are replaced. A text is rewritten only when decoding and encoding it
 * again changes its bytes.
 */
#include "PlistTextRepair.h"

#include "PlistDictItems.h"

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>

#include <plist/plist.h>


namespace {
bool isUtf8(const char* text, qsizetype length)
{
    // Malformed bytes decode to U+FFFD, so the round trip exposes them: a lone E9 comes back as EF
    // BF BD. The array only borrows `text`, without a copy.
    const QByteArray bytes = QByteArray::fromRawData(text, length);
    return QString::fromUtf8(bytes).toUtf8() == bytes;
}

QByteArray repaired(const char* text, qsizetype length)
{
    return QString::fromUtf8(text, length).toUtf8();
}

void repairString(plist_t node)
{
    uint64_t length = 0;
    const char* text = plist_get_string_ptr(node, &length);
    if (text && !isUtf8(text, qsizetype(length)))
        plist_set_string_val(node, repaired(text, qsizetype(length)).constData());
}

// Repairs the dictionary's keys and adds its values to the walk.
void repairDict(plist_t dict, QList<plist_t>& pending)
{
    // Bad keys are only collected here, because removing or adding items would change the
    // dictionary under its iterator. They are copied, since each key is freed after its call.
    QList<QByteArray> badKeys;
    g_forEachPlistDictItem(dict, [&](const char* key, plist_t value) {
        if (isUtf8(key, qsizetype(qstrlen(key))))
            pending.append(value);
        else
            badKeys.append(QByteArray(key));
    });
    for (const QByteArray& key : badKeys) {
        // Removing an item frees its value: the dictionary gets a copy under the new key.
        plist_t value = plist_copy(plist_dict_get_item(dict, key.constData()));
        plist_dict_remove_item(dict, key.constData());
        const QByteArray fixedKey = repaired(key.constData(), key.size());
        plist_dict_set_item(dict, fixedKey.constData(), value);
        pending.append(value);
    }
}
}

void PlistTextRepair::repair(void* root)
{
    QList<plist_t> pending;
    if (root)
        pending.append(root);
    while (!pending.isEmpty()) {
        const plist_t node = pending.takeLast();
        switch (plist_get_node_type(node)) {
        case PLIST_STRING:
            repairString(node);
            break;
        case PLIST_ARRAY:
            for (uint32_t i = 0, n = plist_array_get_size(node); i < n; ++i)
                pending.append(plist_array_get_item(node, i));
            break;
        case PLIST_DICT:
            repairDict(node, pending);
            break;
        default:
            break;
        }
    }
}
