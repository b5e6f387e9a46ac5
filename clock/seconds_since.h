// The time limit of every wait on the viewer, here and in the tests' viewer process.
#pragma once

#include <chrono>

// Seconds on the steady clock since `start`; a change of the calendar clock does not move it.
inline double SecondsSince(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}
