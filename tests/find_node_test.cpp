// Name lookup: exact bytes, first match, only within the count.
#include "graph/node_table.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace {

std::vector<NodeRecord> Table(const std::vector<const char*>& names) {
  std::vector<NodeRecord> records(names.size());
  for (size_t i = 0; i < names.size(); ++i) {
    std::memset(records[i].name, '#', NodeNameSize); // the bytes after the NUL mean nothing
    std::strcpy(records[i].name, names[i]);
  }
  return records;
}

struct LookupCase {
  const char* wanted;
  int32_t count;
  int32_t index;
};

TEST(FindNode, Table) {
  std::vector<NodeRecord> table = Table({"a", "b", "a", "", "A", "b ", "b\r", "\xE9"});
  const LookupCase cases[] = {
      {"a", 8, 0},                     // the first of two "a" wins
      {"b", 8, 1},         {"", 8, 3}, // an empty name finds the first empty record
      {"A", 8, 4},                     // case-sensitive
      {"b ", 8, 5},                    // a trailing blank is part of the name
      {"b\r", 8, 6},                   // and so is a trailing CR
      {"\xE9", 8, 7},                  // bytes above 127 compare as bytes
      {"B", 8, NotFound},  {"c", 8, NotFound},
      {"a#", 8, NotFound}, // what follows a record's NUL never matches
      {"", 3, NotFound},   // only the first `count` records are searched
  };
  for (const LookupCase& c : cases)
    EXPECT_EQ(FindNode(table.data(), c.wanted, c.count), c.index)
        << "name \"" << c.wanted << "\" among " << c.count;
}

TEST(FindNode, NamesAroundEightBytes) {
  // The lookup takes a name's first 8 bytes in one step: names ending just before, at and
  // after that boundary, and names that are prefixes of one another.
  std::vector<NodeRecord> table =
      Table({"/docs/20", "/docs/2", "/docs/202", "/docs/2026/a.html", "/docs/2026/b.html"});
  const LookupCase cases[] = {
      {"/docs/2", 5, 1},
      {"/docs/20", 5, 0},
      {"/docs/202", 5, 2},
      {"/docs/2026/b.html", 5, 4},
      {"/docs/2026/a.html", 5, 3},
      {"/docs/2026/", 5, NotFound},
      {"/docs/", 5, NotFound},
      {"/docs/2026/a.htm", 5, NotFound},
      {"/docs/2026/a.html ", 5, NotFound},
  };
  for (const LookupCase& c : cases)
    EXPECT_EQ(FindNode(table.data(), c.wanted, c.count), c.index) << "name \"" << c.wanted << "\"";
}

TEST(FindNode, ANonPositiveCountReadsNoRecord) {
  for (int32_t count : {0, -1, INT32_MIN})
    EXPECT_EQ(FindNode(nullptr, "", count), NotFound) << count;
}

TEST(NodeTable, CountsOfZeroOrLessGiveNoRecords) {
  for (int32_t count : {0, -1, INT32_MIN}) {
    NodeTable table;
    EXPECT_TRUE(CreateNodeTable(&table, count)) << count;
    EXPECT_EQ(table.records, nullptr) << count;
    EXPECT_EQ(table.count, 0) << count;
    ReleaseNodeTable(&table);
  }
}

TEST(NodeTable, ATableTooLargeForMemoryIsRefused) {
  // 2^31 - 1 records of 280 bytes is far beyond any address space this runs in.
  NodeTable table;
  EXPECT_FALSE(CreateNodeTable(&table, INT32_MAX));
  EXPECT_EQ(table.records, nullptr);
  EXPECT_EQ(table.count, 0);
}

} // namespace
