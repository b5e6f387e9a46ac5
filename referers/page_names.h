// The names of the graph's nodes: pages of the site, and the other sites that refer to them.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace referers {

struct NameRules {
  std::vector<std::string> siteHosts; // the site's own host names, as HostKey gives them
  bool keepQuery = false;             // keep "?..." on paths
};

// A host as hosts are compared: lower case, without a port and without a trailing dot
// ("WWW.Example.org.:443" -> "www.example.org", "[2001:DB8::5]:8080" -> "[2001:db8::5]"). A
// URL gives its host ("https://www.example.org/x" -> "www.example.org").
std::string HostKey(std::string_view hostOrUrl);
// The same into `key`, whose room is kept from one request to the next.
void HostKeyInto(std::string_view hostOrUrl, std::string* key);

// Whether `host` is an IP address, as HostKey gives it ("203.0.113.5", "[2001:db8::5]") or
// bare ("2001:db8::5"), rather than a name: a request sent to an address says nothing of the
// site's name.
bool IsAddress(std::string_view host);

// Whether two hosts (as HostKey gives them) are one site: the same, or the same but for a
// leading "www." ("example.org" and "www.example.org").
bool SameSite(std::string_view a, std::string_view b);
// The host without a leading "www.": what SameSite compares.
std::string_view SiteKey(std::string_view host);

// The page a request's target names: its path, without the fragment, and without the query
// unless the rules keep it (an empty query is none), in one spelling whatever the client sent:
// percent-encoding normalised as RFC 3986 (section 6.2.2) does it, with upper-case hex digits
// and the unreserved characters (letters, digits, "-", ".", "_", "~") decoded, a "%" that
// starts no %XX written %25, and the dot segments ("/a/../b") removed. Other bytes stay as
// they are.
std::string PageName(std::string_view target, const NameRules& rules);
// The same into `name`, whose room is kept from one request to the next.
void PageNameInto(std::string_view target, const NameRules& rules, std::string* name);

// A referer taken apart, before it is known whether its host is the site's own.
struct RefererParts {
  enum Kind { None, SitePath, Url } kind = None; // none; a bare path of the site; a URL
  std::string scheme;                            // for a URL; empty for "//host/path"
  std::string host;                              // for a URL, as HostKey gives it
  std::string path;                              // as a page name: see PageName
};
RefererParts SplitReferer(std::string_view referer, bool keepQuery);
// The same into `parts`, whose strings' room is kept from one request to the next.
void SplitRefererInto(std::string_view referer, bool keepQuery, RefererParts* parts);

// The node a referer names: for a page of the site (a bare path, or a URL whose host is one
// of the site's), that page; for another site, its scheme and host
// ("https://www.example.com"; "//evil.example" for a referer without a scheme). Returns an
// empty string for "-" and for what is not a URL, which name no node.
std::string RefererName(const RefererParts& referer, const NameRules& rules);
std::string RefererName(std::string_view referer, const NameRules& rules);

// The node of another site: "scheme://host", or "//host" when the referer gave no scheme.
std::string OtherSiteName(const std::string& scheme, const std::string& host);

// Makes `name` one that the viewer reads exactly as written: the bytes that would end or cut
// a line of the graph file (LF, CR, NUL, 0x1A) and every other control byte are written as
// %XX, and a name longer than LongestNodeName bytes is cut to 237 bytes followed by "~" and
// 16 hex digits of a hash of the whole name, so that long names that share a beginning stay
// distinct.
std::string SafeNodeName(const std::string& name);

// The longest name the viewer reads as one line: its reads stop after 255 bytes, so a name of
// 255 would leave its line feed to be read as an empty line of its own.
constexpr size_t LongestNodeName = 254;

} // namespace referers
