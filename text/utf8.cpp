/*
 * Decodes one UTF-8 character strictly: the lead byte fixes the length, each continuation byte
 * adds six bits, and the finished value is range-checked before *point is written, so a failure
 * leaves *point as it was.
 */
#include "text/utf8.h"

size_t Utf8CharacterAt(std::string_view text, size_t at, uint32_t* point) {
  auto byte = [&](size_t i) { return static_cast<unsigned char>(text[i]); };
  // Read before any bounds check, so `at` must lie inside text.
  unsigned char lead = byte(at);
  size_t length = lead < 0x80                    ? 1
                  : lead >= 0xC2 && lead <= 0xDF ? 2
                  : lead >= 0xE0 && lead <= 0xEF ? 3
                  : lead >= 0xF0 && lead <= 0xF4 ? 4
                                                 : 0;
  if (length == 0 || at + length > text.size())
    return 0;
  // The mask keeps the lead's payload bits: for 0xE2, length 3, 0x7F >> 3 is 0x0F and leaves 2.
  uint32_t value = length == 1 ? lead : lead & (0x7F >> length);
  for (size_t i = 1; i < length; ++i) {
    if ((byte(at + i) & 0xC0) != 0x80)
      return 0;
    value = (value << 6) | (byte(at + i) & 0x3F);
  }
  static const uint32_t least[5] = {0, 0, 0x80, 0x800, 0x10000};
  if (value < least[length] || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF))
    return 0;
  if (point != nullptr)
    *point = value;
  return length;
}
