// The project's sort must stay inside the list whatever the comparator answers; run under
// AddressSanitizer an out-of-range access fails the test at once.
#include "safe_sort.h"

#include <gtest/gtest.h>

#include <QList>
#include <QString>

#include <algorithm>
#include <random>

TEST(SafeSort, SortsLikeTheStandardSortForAProperOrder)
{
    std::mt19937 rng(7);
    for (int n : {0, 1, 2, 3, 17, 64, 1000, 4097}) {
        QList<int> values;
        for (int i = 0; i < n; ++i)
            values << int(rng() % 50);
        QList<int> expected = values;
        std::stable_sort(expected.begin(), expected.end());
        g_safeSort(values);
        EXPECT_EQ(values, expected) << n;
    }
}

TEST(SafeSort, StaysAPermutationUnderComparatorsThatAreNotOrders)
{
    std::mt19937 rng(11);
    struct Item {
        int source, date;
        QString text;
    };
    // Two keys mixed the way message orders mix them: by source when both share one, else by
    // date; plus a comparator that answers at random and one that says "less" always.
    const auto mixed = [](const Item& a, const Item& b) {
        return a.source == b.source ? a.text < b.text : a.date < b.date;
    };
    const auto always = [](const Item&, const Item&) { return true; };
    const auto coin = [&rng](const Item&, const Item&) { return (rng() & 1) != 0; };

    for (int n : {2, 3, 31, 500, 2048}) {
        QList<Item> items;
        for (int i = 0; i < n; ++i)
            items.append({int(rng() % 4), int(rng() % 100), QString::number(i)});
        const auto check = [&](QList<Item> list, auto cmp) {
            g_safeSort(list, cmp);
            QStringList texts;
            for (const Item& it : list)
                texts << it.text;
            std::sort(texts.begin(), texts.end());
            QStringList original;
            for (const Item& it : items)
                original << it.text;
            std::sort(original.begin(), original.end());
            EXPECT_EQ(texts, original) << n;
        };
        check(items, mixed);
        check(items, always);
        check(items, coin);
    }
}
