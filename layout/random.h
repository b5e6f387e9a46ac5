// The viewer's own pseudo-random generator: a 32-bit linear congruential generator with
// 15-bit outputs. It is ours rather than the C library's because the layout must follow
// from the seed alone, with the same sequence and range on every platform.
#pragma once

#include <cstdint>

// Sets the generator state to `seed`, all 32 bits of it. Any value is valid, 0 included.
void SeedRandom(uint32_t seed);

// Advances the state one step (state * 214013 + 2531011, modulo 2^32) and returns bits 16
// to 30 of the new state: a value from 0 to 32767.
int NextRandom();

// Returns a value from `low` to `high` inclusive from exactly one output r of NextRandom,
// as low + r * (high - low + 1) / 32768. Requires low <= high and 32767 times the span to
// fit in 32 bits; the viewer asks only for -10..10 and 0..255.
int RandomInt(int low, int high);
