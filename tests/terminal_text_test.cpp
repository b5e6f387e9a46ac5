// What every program prints of outside input: safe on a terminal, byte for byte readable.
#include "text/terminal_text.h"

#include <gtest/gtest.h>

#include <string>

TEST(TerminalText, ControlBytesAreEscaped) {
  struct {
    std::string text;
    std::string safe;
  } cases[] = {
      {"www.example.org", "www.example.org"},
      {"evil\x1b[31mred", "evil\\x1B[31mred"},
      {std::string("a\0b\n\r\x7f", 6), "a\\x00b\\x0A\\x0D\\x7F"},
      {"\xc2\x9b"
       "2J",
       "\\xC2\\x9B2J"}, // CSI as UTF-8 writes it
      {"caf\xc3\xa9", "caf\xc3\xa9"},
      {"back\\slash", "back\\\\slash"},
      // Bytes that are no UTF-8 are escaped each: a lone 0x9B is the 8-bit CSI itself.
      {"\x9b"
       "2J",
       "\\x9B2J"},
      {"\xc0\xaf", "\\xC0\\xAF"},                   // an overlong '/'
      {"\xed\xa0\x80", "\\xED\\xA0\\x80"},          // a UTF-16 surrogate
      {"\xf4\x90\x80\x80", "\\xF4\\x90\\x80\\x80"}, // beyond U+10FFFF
      {"\xe6\x97"
       "a",
       "\\xE6\\x97a"}, // a sequence cut short
      {"\xff\xfe", "\\xFF\\xFE"},
      {"\xe6\x97\xa5\xf0\x9f\x98\x80", "\xe6\x97\xa5\xf0\x9f\x98\x80"}, // whole characters
  };
  for (const auto& c : cases)
    EXPECT_EQ(TerminalText(c.text), c.safe) << c.safe;
}
