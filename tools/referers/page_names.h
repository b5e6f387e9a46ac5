// The names of the graph's nodes: pages of the site, and the other sites that refer to them.
#pragma once

#include <string>
#include <string_view>
#include <vector>

struct NameRules {
  std::vector<std::string> siteHosts; // the site's own host names, lower case
  bool keepQuery = false;             // keep "?..." on paths
};

// The parts of a URL that name a node.
struct SplitUrl {
  std::string scheme; // lower case; empty for a bare path
  std::string host;   // lower case, without the port or user information
  std::string path;   // from the first "/" on, "/" when there is none
};

// Splits "scheme://user@host:port/path?query#fragment", or a bare "/path?query".
SplitUrl SplitUrlParts(std::string_view url);

// The page a request's target names: its path, without the fragment, and without the query
// unless the rules keep it.
std::string PageName(std::string_view target, const NameRules& rules);

// The node a referer names: for a page of the site (its host is one of the site's), that
// page; for another site, its scheme and host ("https://www.example.com"). Returns an empty
// string for "-" and for what is not a URL, which name no node.
std::string RefererName(std::string_view referer, const NameRules& rules);

// The host of a referer, for guessing the site's own host name: empty when there is none.
std::string RefererHost(std::string_view referer);

// Makes `name` one that the viewer reads exactly as written: the bytes that would end or cut
// a line of the graph file (LF, CR, NUL, 0x1A) and every other control byte are written as
// %XX, and a name longer than 255 bytes is cut to 238 bytes followed by "~" and 16 hex digits
// of a hash of the whole name, so that long names that share a beginning stay distinct.
std::string GraphFileName(const std::string& name);
