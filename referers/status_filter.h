// Which response statuses count as requests of a page.
#pragma once

#include <bitset>
#include <string>
#include <string_view>

namespace referers {

struct StatusFilter {
  std::bitset<1000> accepted;
  bool Accepts(int status) const { return status >= 0 && status < 1000 && accepted[status]; }
};

// A status of three digits, 000 to 999, as the logs write it: nginx writes 000 (and Apache 0
// padded) when the client went away before an answer, which is a status like any other for
// the filter to judge, and which --status counts only when it names it. False for anything
// else, leaving `status` unchanged.
bool ParseStatus(std::string_view digits, int* status);

// Parses a comma-separated list of codes ("304"), ranges ("200-299") and classes ("2xx"),
// replacing what `filter` held. Returns false, leaving it unchanged, for anything else.
bool ParseStatusFilter(const std::string& list, StatusFilter* filter);

} // namespace referers
