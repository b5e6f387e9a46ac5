// The text of every number in the report.
#pragma once

#include <string>

// Returns the text that the printf conversion "%.6g" gives for `value` in the Windows C
// runtime, which differs from glibc's in two ways that users' scripts see:
// the exponent has at least three digits (1.23457e+006), and a tie at the seventh
// significant digit rounds away from zero (123456.5 gives 123457). The digits are found as
// that runtime finds them: the magnitude to 17 significant digits rounding half up,
// then those rounded half up to 6. The text has 1 to 13 characters. Zero is "0" and negative
// zero "-0"; infinities are "inf" and "-inf", and every NaN is "nan".
std::string FormatReportNumber(double value);
