// FormatReportNumber on arbitrary doubles, against properties that cannot be wrong: the text
// has the format's shape, at most 13 characters, and reads back to the value's digits as the
// report rounds them (17 significant digits, then 6, each half up).
#include "report/number_format.h"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <regex>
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

  static const std::regex fixed(R"(-?(0|[1-9][0-9]*)(\.[0-9]*[1-9])?)");
  static const std::regex scientific(R"(-?[1-9](\.[0-9]*[1-9])?e[+-][0-9]{3})");
  int exponent;
  std::string digits = ReferenceDigits(std::fabs(value), &exponent);
  bool useScientific = exponent < -4 || exponent >= 6;
  Check(std::regex_match(text, useScientific ? scientific : fixed), "shape", value, text);

  std::string reference = std::string(value < 0 ? "-" : "") + digits[0] + "." + digits.substr(1) +
                          "e" + std::to_string(exponent);
  Check(std::strtod(text.c_str(), nullptr) == std::strtod(reference.c_str(), nullptr), "digits",
        value, text);
  return 0;
}
