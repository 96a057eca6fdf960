// Walks a libplist dictionary node: the one loop over libplist's item iterator, which hands out
// keys the caller must free, shared by the property-list values and the text repair.
#pragma once

#include <plist/plist.h>

#include <cstdlib>

// Calls f(key, value) for each item of the dictionary, in the dictionary's own order. The key is
// the raw bytes libplist holds (not always UTF-8) and lives only during the call.
template <typename F>
void g_forEachPlistDictItem(plist_t dict, F f)
{
    plist_dict_iter it = nullptr;
    plist_dict_new_iter(dict, &it);
    if (!it)
        return;
    for (;;) {
        char* key = nullptr;
        plist_t value = nullptr;
        plist_dict_next_item(dict, it, &key, &value);
        if (!key)
            break;
        f(static_cast<const char*>(key), value);
        std::free(key);
    }
    std::free(it);
}
