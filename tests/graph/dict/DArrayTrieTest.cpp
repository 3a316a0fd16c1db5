/*
 * Checks a double-array trie that maps byte strings to non-negative integers, and the builder that
 * merges equal suffixes for it. Random keys go through Build, Save and Open, and the lookups are
 * compared with a std::map; other tests write the trie's 32-bit cells by hand to pin the file
 * format. Search answers -1 for an absent key, which is why negative values are refused. A refused
 * Build or Open leaves the earlier content in place.
 */
#include <climits>
#include <cstring>
#include <map>
#include <random>

#include <gtest/gtest.h>

#include "graph/dict/DArrayTrie.h"
#include "graph/dict/SamBuilder.h"
#include "kit/Files.h"

namespace AudioEngine::Speech::Utils {
namespace {

using namespace std::string_literals;

std::string RandomKey(std::mt19937& random) {
    // Few distinct bytes give long common prefixes, many give wide nodes.
    const unsigned alphabet = random() % 2 == 0 ? 4 : 255;
    // The length is 1 to 10 and the bytes run from 252 or from 1 up to 255, so a key is never
    // empty and never holds a NUL; Build refuses both.
    std::string key(1 + random() % 10, '\0');
    for (char& byte : key) {
        byte = static_cast<char>(255 - random() % alphabet);
    }
    return key;
}

std::string CellFile(const std::map<size_t, uint32_t>& cells, size_t count = 256) {
    std::string bytes(count * sizeof(uint32_t), '\0');
    for (const auto& [id, cell] : cells) {
        // The cell is copied in the byte order of the machine, and cells that are not named stay
        // zero.
        std::memcpy(&bytes[id * sizeof(cell)], &cell, sizeof(cell));
    }
    return bytes;
}

TEST(DArrayTrieTest, AgreesWithAMapAfterSavingAndOpening) {
    const TestKit::TempDir dir;
    // With three values most suffixes are shared; with many, none are.
    for (const unsigned valueRange : {3U, 1U << 31}) {
        std::mt19937 random(valueRange);
        // The map compares keys as unsigned bytes, so walking it gives the ascending order without
        // duplicates that Build is given below.
        std::map<std::string, int> expected;
        while (expected.size() < 50000) {
            expected.emplace(RandomKey(random), random() % valueRange);
        }
        std::vector<std::string> keys;
        std::vector<int> values;
        for (const auto& [key, value] : expected) {
            keys.push_back(key);
            values.push_back(value);
        }

        DArrayTrie built;
        DArrayTrie trie;
        ASSERT_EQ(built.Build(keys, values), 0);
        ASSERT_EQ(built.Save(dir / "trie"), 0);
        ASSERT_EQ(trie.Open(dir / "trie"), 0);
        for (const std::string& key : keys) {
            // The probes are the key itself, the key without its first byte (empty for a one-byte
            // key), two extensions by one byte, one of them a NUL, and a random key that may or
            // may not be stored.
            for (const std::string& probe :
                 {key, key.substr(1), key + '\xFE', key + '\0', RandomKey(random)}) {
                const auto found = expected.find(probe);
                ASSERT_EQ(trie.Search(probe), found == expected.end() ? -1 : found->second);
            }
        }
    }
}

// More than 2^21 cells need the scaled offsets, and such a key would overflow a recursive builder's stack.
TEST(DArrayTrieTest, HoldsAHugeKey) {
    const std::string huge(2200000, 'a');
    DArrayTrie trie;
    ASSERT_EQ(trie.Build({huge, "bc", "bd"}, {1, 2, 3}), 0);
    EXPECT_EQ(trie.Search(huge), 1);
    EXPECT_EQ(trie.Search("bc"), 2);
    EXPECT_EQ(trie.Search("bd"), 3);
}

TEST(DArrayTrieTest, RefusedKeysLeaveTheOldContent) {
    DArrayTrie trie;
    EXPECT_EQ(trie.Search("a"), -1);
    // Duplicates are accepted and the first value wins, so "a" keeps INT_MAX and not 1.
    ASSERT_EQ(trie.Build({"a", "a", "ab"}, {INT_MAX, 1, 0}), 0);

    // Refused in turn: no keys, fewer values than keys, descending keys, a key after its own
    // extension, a negative value, an empty key and a key with a NUL inside.
    EXPECT_EQ(trie.Build({}, {}), -1);
    EXPECT_EQ(trie.Build({"x"}, {}), -1);
    EXPECT_EQ(trie.Build({"y", "x"}, {0, 1}), -1);
    EXPECT_EQ(trie.Build({"xy", "x"}, {0, 1}), -1);
    EXPECT_EQ(trie.Build({"x"}, {-1}), -1);
    EXPECT_EQ(trie.Build({""}, {0}), -1);
    EXPECT_EQ(trie.Build({"x\0y"s}, {0}), -1);

    EXPECT_EQ(trie.Search("a"), INT_MAX);
    EXPECT_EQ(trie.Search("ab"), 0);
    EXPECT_EQ(trie.Search(""), -1);
}

TEST(DArrayTrieTest, ReadsTheFileFormatAndRefusesDamage) {
    constexpr uint32_t kRoot = 1 << 10;
    constexpr uint32_t kHasLeaf = 1 << 8;
    constexpr uint32_t kValue = 1U << 31;
    const TestKit::TempDir dir;
    DArrayTrie trie;
    // A child sits at its parent's index XOR the parent's offset XOR the byte. From root 0 with
    // offset 1, 'a' (97) lands in cell 96; its offset 2 leads to the leaf in cell 98, which holds
    // 42.
    const std::string byHand =
        CellFile({{0, kRoot}, {1 ^ 'a', 2 << 10 | kHasLeaf | 'a'}, {1 ^ 'a' ^ 2, kValue | 42}});
    ASSERT_EQ(trie.Open(dir.Write("trie", byHand)), 0);

    // 255 and 1028 cells are not whole blocks of 256. The other files have a root with offset 0, a
    // root marked as a value, and offsets of 512 and 256 that point past the 256 cells present.
    for (const std::string& damaged : {""s, CellFile({{0, kRoot}}, 255), CellFile({{0, kRoot}}, 1028),
                                       CellFile({}), CellFile({{0, kRoot | kValue}}),
                                       CellFile({{0, 512 << 10}}), CellFile({{0, kRoot}, {7, 256 << 10}})}) {
        EXPECT_EQ(trie.Open(dir.Write("trie", damaged)), -1);
    }
    EXPECT_EQ(trie.Open(dir.Path()), -1);
    EXPECT_EQ(trie.Search("a"), 42);

    // Only the first block is checked on opening, so a later cell may point anywhere.
    const std::string wild = CellFile({{0, 256 << 10}, {256 ^ 'a', 100000 << 10 | kHasLeaf | 'a'}}, 512);
    ASSERT_EQ(trie.Open(dir.Write("trie", wild)), 0);
    EXPECT_EQ(trie.Search("a"), -1);
    EXPECT_EQ(trie.Search("ab"), -1);
}

TEST(SamBuilderTest, StoresASuffixOnceWhenItsValueIsTheSame) {
    const std::string suffix(2000, 'z');  // long enough to make the hash table grow
    const auto cellCount = [&](int secondValue) {
        SamBuilder sam;
        sam.Insert("a" + suffix, 1);
        sam.Insert("b" + suffix, secondValue);
        sam.Finish();
        return sam.GetSize();
    };
    // Three cells cover the root and the two first letters; the 2000 z and the leaf add 2001.
    // Equal values share that tail (2004 cells), while different values need it twice (4005),
    // since the leaf is part of it.
    EXPECT_EQ(cellCount(1), 3 + (suffix.size() + 1));
    EXPECT_EQ(cellCount(2), 3 + 2 * (suffix.size() + 1));
}

}  // namespace
}  // namespace AudioEngine::Speech::Utils
