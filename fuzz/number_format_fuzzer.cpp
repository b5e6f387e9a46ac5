// FormatReportNumber on arbitrary doubles, against properties that cannot be wrong: the text
// has the format's shape, at most 13 characters, and reads back to the value's digits as the
// report rounds them (17 significant digits, then 6, each half up).
#include "report/number_format.h"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

void Check(bool holds, const char* what, double value, const std::string& text) {
  if (!holds) {
    std::fprintf(stderr, "%s: %a gave \"%s\"\n", what, value, text.c_str());
    std::abort();
  }
}

// The value rounded as the report rounds it, as "d.ddddde<E>", from glibc's correctly
// rounded 17 digits. Those round an exact tie at the 18th digit to even rather than up,
// which no double can tell apart at the sixth digit.
std::string ReferenceDigits(double magnitude, int* exponent) {
  char text[40];
  std::snprintf(text, sizeof text, "%.16e", magnitude);
  std::string digits = std::string(1, text[0]) + std::string(text + 2, 16);
  *exponent = std::atoi(text + 19);
  if (digits[6] >= '5') {
    int i = 5;
    while (i >= 0 && digits[i] == '9')
      digits[i--] = '0';
    if (i < 0) {
      digits = "1" + digits;
      ++*exponent;
    } else {
      ++digits[i];
    }
  }
  return digits.substr(0, 6);
}

// Whether text[*at] is a decimal digit; takes it when it is.
bool TakeDigit(const std::string& text, size_t* at) {
  if (*at < text.size() && text[*at] >= '0' && text[*at] <= '9') {
    ++*at;
    return true;
  }
  return false;
}

// Takes an optional fraction: a point and digits, the last of them not 0. Returns false when
// a point is there but what follows it is not such a fraction.
bool TakeFraction(const std::string& text, size_t* at) {
  if (*at >= text.size() || text[*at] != '.')
    return true;
  ++*at;
  size_t first = *at;
  while (TakeDigit(text, at)) {
  }
  return *at > first && text[*at - 1] != '0';
}

// The fixed form: -?(0|[1-9][0-9]*)(\.[0-9]*[1-9])?
bool HasFixedShape(const std::string& text) {
  size_t at = text[0] == '-' ? 1 : 0;
  if (at >= text.size())
    return false;
  if (text[at] == '0') {
    ++at;
  } else {
    if (!TakeDigit(text, &at))
      return false;
    while (TakeDigit(text, &at)) {
    }
  }
  return TakeFraction(text, &at) && at == text.size();
}

// The scientific form: -?[1-9](\.[0-9]*[1-9])?e[+-][0-9]{3}
bool HasScientificShape(const std::string& text) {
  size_t at = text[0] == '-' ? 1 : 0;
  if (at >= text.size() || text[at] == '0' || !TakeDigit(text, &at))
    return false;
  if (!TakeFraction(text, &at))
    return false;
  if (text.compare(at, 2, "e+") != 0 && text.compare(at, 2, "e-") != 0)
    return false;
  at += 2;
  for (int i = 0; i < 3; ++i) {
    if (!TakeDigit(text, &at))
      return false;
  }
  return at == text.size();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size != sizeof(double))
    return -1;
  double value;
  std::memcpy(&value, data, sizeof value);
  std::string text = FormatReportNumber(value);

  if (std::isnan(value)) {
    Check(text == "nan", "NaN", value, text);
    return 0;
  }
  if (std::isinf(value)) {
    Check(text == (value < 0 ? "-inf" : "inf"), "infinity", value, text);
    return 0;
  }
  Check(!text.empty() && text.size() <= 13, "length", value, text);
  Check((text[0] == '-') == std::signbit(value), "sign", value, text);
  if (value == 0) {
    Check(text == (std::signbit(value) ? "-0" : "0"), "zero", value, text);
    return 0;
  }

  int exponent;
  std::string digits = ReferenceDigits(std::fabs(value), &exponent);
  bool useScientific = exponent < -4 || exponent >= 6;
  Check(useScientific ? HasScientificShape(text) : HasFixedShape(text), "shape", value, text);

  std::string reference = std::string(value < 0 ? "-" : "") + digits[0] + "." + digits.substr(1) +
                          "e" + std::to_string(exponent);
  Check(std::strtod(text.c_str(), nullptr) == std::strtod(reference.c_str(), nullptr), "digits",
        value, text);
  return 0;
}
