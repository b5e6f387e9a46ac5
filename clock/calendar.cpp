#include "clock/calendar.h"

#include <cstdlib>
#include <cstring>
#include <ctime>

namespace {

// True when `text` has the shape of `shape`, where each 9 stands for one digit and every
// other character for itself: a date's fields are digits only, with no sign or blank that a
// number reader would let in.
bool HasShape(const char* text, const char* shape) {
  for (; *shape != '\0'; ++text, ++shape) {
    bool digit = *text >= '0' && *text <= '9';
    if (*shape == '9' ? !digit : *text != *shape)
      return false;
  }
  return true;
}

// The number in the `length` digits at `text`, which HasShape has checked.
int Field(const char* text, int length) {
  int value = 0;
  for (int i = 0; i < length; ++i)
    value = value * 10 + (text[i] - '0');
  return value;
}

} // namespace

bool ParseSecond(const char* text, long long* second) {
  size_t length = std::strlen(text);
  if (length == 0)
    return false;
  if (std::strspn(text, "0123456789") == length) {
    if (length > 12)
      return false;
    *second = std::strtoll(text, nullptr, 10);
    return *second <= LastSecond;
  }
  if (!HasShape(text, "9999-99-99"))
    return false;
  int year = Field(text, 4), month = Field(text + 5, 2), day = Field(text + 8, 2);
  int hour = 0, minute = 0, secs = 0;
  const char* rest = text + 10;
  if ((*rest == 'T' || *rest == ' ') && HasShape(rest + 1, "99:99")) {
    hour = Field(rest + 1, 2);
    minute = Field(rest + 4, 2);
    rest += 6;
    if (HasShape(rest, ":99")) {
      secs = Field(rest + 1, 2);
      rest += 3;
    }
  }
  if (*rest == 'Z')
    ++rest;
  if (*rest != '\0' || year < 1970 || month < 1 || month > 12 || day < 1 || hour > 23 ||
      minute > 59 || secs > 59)
    return false;
  tm date = {};
  date.tm_year = year - 1900;
  date.tm_mon = month - 1;
  date.tm_mday = day;
  date.tm_hour = hour;
  date.tm_min = minute;
  date.tm_sec = secs;
  time_t at = timegm(&date);
  tm back;
  // A day the month does not have (2025-02-30) comes back as another date.
  if (gmtime_r(&at, &back) == nullptr || back.tm_mday != day || back.tm_mon != month - 1)
    return false;
  *second = at;
  return true;
}

std::string DateOf(long long second) {
  time_t at = static_cast<time_t>(second);
  tm date;
  char text[64] = "";
  if (gmtime_r(&at, &date) != nullptr)
    std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S UTC", &date);
  return text;
}
