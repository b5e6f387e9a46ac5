// The response statuses that count, as --status names them.
#include "referers/status_filter.h"

#include <gtest/gtest.h>

#include <vector>

using namespace referers;

namespace {

TEST(StatusFilter, Table) {
  struct {
    const char* list;
    bool valid;
    std::vector<int> accepted, refused;
  } cases[] = {
      {"2xx,3xx", true, {200, 299, 301, 399}, {199, 400, 404, 500}},
      {"200", true, {200}, {201, 304}},
      {"200-204,304", true, {200, 204, 304}, {205, 303}},
      {"5XX", true, {500, 599}, {499}},
      {"", false, {}, {}},
      {"2x", false, {}, {}},
      {"abc", false, {}, {}},
      {"300-200", false, {}, {}},
      {"0xx", false, {}, {}},
      // 000, no answer sent, is in no class: it counts when named, alone or in a range.
      {"000", true, {0}, {200, 100}},
      {"000,2xx", true, {0, 200}, {100, 300}},
      {"000-099", true, {0, 99}, {100}},
  };
  for (const auto& c : cases) {
    StatusFilter filter;
    ASSERT_EQ(ParseStatusFilter(c.list, &filter), c.valid) << c.list;
    for (int status : c.accepted)
      EXPECT_TRUE(filter.Accepts(status)) << c.list << " " << status;
    for (int status : c.refused)
      EXPECT_FALSE(filter.Accepts(status)) << c.list << " " << status;
  }
}

} // namespace
