#include "referers/page_names.h"

#include "referers/fnv1a.h"

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdio>

namespace {

std::string Lower(std::string_view text) {
  std::string lower(text);
  for (char& byte : lower)
    byte = static_cast<char>(std::tolower(static_cast<unsigned char>(byte)));
  return lower;
}

// Drops the fragment, and the query unless it is kept; an empty path is the root.
std::string CleanPath(std::string_view path, bool keepQuery) {
  size_t end = path.find('#');
  if (end != std::string_view::npos)
    path = path.substr(0, end);
  if (!keepQuery) {
    end = path.find('?');
    if (end != std::string_view::npos)
      path = path.substr(0, end);
  }
  std::string clean(path);
  if (clean.empty() || clean[0] != '/')
    clean.insert(0, "/");
  return clean;
}

// "host:port" -> "host"; "[v6]:port" -> "[v6]"; a bare IPv6 address has no port to drop.
std::string_view WithoutPort(std::string_view authority) {
  if (!authority.empty() && authority[0] == '[') {
    size_t close = authority.find(']');
    return close == std::string_view::npos ? authority : authority.substr(0, close + 1);
  }
  size_t colon = authority.find(':');
  if (colon != std::string_view::npos && authority.find(':', colon + 1) == std::string_view::npos)
    return authority.substr(0, colon);
  return authority;
}

// The parts of a URL that name a node.
struct SplitUrl {
  std::string scheme; // lower case; empty for a bare path
  std::string host;   // as HostKey gives it, without the user information
  std::string path;   // from the first "/" on, "/" when there is none
};

// Splits "scheme://user@host:port/path?query#fragment", or a bare "/path?query".
SplitUrl SplitUrlParts(std::string_view url) {
  SplitUrl parts;
  size_t scheme = url.find("://");
  if (scheme == std::string_view::npos ||
      url.substr(0, scheme).find('/') != std::string_view::npos) {
    parts.path = std::string(url);
    return parts;
  }
  parts.scheme = Lower(url.substr(0, scheme));
  std::string_view rest = url.substr(scheme + 3);
  size_t pathStart = rest.find_first_of("/?#");
  std::string_view authority = rest.substr(0, pathStart);
  size_t user = authority.rfind('@');
  if (user != std::string_view::npos)
    authority = authority.substr(user + 1);
  parts.host = HostKey(authority);
  parts.path = pathStart == std::string_view::npos ? "/" : std::string(rest.substr(pathStart));
  return parts;
}

} // namespace

std::string HostKey(std::string_view hostOrUrl) {
  if (hostOrUrl.find("://") != std::string_view::npos)
    return SplitUrlParts(hostOrUrl).host;
  std::string_view host = WithoutPort(hostOrUrl.substr(0, hostOrUrl.find_first_of("/?#")));
  while (!host.empty() && host.back() == '.')
    host.remove_suffix(1);
  return Lower(host);
}

std::string PageName(std::string_view target, const NameRules& rules) {
  return CleanPath(SplitUrlParts(target).path, rules.keepQuery);
}

RefererParts SplitReferer(std::string_view referer, bool keepQuery) {
  RefererParts parts;
  if (referer.empty() || referer == "-")
    return parts;
  SplitUrl url = SplitUrlParts(referer);
  if (url.scheme.empty() || url.host.empty()) {
    // A bare path is a page of the site; anything else is not a URL.
    if (referer[0] == '/') {
      parts.kind = RefererParts::SitePath;
      parts.path = CleanPath(referer, keepQuery);
    }
    return parts;
  }
  parts.kind = RefererParts::Url;
  parts.scheme = std::move(url.scheme);
  parts.host = std::move(url.host);
  parts.path = CleanPath(url.path, keepQuery);
  return parts;
}

std::string RefererName(const RefererParts& parts, const NameRules& rules) {
  if (parts.kind == RefererParts::None)
    return std::string();
  if (parts.kind == RefererParts::SitePath ||
      std::find(rules.siteHosts.begin(), rules.siteHosts.end(), parts.host) !=
          rules.siteHosts.end())
    return parts.path;
  return parts.scheme + "://" + parts.host;
}

std::string RefererName(std::string_view referer, const NameRules& rules) {
  return RefererName(SplitReferer(referer, rules.keepQuery), rules);
}

std::string SafeNodeName(const std::string& name) {
  std::string safe;
  safe.reserve(name.size());
  for (unsigned char byte : name) {
    if (byte < 0x20 || byte == 0x7F) {
      char code[4];
      std::snprintf(code, sizeof code, "%%%02X", byte);
      safe += code;
    } else {
      safe += static_cast<char>(byte);
    }
  }
  if (safe.size() <= LongestNodeName)
    return safe;
  char tail[18];
  std::snprintf(tail, sizeof tail, "~%016llx", static_cast<unsigned long long>(Fnv1a(safe)));
  size_t keep = LongestNodeName - 17;
  // Do not cut a %XX code in two.
  if (keep >= 1 && safe[keep - 1] == '%')
    keep -= 1;
  else if (keep >= 2 && safe[keep - 2] == '%')
    keep -= 2;
  return safe.substr(0, keep) + tail;
}
