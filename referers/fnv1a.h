// The 64-bit FNV-1a hash: small, fast and stable across runs and machines, for names that must
// come out the same every time (never for anything that needs to resist a chosen input).
#pragma once

#include <cstdint>
#include <string_view>

namespace referers {

constexpr uint64_t Fnv1a(std::string_view bytes) {
  uint64_t hash = 14695981039346656037ull;
  for (char byte : bytes)
    hash = (hash ^ static_cast<unsigned char>(byte)) * 1099511628211ull;
  return hash;
}

} // namespace referers
