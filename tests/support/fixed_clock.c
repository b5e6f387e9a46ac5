/* Preloaded into the viewer by the process tests: the calendar clock reads the second in
 * GRAPHVIEW_TEST_CLOCK, so that a run's layout is known in advance. */
#include <stdlib.h>
#include <time.h>

time_t time(time_t* result) {
  const char* fixed = getenv("GRAPHVIEW_TEST_CLOCK");
  time_t now = fixed ? (time_t)strtoll(fixed, NULL, 10) : 0;
  if (result)
    *result = now;
  return now;
}
