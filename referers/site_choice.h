// Which hosts are the site's own: named with --host, given by the log itself (formats that
// record each request's host), or guessed from the referers.
#pragma once

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

struct SiteChoice {
  enum Source {
    Named,    // --host
    LogHosts, // the hosts the log's requests were sent to
    Guessed,  // the referer host with the most evidence of being the site
    NoneFound // no referer is evidently the site's own: every referer is another site
  };
  Source source = NoneFound;
  std::vector<std::string> hosts; // as HostKey gives them, in order of name
  // Pages are named "host/path" rather than "/path": the log's requests went to several hosts.
  bool hostInPageNames = false;
};

// What a referer host has in its favour: the referer paths it gave that are pages requested
// in the log. A search engine refers from its own pages, which are never requested of the
// site; the site refers from its pages.
struct HostEvidence {
  std::set<std::string> requestedPaths; // distinct referer paths that are requested pages
  int64_t referrals = 0;                // requests it referred from those paths
};

// The host with the most distinct requested paths, then the most such referrals, then the
// first by name; empty when no host has any evidence.
std::string GuessSiteHost(const std::map<std::string, HostEvidence>& evidence);
