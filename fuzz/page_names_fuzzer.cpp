// The names of pages and referers on arbitrary targets and referers: a page has one name
// however it was spelt, so a name made again from itself is the same name, and it holds none
// of what the normalisation takes away (a fragment, a dropped or empty query, lower-case hex
// digits, an encoded unreserved character, a dot segment).
#include "referers/page_names.h"

#include <cstdint>
#include <cstdlib>
#include <string>

using namespace referers;

namespace {

void Check(bool holds) {
  if (!holds)
    std::abort();
}

bool IsHex(char digit) {
  return (digit >= '0' && digit <= '9') || (digit >= 'A' && digit <= 'F') ||
         (digit >= 'a' && digit <= 'f');
}

void CheckName(const std::string& name, const NameRules& rules) {
  Check(!name.empty() && name[0] == '/');
  Check(name.find('#') == std::string::npos);
  size_t query = name.find('?');
  Check(rules.keepQuery ? query == std::string::npos || query + 1 < name.size()
                        : query == std::string::npos);
  for (size_t i = 0; i + 2 < name.size(); ++i)
    if (name[i] == '%' && IsHex(name[i + 1]) && IsHex(name[i + 2])) {
      Check(!(name[i + 1] >= 'a' && name[i + 1] <= 'f') &&
            !(name[i + 2] >= 'a' && name[i + 2] <= 'f'));
      int byte = std::stoi(name.substr(i + 1, 2), nullptr, 16);
      bool unreserved = (byte >= 'a' && byte <= 'z') || (byte >= 'A' && byte <= 'Z') ||
                        (byte >= '0' && byte <= '9') || byte == '-' || byte == '.' || byte == '_' ||
                        byte == '~';
      Check(!unreserved);
    }
  std::string path = name.substr(0, query);
  for (const char* segment : {"/./", "/../"})
    Check((path + "/").find(segment) == std::string::npos);
  // Made again from itself, a name is the same name.
  Check(PageName(name, rules) == name);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0)
    return 0;
  NameRules rules;
  rules.keepQuery = data[0] & 1;
  std::string text(reinterpret_cast<const char*>(data + 1), size - 1);
  CheckName(PageName(text, rules), rules);
  RefererParts referer = SplitReferer(text, rules.keepQuery);
  if (referer.kind != RefererParts::None)
    CheckName(referer.path, rules);
  // The same referer with its host named is the same page.
  if (referer.kind == RefererParts::Url) {
    rules.siteHosts = {"www." + std::string(SiteKey(referer.host))};
    Check(RefererName(referer, rules) == referer.path);
  }
  return 0;
}
