#include "referers/site_choice.h"

#include <tuple>

namespace referers {

void HostEvidence::Add(const HostEvidence& other) {
  hosts.insert(other.hosts.begin(), other.hosts.end());
  deepPaths += other.deepPaths;
  links += other.links;
  referrals += other.referrals;
}

std::string GuessSiteHost(const std::map<std::string, HostEvidence>& evidence) {
  const std::string* best = nullptr;
  std::tuple<size_t, size_t, int64_t> bestWeight{0, 0, 0};
  // The map is in order of name, so the first of equals stays.
  for (const auto& [site, candidate] : evidence) {
    // A referer path of "/" alone is what an origin gives, other sites' as much as the
    // site's own: only a path beyond it is evidence.
    if (candidate.deepPaths == 0)
      continue;
    std::tuple<size_t, size_t, int64_t> weight{candidate.deepPaths, candidate.links,
                                               candidate.referrals};
    if (best == nullptr || weight > bestWeight) {
      best = &site;
      bestWeight = weight;
    }
  }
  return best != nullptr ? *best : std::string();
}

} // namespace referers
