#include "text/terminal_text.h"

#include "text/utf8.h"

#include <cstdio>

std::string TerminalText(std::string_view text) {
  std::string safe;
  safe.reserve(text.size());
  auto escape = [&](unsigned char byte) {
    char code[5];
    std::snprintf(code, sizeof code, "\\x%02X", byte);
    safe += code;
  };
  for (size_t i = 0; i < text.size();) {
    unsigned char byte = static_cast<unsigned char>(text[i]);
    size_t length = Utf8CharacterAt(text, i);
    bool c1 = length == 2 && byte == 0xC2 && static_cast<unsigned char>(text[i + 1]) <= 0x9F;
    if (byte == '\\') {
      safe += "\\\\";
      i += 1;
    } else if (byte < 0x20 || byte == 0x7F || length == 0 || c1) {
      // A control byte, a C1 control as UTF-8 writes it, or a byte of no UTF-8 character:
      // alone, 0x9B is the 8-bit CSI, which a terminal may take as an escape sequence.
      size_t escaped = c1 ? 2 : 1;
      for (size_t k = 0; k < escaped; ++k)
        escape(static_cast<unsigned char>(text[i + k]));
      i += escaped;
    } else {
      safe.append(text.substr(i, length));
      i += length;
    }
  }
  return safe;
}
