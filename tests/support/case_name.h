// Test names for table-driven cases, from each case's own description.
#pragma once

#include <cctype>
#include <string>

// "CR LF reads as LF" becomes "CR_LF_reads_as_LF": what gtest accepts as a test name.
inline std::string CaseName(const char* description) {
  std::string name;
  for (const char* c = description; *c; ++c) {
    if (std::isalnum(static_cast<unsigned char>(*c)))
      name += *c;
    else if (!name.empty() && name.back() != '_')
      name += '_';
  }
  while (!name.empty() && name.back() == '_')
    name.pop_back();
  return name;
}
