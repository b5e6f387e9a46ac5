/* Preloaded into the viewer by graphview-snapshot, and by the test suite: the calendar clock
 * reads the second in GRAPHVIEW_CLOCK, so that a run lays its graph out as a start at that
 * second would. Only time() is replaced, the one clock the viewer seeds its layout from;
 * the clocks the toolkit and Xlib time their events with go on as they are. Without
 * GRAPHVIEW_CLOCK the real clock is read. */
#include <stdlib.h>
#include <time.h>

time_t time(time_t* result) {
  const char* fixed = getenv("GRAPHVIEW_CLOCK");
  time_t now;
  if (fixed != NULL && *fixed != '\0') {
    now = (time_t)strtoll(fixed, NULL, 10);
  } else {
    struct timespec real;
    now = clock_gettime(CLOCK_REALTIME, &real) == 0 ? real.tv_sec : (time_t)-1;
  }
  if (result)
    *result = now;
  return now;
}
