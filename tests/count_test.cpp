// Count lines: lenient, with 32-bit wrap-around.
#include "graph/graph_file.h"

#include <gtest/gtest.h>

#include <climits>

namespace {

struct CountCase {
  const char* text;
  int32_t value;
};

const CountCase countCases[] = {
    {"3", 3},
    {"0", 0},
    {"007", 7},
    {"  \t42", 42},
    {"\v\f\r 9", 9},
    {"12 apples", 12},
    {"5-3", 5},
    {"apples 12", 0},
    {"", 0},
    {"+7", 7},
    {"-5", -5},
    {"- 5", 0},
    {"+ 5", 0},
    {"--5", 0},
    {"+-5", 0},
    {"\xA0"
     "9",
     0}, // bytes above 127 are not white space
    {"4294967299", 3},
    {"2147483647", INT_MAX},
    {"2147483648", INT_MIN},
    {"-2147483648", INT_MIN},
    {"4294967295", -1},
    {"99999999999", 1215752191},
    {"-4294967297", -1},
};

TEST(ParseCount, Table) {
  for (const CountCase& c : countCases)
    EXPECT_EQ(ParseCount(c.text), c.value) << "count line \"" << c.text << "\"";
}

} // namespace
