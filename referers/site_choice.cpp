#include "referers/site_choice.h"

std::string GuessSiteHost(const std::map<std::string, HostEvidence>& evidence) {
  const std::string* best = nullptr;
  const HostEvidence* bestEvidence = nullptr;
  // The map is in order of name, so the first of equals stays.
  for (const auto& [host, candidate] : evidence) {
    if (candidate.requestedPaths.empty())
      continue;
    if (bestEvidence == nullptr ||
        candidate.requestedPaths.size() > bestEvidence->requestedPaths.size() ||
        (candidate.requestedPaths.size() == bestEvidence->requestedPaths.size() &&
         candidate.referrals > bestEvidence->referrals)) {
      best = &host;
      bestEvidence = &candidate;
    }
  }
  return best != nullptr ? *best : std::string();
}
