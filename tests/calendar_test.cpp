// The seconds that graphview-snapshot's --second and graphview-at's WHEN take: each form of a
// date and each refusal a row.
#include "clock/calendar.h"

#include <gtest/gtest.h>

namespace {

// `second` is compared only in rows marked valid; the 0 in a refused row is a filler.
struct SecondCase {
  const char* when;
  bool valid;
  long long second;
};

TEST(CalendarSecond, EachFormAndEachRefusal) {
  // A date alone means its midnight in UTC: 2025-12-22 is 1766361600, and T06:30 adds 6 * 3600 +
  // 30 * 60 = 23400 to give 1766385000. The bounds are tested from both sides: the last second of
  // 9999 is taken and the next refused, and February 29 is taken in 2024 but not in 2025.
  const SecondCase cases[] = {
      {"1766361600", true, 1766361600},
      {"0", true, 0},
      {"253402300799", true, 253402300799LL}, // 9999-12-31 23:59:59
      {"253402300800", false, 0},
      {"9999999999999", false, 0},
      {"2025-12-22", true, 1766361600},
      {"2025-12-22T06:30", true, 1766385000},
      {"2025-12-22T06:30:15Z", true, 1766385015},
      {"2025-12-22 06:30:15", true, 1766385015},
      {"2025-12-22Z", true, 1766361600},
      {"2024-02-29", true, 1709164800},
      {"1970-01-01T00:00:00Z", true, 0},
      {"", false, 0},
      {"yesterday", false, 0},
      {"-5", false, 0},
      {"+5", false, 0},
      {"1969-12-31", false, 0},
      {"2025-02-30", false, 0},
      {"2025-02-29", false, 0},
      {"2025-13-01", false, 0},
      {"2025-12-22T24:00", false, 0},
      {"2025-12-22T06:60", false, 0},
      {"2025-12-22T06:30:60", false, 0},
      {"2025-12-22T6:30", false, 0},
      {"2025-12-22T06:30:1", false, 0},
      {"2025-12-22T06", false, 0},
      {"2025-12-22x", false, 0},
      {"25-12-22", false, 0},
      // Each field is its digits alone: no sign, no blank in place of a digit.
      {"2025-+1-22", false, 0},
      {"2025-12-+2", false, 0},
      {"2025-12-22T+6:30", false, 0},
      {"2025-12-22T 6:30", false, 0},
      {"2025-12-22T06:+3", false, 0},
      {"2025-12-22T06:30:+5", false, 0},
      {"+025-12-22", false, 0},
  };
  for (const SecondCase& c : cases) {
    // No row expects -1, so a call that reports success without storing a second fails even where
    // 0 is expected.
    long long second = -1;
    EXPECT_EQ(ParseSecond(c.when, &second), c.valid) << "'" << c.when << "'";
    if (c.valid) {
      EXPECT_EQ(second, c.second) << "'" << c.when << "'";
    }
  }
}

TEST(CalendarSecond, SaidAsADate) {
  EXPECT_EQ(DateOf(0), "1970-01-01 00:00:00 UTC");
  // The second that the 06:30:15 rows above read, turned back into text.
  EXPECT_EQ(DateOf(1766385015), "2025-12-22 06:30:15 UTC");
}

} // namespace
