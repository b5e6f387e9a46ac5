// Which hosts are the site's own: named with --host, given by the log itself (formats that
// record each request's host), or guessed from the referers.
#pragma once

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace referers {

struct SiteChoice {
  enum Source {
    Named,    // --host
    LogHosts, // the hosts the log's requests were sent to
    Guessed,  // the referer host with the most evidence of being the site
    NoneFound // no referer host has a requested path beyond "/": every referer is another site
  };
  Source source = NoneFound;
  std::vector<std::string> hosts; // as HostKey gives them, in order of name
  // Pages are named "host/path" rather than "/path": the log's requests went to several sites.
  bool hostInPageNames = false;
  // With hostInPageNames, the host each of `hosts` names its pages by: hosts that are one
  // site (see SameSite) share the shortest of their names.
  std::map<std::string, std::string> pageHost;
};

// What a site (its hosts with and without "www.") has in its favour as the log's own: its
// referer paths that are pages requested in the log. Browsers send other sites only the origin
// of the page ("https://www.google.com/"), so a search engine's referers now name "/", which is
// a page of every log; what an origin cannot give is weighed first: a referer path other than
// "/" (or a query), and a link from a requested page to another page. A search engine's
// origin mostly refers to "/" itself.
struct HostEvidence {
  std::set<std::string> hosts; // the referer hosts of this site
  size_t deepPaths = 0;        // distinct requested referer paths other than "/"
  size_t links = 0;            // distinct requested referer path -> other page
  int64_t referrals = 0;       // requests it referred from requested paths

  // Adds the evidence of `other`, gathered from other requests that share no referer path
  // of this site with those this was gathered from, so that what is distinct adds up.
  void Add(const HostEvidence& other);
};

// The site with the most deep paths, then the most links, then the most referrals, then the
// first by name; empty when no site has a requested referer path beyond "/": a site whose
// pages send no referer (Referrer-Policy: no-referrer) or their origin alone cannot be told
// from the search engine that led to them.
std::string GuessSiteHost(const std::map<std::string, HostEvidence>& evidence);

} // namespace referers
