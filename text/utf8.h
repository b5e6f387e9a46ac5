#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

// The length of the UTF-8 character that starts at text[at], with its code point in *point
// when point is not null; or 0 when the bytes there are no character: a byte that cannot
// start one, a sequence cut short, an overlong form, a surrogate or a code point above
// U+10FFFF. The names in a graph are bytes from the logs, and every program that shows one
// as text (on a terminal, in a glTF file, in a page) must agree on which bytes are
// characters and which are escaped.
size_t Utf8CharacterAt(std::string_view text, size_t at, uint32_t* point = nullptr);
