// The flat tables: each key's count as a map would hold it, whatever the keys' hashes share,
// across its growth, and iterated once a key; each distinct string's index, given once.
#include "case_name.h"
#include "referers/flat_counts.h"
#include "referers/string_ids.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <string>
#include <vector>

using namespace referers;

namespace {

// Keys hashed as they are, so that the cases choose their collisions.
struct IdentityTraits {
  static size_t Hash(uint64_t key) { return static_cast<size_t>(key); }
  static uint64_t Empty() { return UINT64_MAX; }
};
struct MixedTraits {
  static size_t Hash(uint64_t key) { return static_cast<size_t>(MixBits(key)); }
  static uint64_t Empty() { return UINT64_MAX; }
};

// Keys a, a + step, a + 2 step, ... (`count` of them), each added `times` times.
struct CountCase {
  const char* name;
  uint64_t first, step;
  int count, times;
};

const CountCase countCases[] = {
    {"one key", 7, 1, 1, 3},
    {"key 0", 0, 1, 1, 1},
    {"neighbouring keys", 100, 1, 40, 2},
    {"keys that share their low bits, as every slot index", 5, 1u << 20, 64, 1},
    {"a run of collisions that wraps past the last slot", 15, 16, 12, 2},
    {"enough keys to grow many times", 1, 3, 5000, 1},
    {"keys that differ in their high bits alone", 9, uint64_t(1) << 32, 300, 2},
    {"enough keys for slots of megabytes, mapped on their own", 11, 7, 300000, 2},
};

// Counts the keys of `c` in a FlatCounts and in a std::map, and compares every count, the
// size, a key never added, and what iteration visits.
template <typename Traits> void CheckAgainstMap(const CountCase& c) {
  FlatCounts<uint64_t, Traits> table;
  std::map<uint64_t, int64_t> expected;
  for (int t = 0; t < c.times; ++t)
    for (int i = 0; i < c.count; ++i) {
      uint64_t key = c.first + c.step * uint64_t(i);
      table[key] += i + 1;
      expected[key] += i + 1;
    }
  EXPECT_EQ(table.size(), expected.size()) << c.name << ": size";
  for (const auto& [key, count] : expected)
    EXPECT_EQ(table.Count(key), count) << c.name << ": count of " << key;
  EXPECT_EQ(table.Count(c.first + c.step * uint64_t(c.count)), 0) << c.name << ": a key not added";
  std::map<uint64_t, int64_t> visited;
  for (const auto& entry : table)
    EXPECT_TRUE(visited.emplace(entry.first, entry.second).second)
        << c.name << ": key " << entry.first << " visited twice";
  EXPECT_EQ(visited, expected) << c.name << ": what iteration visits";
}

class FlatCountsCounts : public testing::TestWithParam<CountCase> {};

TEST_P(FlatCountsCounts, AsAMapWithEitherHash) {
  CheckAgainstMap<IdentityTraits>(GetParam());
  CheckAgainstMap<MixedTraits>(GetParam());
}

INSTANTIATE_TEST_SUITE_P(Cases, FlatCountsCounts, testing::ValuesIn(countCases),
                         [](const auto& info) { return CaseName(info.param.name); });

TEST(FlatCounts, EmptyAndClearedHoldNothing) {
  FlatCounts<uint64_t, MixedTraits> table;
  EXPECT_TRUE(table.empty());
  EXPECT_EQ(table.Count(3), 0) << "count in a table never grown";
  EXPECT_TRUE(table.begin() == table.end()) << "iteration of an empty table";
  ++table[3];
  ++table[4];
  table.clear();
  EXPECT_EQ(table.size(), 0u) << "size after clear";
  EXPECT_EQ(table.Count(3), 0) << "count after clear";
  EXPECT_TRUE(table.begin() == table.end()) << "iteration after clear";
  ++table[3];
  EXPECT_EQ(table.Count(3), 1) << "count added after clear";
}

TEST(FlatCounts, IteratedCountsCanBeChanged) {
  FlatCounts<uint64_t, MixedTraits> table;
  for (uint64_t key = 0; key < 10; ++key)
    table[key] = 1;
  for (auto& [key, count] : table)
    count += static_cast<int64_t>(key);
  for (uint64_t key = 0; key < 10; ++key)
    EXPECT_EQ(table.Count(key), static_cast<int64_t>(key) + 1) << "count of " << key;
}

// Strings interned in order; `index` of each as it should come back, and what is then found.
struct InternCase {
  const char* name;
  std::vector<std::string> strings;
  std::vector<uint32_t> indices;
};

const InternCase internCases[] = {
    {"the empty string is a string", {"", "a", ""}, {0, 1, 0}},
    {"a prefix is another string", {"/a", "/a/", "/", "/a"}, {0, 1, 2, 0}},
    {"case counts", {"Host", "host"}, {0, 1}},
    {"a byte that is zero", {std::string("a\0b", 3), "a"}, {0, 1}},
};

class StringIdsInterned : public testing::TestWithParam<InternCase> {};

TEST_P(StringIdsInterned, EachDistinctStringOnce) {
  const InternCase& c = GetParam();
  StringIds ids;
  std::vector<std::string> strings;
  for (size_t i = 0; i < c.strings.size(); ++i) {
    EXPECT_EQ(ids.Intern(c.strings[i], &strings), c.indices[i]) << c.name << ": index of #" << i;
    EXPECT_EQ(ids.Find(c.strings[i], strings), c.indices[i]) << c.name << ": found #" << i;
  }
  for (size_t index = 0; index < strings.size(); ++index)
    EXPECT_EQ(ids.Find(strings[index], strings), index) << c.name << ": kept string " << index;
  EXPECT_EQ(ids.Find("never interned", strings), UINT32_MAX) << c.name << ": a string not added";
}

INSTANTIATE_TEST_SUITE_P(Cases, StringIdsInterned, testing::ValuesIn(internCases),
                         [](const auto& info) { return CaseName(info.param.name); });

TEST(StringIds, ManyStringsAcrossGrowthAndClear) {
  StringIds ids;
  std::vector<std::string> strings;
  for (int i = 0; i < 20000; ++i)
    ids.Intern("/page-" + std::to_string(i), &strings);
  EXPECT_EQ(strings.size(), 20000u) << "strings kept";
  for (int i = 0; i < 20000; i += 7)
    EXPECT_EQ(ids.Find("/page-" + std::to_string(i), strings), static_cast<uint32_t>(i))
        << "index of /page-" << i;
  EXPECT_EQ(ids.Intern("/page-19999", &strings), 19999u) << "interned again";
  ids.clear();
  strings.clear();
  EXPECT_EQ(ids.Find("/page-1", strings), UINT32_MAX) << "found after clear";
  EXPECT_EQ(ids.Intern("/page-1", &strings), 0u) << "first index after clear";
}

} // namespace
