// Which response statuses count as requests of a page.
#pragma once

#include <bitset>
#include <string>

struct StatusFilter {
  std::bitset<1000> accepted;
  bool Accepts(int status) const { return status >= 0 && status < 1000 && accepted[status]; }
};

// Parses a comma-separated list of codes ("304"), ranges ("200-299") and classes ("2xx"),
// replacing what `filter` held. Returns false, leaving it unchanged, for anything else.
bool ParseStatusFilter(const std::string& list, StatusFilter* filter);
