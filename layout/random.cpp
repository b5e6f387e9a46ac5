#include "layout/random.h"

namespace {
// The state before any seeding is 1, as is usual for this kind of generator.
uint32_t randomState = 1;
} // namespace

void SeedRandom(uint32_t seed) {
  randomState = seed;
}

int NextRandom() {
  randomState = randomState * 214013u + 2531011u;
  return static_cast<int>((randomState >> 16) & 0x7FFFu);
}

int RandomInt(int low, int high) {
  int output = NextRandom();
  int span = high - low + 1;
  // The product is never negative, so the division rounds down.
  return low + output * span / 32768;
}
