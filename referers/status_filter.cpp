#include "referers/status_filter.h"

#include <cctype>
#include <sstream>

namespace {

// A status code of three digits, 000 to 999, as the logs write them: 000 is the status of a
// request that got no answer, which counts only when it is named.
bool ParseStatusCode(const std::string& text, int* code) {
  if (text.size() != 3 || !std::isdigit(static_cast<unsigned char>(text[0])) ||
      !std::isdigit(static_cast<unsigned char>(text[1])) ||
      !std::isdigit(static_cast<unsigned char>(text[2])))
    return false;
  *code = std::stoi(text);
  return true;
}

} // namespace

bool ParseStatusFilter(const std::string& list, StatusFilter* filter) {
  StatusFilter parsed;
  std::stringstream items(list);
  std::string item;
  bool any = false;
  while (std::getline(items, item, ',')) {
    int low, high;
    size_t dash = item.find('-');
    if (item.size() == 3 && std::isdigit(static_cast<unsigned char>(item[0])) && item[0] != '0' &&
        (item.substr(1) == "xx" || item.substr(1) == "XX")) {
      low = (item[0] - '0') * 100;
      high = low + 99;
    } else if (dash != std::string::npos) {
      if (!ParseStatusCode(item.substr(0, dash), &low) ||
          !ParseStatusCode(item.substr(dash + 1), &high) || low > high)
        return false;
    } else if (ParseStatusCode(item, &low)) {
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
