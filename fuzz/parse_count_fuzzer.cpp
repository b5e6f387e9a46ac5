// ParseCount against a reference computed in 64-bit arithmetic.
#include "graph/graph_file.h"

#include <cstdint>
#include <cstdlib>
#include <string>

namespace {

int32_t Reference(const std::string& text) {
  size_t i = 0;
  while (i < text.size() && (text[i] == ' ' || (text[i] >= 9 && text[i] <= 13)))
    ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-'))
    negative = text[i++] == '-';
  uint64_t value = 0;
  // Reducing at each digit keeps the product far below 2^64, however many digits follow;
  // "4294967297" ends as 1.
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i)
    value = (value * 10 + uint64_t(text[i] - '0')) % (uint64_t(1) << 32);
  // The outer remainder matters for "-0", where 2^32 - 0 must come back to 0.
  if (negative)
    value = ((uint64_t(1) << 32) - value) % (uint64_t(1) << 32);
  // The upper half stands for negatives: "-1" arrives as 4294967295 and leaves as -1.
  int64_t wrapped =
      value >= (uint64_t(1) << 31) ? int64_t(value) - (int64_t(1) << 32) : int64_t(value);
  return static_cast<int32_t>(wrapped);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string text(reinterpret_cast<const char*>(data), size);
  // Without a NUL, find gives npos and substr keeps everything.
  text = text.substr(0, text.find('\0')); // a count line ends at its first NUL
  if (ParseCount(text.c_str()) != Reference(text))
    std::abort();
  return 0;
}
