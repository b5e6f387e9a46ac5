/*
 * Turns a comma-separated text into the set of statuses a filter accepts: ParseStatusFilter takes
 * the items in turn and leaves plain codes and the ends of ranges to ParseStatus.
 */
#include "referers/status_filter.h"

#include <cctype>
#include <sstream>

namespace referers {

bool ParseStatus(std::string_view digits, int* status) {
  if (digits.size() != 3)
    return false;
  int value = 0;
  for (char digit : digits) {
    if (digit < '0' || digit > '9')
      return false;
    value = value * 10 + (digit - '0');
  }
  *status = value;
  return true;
}

bool ParseStatusFilter(const std::string& list, StatusFilter* filter) {
  // Filled apart from `filter`, so that a bad later item, as in "200,abc", leaves the caller's
  // filter whole.
  StatusFilter parsed;
  std::stringstream items(list);
  std::string item;
  bool any = false;
  while (std::getline(items, item, ',')) {
    int low, high;
    size_t dash = item.find('-');
    // "2xx" gives 200 to 299; "0xx" passes this test by and is refused below, as is an empty item.
    if (item.size() == 3 && std::isdigit(static_cast<unsigned char>(item[0])) && item[0] != '0' &&
        (item.substr(1) == "xx" || item.substr(1) == "XX")) {
      low = (item[0] - '0') * 100;
      high = low + 99;
    } else if (dash != std::string::npos) {
      if (!ParseStatus(std::string_view(item).substr(0, dash), &low) ||
          !ParseStatus(std::string_view(item).substr(dash + 1), &high) || low > high)
        return false;
    } else if (ParseStatus(item, &low)) {
      high = low;
    } else {
      return false;
    }
    for (int status = low; status <= high; ++status)
      parsed.accepted[status] = true;
    any = true;
  }
  if (!any)
    return false;
  *filter = parsed;
  return true;
}

} // namespace referers
