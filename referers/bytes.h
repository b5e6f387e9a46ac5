// The small readings of bytes that the log readers and the page names share: one copy each.
#pragma once

#include <cstddef>
#include <string_view>

namespace referers {

// The value of a hexadecimal digit in either case; -1 for any other byte.
inline int HexDigit(char digit) {
  if (digit >= '0' && digit <= '9')
    return digit - '0';
  digit = static_cast<char>(digit | 0x20);
  return digit >= 'a' && digit <= 'f' ? digit - 'a' + 10 : -1;
}

// ASCII's letters in lower case, every other byte as it is, whatever the locale: the names
// in logs and URLs that are compared without case are ASCII.
inline char LowerAscii(char byte) {
  return byte >= 'A' && byte <= 'Z' ? static_cast<char>(byte - 'A' + 'a') : byte;
}

// Whether `a` and `b` are the same but for the case of ASCII letters.
inline bool SameIgnoringCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size())
    return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (LowerAscii(a[i]) != LowerAscii(b[i]))
      return false;
  return true;
}

// Whether `text` starts with `prefix`, but for the case of ASCII letters.
inline bool StartsIgnoringCase(std::string_view text, std::string_view prefix) {
  return text.size() >= prefix.size() && SameIgnoringCase(text.substr(0, prefix.size()), prefix);
}

// The byte order mark that some editors and Windows tools write before a UTF-8 file's first
// line; it is no part of that line.
constexpr std::string_view ByteOrderMark = "\xEF\xBB\xBF";

inline bool HasByteOrderMark(std::string_view line) {
  return line.substr(0, ByteOrderMark.size()) == ByteOrderMark;
}

// `line` without a byte order mark at its start.
inline std::string_view WithoutByteOrderMark(std::string_view line) {
  return HasByteOrderMark(line) ? line.substr(ByteOrderMark.size()) : line;
}

} // namespace referers
