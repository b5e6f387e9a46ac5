#include "report/number_format.h"

#include <cfenv>
#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace {

constexpr int CarriedDigits = 17; // the digits the runtime produces before it rounds to six
constexpr int ReportDigits = 6;

// Rounds the decimal digits[0..count) half up at position `count`, carrying to the left.
// A carry out of the first digit turns the digits into 1000... and raises the exponent.
void RoundHalfUp(int* digits, int count, int* exponent) {
  if (digits[count] < 5)
    return;
  int i = count - 1;
  while (i >= 0 && digits[i] == 9) {
    digits[i] = 0;
    --i;
  }
  if (i >= 0) {
    ++digits[i];
  } else {
    digits[0] = 1;
    ++*exponent;
  }
}

// Fills digits[0..18) with the first 18 significant decimal digits of `magnitude`, cut off
// rather than rounded, so that the 18th digit is exact, and returns the power of ten of the
// first. glibc prints the exact decimal value of a double and honours the rounding mode.
int LeadingDigits(double magnitude, int* digits) {
  char text[40];
  int savedMode = std::fegetround();
  std::fesetround(FE_TOWARDZERO);
  std::snprintf(text, sizeof text, "%.*e", CarriedDigits, magnitude);
  std::fesetround(savedMode);
  // text is d.ddddddddddddddddde[+-]x..., with 1 + 17 digits.
  digits[0] = text[0] - '0';
  for (int i = 1; i <= CarriedDigits; ++i)
    digits[i] = text[i + 1] - '0';
  return std::atoi(text + CarriedDigits + 3);
}

// Appends digits[from..to) as text.
void AppendDigits(std::string* text, const int* digits, int from, int to) {
  for (int i = from; i < to; ++i)
    *text += static_cast<char>('0' + digits[i]);
}

// Appends the first `used` digits in scientific form: d[.ddddd]e[+-]xxx, the exponent of at
// least three digits.
void AppendScientific(std::string* text, const int* digits, int used, int exponent) {
  AppendDigits(text, digits, 0, 1);
  if (used > 1) {
    *text += '.';
    AppendDigits(text, digits, 1, used);
  }
  char exponentText[16];
  std::snprintf(exponentText, sizeof exponentText, "e%c%03d", exponent < 0 ? '-' : '+',
                std::abs(exponent));
  *text += exponentText;
}

// Appends the first `used` digits in fixed form, the first of them worth 10^exponent.
void AppendFixed(std::string* text, const int* digits, int used, int exponent) {
  if (exponent >= 0) {
    AppendDigits(text, digits, 0, exponent + 1);
    if (used > exponent + 1) {
      *text += '.';
      AppendDigits(text, digits, exponent + 1, used);
    }
  } else {
    *text += "0.";
    text->append(static_cast<size_t>(-exponent - 1), '0');
    AppendDigits(text, digits, 0, used);
  }
}

} // namespace

std::string FormatReportNumber(double value) {
  if (std::isnan(value))
    return "nan";
  bool negative = std::signbit(value);
  std::string text = negative ? "-" : "";
  if (std::isinf(value))
    return text + "inf";
  if (value == 0)
    return text + "0";

  // Whole numbers of up to six digits, such as every node coordinate, are written as the
  // integer they are: the general path below gives exactly that text, at many times the cost.
  double magnitude = std::fabs(value);
  if (magnitude <= 999999 && magnitude == std::floor(magnitude))
    return text + std::to_string(static_cast<long>(magnitude));

  int digits[CarriedDigits + 1];
  int exponent = LeadingDigits(magnitude, digits);
  RoundHalfUp(digits, CarriedDigits, &exponent);
  RoundHalfUp(digits, ReportDigits, &exponent);

  // Only the significant digits up to the last non-zero one are written.
  int used = ReportDigits;
  while (used > 1 && digits[used - 1] == 0)
    --used;

  if (exponent < -4 || exponent >= ReportDigits)
    AppendScientific(&text, digits, used, exponent);
  else
    AppendFixed(&text, digits, used, exponent);
  return text;
}
