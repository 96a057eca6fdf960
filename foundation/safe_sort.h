// The sort every list of the program goes through. Several of the program's orders mix two keys
// (source row and date, chat and date) and are not transitive for every set of items, which
// makes std::sort undefined: its unguarded partition loops may run off the end of the range.
// This merge sort only ever compares and moves elements at indices it has bounds-checked, so a
// comparator that answers anything at all still leaves the list a permutation of itself.
#pragma once

#include <algorithm>
#include <iterator>
#include <utility>
#include <vector>

template <typename RandomIt, typename LessThan>
void g_safeSort(RandomIt first, RandomIt last, LessThan lessThan)
{
    using Value = typename std::iterator_traits<RandomIt>::value_type;
    const std::ptrdiff_t n = last - first;
    if (n < 2)
        return;

    std::vector<Value> a(std::make_move_iterator(first), std::make_move_iterator(last));
    std::vector<Value> b(a.size());
    // Bottom-up: merge runs of width 1, 2, 4 ... from a into b, then swap the roles.
    for (std::ptrdiff_t width = 1; width < n; width *= 2) {
        for (std::ptrdiff_t lo = 0; lo < n; lo += 2 * width) {
            const std::ptrdiff_t mid = std::min(lo + width, n);
            const std::ptrdiff_t hi = std::min(lo + 2 * width, n);
            std::ptrdiff_t i = lo, j = mid, k = lo;
            while (i < mid && j < hi) {
                // Take the right item only when it is strictly less, so equal items keep order.
                if (lessThan(a[j], a[i]))
                    b[k++] = std::move(a[j++]);
                else
                    b[k++] = std::move(a[i++]);
            }
            while (i < mid)
                b[k++] = std::move(a[i++]);
            while (j < hi)
                b[k++] = std::move(a[j++]);
        }
        a.swap(b);
    }
    std::move(a.begin(), a.end(), first);
}

template <typename RandomIt>
void g_safeSort(RandomIt first, RandomIt last)
{
    g_safeSort(first, last, [](const auto& x, const auto& y) { return x < y; });
}

template <typename Container, typename LessThan>
void g_safeSort(Container& c, LessThan lessThan)
{
    g_safeSort(c.begin(), c.end(), lessThan);
}

template <typename Container>
void g_safeSort(Container& c)
{
    g_safeSort(c.begin(), c.end());
}
