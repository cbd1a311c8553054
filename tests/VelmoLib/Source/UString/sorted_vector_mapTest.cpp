/*
 * Tests a map that keeps its pairs in key order through insertion, lookup, subscript and erasure.
 * Its results follow the conventions of std::map: insert answers a position and a flag, find
 * answers end() on a miss, and erasing by key answers the number removed. Keys go in out of order,
 * so iteration can tell sorting from mere insertion order.
 */
#include "sorted_vector_map.h"

#include "UString.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace {

TEST(sorted_vector_mapTest, KeepsPairsInKeyOrderAndInsertsEachKeyOnce)
{
    sorted_vector_map<int, std::string> map;
    const int keys[] = {5, 1, 9, 3, 7};
    for (int key : keys) {
        const auto [position, inserted] = map.insert({key, "first"});
        EXPECT_TRUE(inserted);
        EXPECT_EQ(position->first, key);
    }
    // insert keeps the stored value, unlike assignment through the subscript, which replaces it in
    // the last test.
    const auto [present, inserted] = map.insert({3, "second"});
    EXPECT_FALSE(inserted);
    EXPECT_EQ(present->first, 3);
    EXPECT_EQ(present->second, "first") << "a present key is left alone";

    std::vector<int> order;
    for (const auto& pair : map)
        order.push_back(pair.first);
    EXPECT_EQ(order, std::vector<int>({1, 3, 5, 7, 9}));
    EXPECT_EQ(map.size(), 5u);
}

TEST(sorted_vector_mapTest, FindsOnlyPresentKeys)
{
    sorted_vector_map<int, int> map;
    for (int key : {10, 20, 30})
        map.insert({key, key * 2});
    struct Case {
        int key;
        bool present;
    };
    // The absent keys 5, 15 and 35 lie before, between and after the stored ones.
    const Case cases[] = {{5, false}, {10, true}, {15, false}, {30, true}, {35, false}};
    for (const auto& c : cases) {
        const auto found = map.find(c.key);
        EXPECT_EQ(found != map.end(), c.present) << c.key;
        EXPECT_EQ(map.count(c.key), c.present ? 1u : 0u) << c.key;
        if (c.present) {
            EXPECT_EQ(found->second, c.key * 2);
        }
    }
    EXPECT_EQ(map.lower_bound(15)->first, 20);
    EXPECT_EQ(map.lower_bound(35), map.end());
}

TEST(sorted_vector_mapTest, SubscriptErasureAndClearKeepTheOrder)
{
    sorted_vector_map<UString, unsigned> index;
    // Assigning to "b" twice leaves one entry with the later value 3, and "a" comes first although
    // it was added second.
    index[UString("b", UString::kASCII)] = 1;
    index[UString("a", UString::kASCII)] = 2;
    index[UString("b", UString::kASCII)] = 3;
    EXPECT_EQ(index.size(), 2u);
    EXPECT_EQ(index.begin()->second, 2u);
    EXPECT_EQ(index[UString("b", UString::kASCII)], 3u);

    EXPECT_EQ(index.erase(UString("a", UString::kASCII)), 1u);
    EXPECT_EQ(index.erase(UString("a", UString::kASCII)), 0u);
    EXPECT_EQ(index.begin()->first, UString("b", UString::kASCII));
    index.erase(index.begin());
    EXPECT_TRUE(index.empty());
    index[UString("c", UString::kASCII)] = 4;
    index.clear();
    EXPECT_TRUE(index.empty());
}

} // namespace
