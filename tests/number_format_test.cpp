// The text of report numbers: "%.6g" with three-digit exponents and ties away from zero.
#include "report/number_format.h"

#include <gtest/gtest.h>

#include <cfenv>
#include <cmath>
#include <limits>

namespace {

struct NumberCase {
  double value;
  const char* text;
};

const NumberCase numberCases[] = {
    // Whole numbers, such as the report's coordinates, and the largest written as one.
    {-10, "-10"},
    {0, "0"},
    {999999, "999999"},
    // Fixed form.
    {0.1, "0.1"},
    {48.2963, "48.2963"},
    {3.14159265, "3.14159"},
    {0.000123456789, "0.000123457"},
    {0.0001, "0.0001"},
    {-2.5, "-2.5"},
    {123456, "123456"},
    {999999.4, "999999"},
    // Scientific form, with at least three exponent digits.
    {0.00001234, "1.234e-005"},
    {0.00001, "1e-005"},
    {999999.5, "1e+006"},
    {1000000, "1e+006"},
    {1234567, "1.23457e+006"},
    {-1234567, "-1.23457e+006"},
    {6.123233995736766e-17, "6.12323e-017"},
    {2.5e100, "2.5e+100"},
    {1e308, "1e+308"},
    {-1.234567e-308, "-1.23457e-308"}, // the longest text: 13 characters
    {std::numeric_limits<double>::denorm_min(), "4.94066e-324"},
    {std::numeric_limits<double>::max(), "1.79769e+308"},
    // A tie at the seventh digit rounds away from zero, not to even.
    {123456.5, "123457"},
    {-100000.5, "-100001"},
    {0.5, "0.5"},
    {1.000005, "1.00001"}, // the double is 1.00000500000000003...: above the tie
    {2.000005, "2"},       // the double is 2.00000499999999981...: below it
    // The digits are rounded to 17 first, then to 6: 100.0145 is 100.01449999999999818...,
    // which 17 digits round up to 100.01450000000000, and that to 100.015.
    {100.0145, "100.015"},
    // 1000.055 is 1000.0549999999999499...: 17 digits keep the 4, so it rounds down.
    {1000.055, "1000.05"},
    // Signed zero and the values no node position produces.
    {-0.0, "-0"},
    {std::numeric_limits<double>::infinity(), "inf"},
    {-std::numeric_limits<double>::infinity(), "-inf"},
    {std::numeric_limits<double>::quiet_NaN(), "nan"},
    {-std::numeric_limits<double>::quiet_NaN(), "nan"},
};

TEST(FormatReportNumber, Table) {
  for (const NumberCase& c : numberCases)
    EXPECT_EQ(FormatReportNumber(c.value), c.text) << "value " << std::hexfloat << c.value;
}

TEST(FormatReportNumber, LeavesTheRoundingModeAsItWas) {
  ASSERT_EQ(std::fesetround(FE_UPWARD), 0);
  EXPECT_EQ(FormatReportNumber(1.5), "1.5");
  EXPECT_EQ(std::fegetround(), FE_UPWARD);
  std::fesetround(FE_TONEAREST);
}

} // namespace
