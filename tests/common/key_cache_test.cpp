// The recent-key cache without the host: what tells keys apart, where they
// go and what falls out.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "json/key_cache.hpp"

namespace {

using ks::json::KeyProbe;
using ks::json::KeySlots;
using ks::json::probe_key;

KeyProbe probe(const std::string& key) { return probe_key(key.data(), key.size(), key.size()); }

bool same_probe(const KeyProbe& a, const KeyProbe& b) {
    return a.size == b.size && a.head == b.head && a.tail == b.tail && a.set == b.set;
}

// Keys of every size around the eight- and sixteen-byte edges.
std::vector<std::string> keys_of_every_size() {
    std::vector<std::string> keys;
    for (std::size_t size = 0; size <= 40; ++size) {
        std::string key;
        for (std::size_t k = 0; k < size; ++k) key.push_back(static_cast<char>('a' + (k * 7 + size) % 26));
        keys.push_back(key);
    }
    return keys;
}

TEST(KeyCache, ProbeDependsOnTheBytesOnlyNotWhereTheyStandOrWhatFollows) {
    for (const std::string& key : keys_of_every_size()) {
        SCOPED_TRACE(key);
        // The same key inside a longer input: the short key's masked load
        // reaches into what follows, which must not count.
        const std::string input = "{\"" + key + "\": \"zzzzzzzzzzzzzzzz\"}";
        const KeyProbe alone = probe(key);
        const KeyProbe inside = probe_key(input.data() + 2, key.size(), input.size() - 2);
        EXPECT_TRUE(same_probe(alone, inside));
        EXPECT_EQ(inside.bytes, reinterpret_cast<const unsigned char*>(input.data() + 2));
        EXPECT_EQ(alone.set % 2, 0u);
        EXPECT_LT(alone.set + 1, std::size_t{1} << ks::json::kKeyCacheSlotBits);
    }
}

TEST(KeyCache, EveryKeyFindsItsOwnHandleAndNoOther) {
    // Among them pairs that share size, head and tail and differ only in
    // their middle bytes, which only the full comparison tells apart.
    std::vector<std::string> keys = keys_of_every_size();
    keys.push_back(std::string(8, 'h') + "x" + std::string(8, 't'));
    keys.push_back(std::string(8, 'h') + "y" + std::string(8, 't'));
    keys.push_back(std::string(8, 'h') + std::string(30, 'x') + std::string(8, 't'));
    keys.push_back(std::string(8, 'h') + std::string(29, 'x') + "y" + std::string(8, 't'));
    keys.push_back(std::string("a\0b", 3));
    keys.push_back(std::string("a\0c", 3));
    int handle = 0;
    for (const std::string& key : keys) {
        // One key per cache, as each key's set may differ from the others'.
        for (std::size_t other = 0; other < keys.size(); ++other) {
            KeySlots<int*> slots;
            slots.keep(probe(key), &handle);
            const bool same = keys[other] == key;
            EXPECT_EQ(slots.find(probe(keys[other])) != nullptr, same) << key << " / " << keys[other];
        }
    }
}

TEST(KeyCache, TwoWaysPerSetThenTheOldestFallsOut) {
    // Three keys of one set, found by trying sizes: the same bytes in
    // different sizes land in sets that differ.
    const std::string seed = probe("key0").set == probe("key1").set ? "key1" : "key0";
    std::vector<std::string> same_set;
    for (int k = 0; same_set.size() < 3 && k < 100000; ++k) {
        const std::string key = "k" + std::to_string(k);
        if (probe(key).set == probe(seed).set) same_set.push_back(key);
    }
    ASSERT_EQ(same_set.size(), 3u);
    int a = 0, b = 0, c = 0;
    KeySlots<int*> slots;
    EXPECT_EQ(slots.find(probe(same_set[0])), nullptr);
    EXPECT_EQ(slots.keep(probe(same_set[0]), &a), nullptr);
    EXPECT_EQ(slots.keep(probe(same_set[1]), &b), nullptr);
    EXPECT_EQ(slots.find(probe(same_set[0])), &a);
    EXPECT_EQ(slots.find(probe(same_set[1])), &b);
    // The third pushes the first, now in the second way, out.
    EXPECT_EQ(slots.keep(probe(same_set[2]), &c), &a);
    EXPECT_EQ(slots.find(probe(same_set[0])), nullptr);
    EXPECT_EQ(slots.find(probe(same_set[1])), &b);
    EXPECT_EQ(slots.find(probe(same_set[2])), &c);

    std::vector<int*> released;
    slots.release_all([&](int* handle) { released.push_back(handle); });
    EXPECT_EQ(released.size(), 2u);
    EXPECT_EQ(slots.find(probe(same_set[1])), nullptr);
}

}  // namespace
