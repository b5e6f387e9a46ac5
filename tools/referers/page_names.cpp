/*
 * Turns request targets and referers into node names, and node names into text fit for a line of
 * the graph file. PageName and RefererName both finish a site path with CleanPath, so a page gets
 * the same name whether it was requested or did the referring, which is what joins its edges at
 * one node. GraphFileName works on finished names and knows nothing of URLs.
 */
#include "page_names.h"

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdio>

namespace {

std::string Lower(std::string_view text) {
  std::string lower(text);
  // std::tolower is undefined for negative values other than EOF, hence the cast for bytes above
  // 0x7F.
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

uint64_t Fnv1a(const std::string& bytes) {
  uint64_t hash = 14695981039346656037ull;
  // The product wraps modulo 2^64, which unsigned arithmetic defines and this hash relies on.
  for (unsigned char byte : bytes)
    hash = (hash ^ byte) * 1099511628211ull;
  return hash;
}

} // namespace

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
  // When nothing follows the authority, pathStart is npos and substr takes all of rest.
  std::string_view authority = rest.substr(0, pathStart);
  size_t user = authority.rfind('@');
  if (user != std::string_view::npos)
    authority = authority.substr(user + 1);
  size_t port = authority.rfind(':');
  if (port != std::string_view::npos && authority.find(']') == std::string_view::npos)
    authority = authority.substr(0, port);
  parts.host = Lower(authority);
  parts.path = pathStart == std::string_view::npos ? "/" : std::string(rest.substr(pathStart));
  return parts;
}

std::string PageName(std::string_view target, const NameRules& rules) {
  return CleanPath(SplitUrlParts(target).path, rules.keepQuery);
}

std::string RefererName(std::string_view referer, const NameRules& rules) {
  if (referer.empty() || referer == "-")
    return std::string();
  SplitUrl parts = SplitUrlParts(referer);
  if (parts.scheme.empty() || parts.host.empty()) {
    // A bare path is a page of the site; anything else is not a URL.
    return !referer.empty() && referer[0] == '/' ? CleanPath(referer, rules.keepQuery)
                                                 : std::string();
  }
  // The match is exact and parts.host is already lower case, so the hosts in the rules must be
  // lower case too.
  if (std::find(rules.siteHosts.begin(), rules.siteHosts.end(), parts.host) !=
      rules.siteHosts.end())
    return CleanPath(parts.path, rules.keepQuery);
  return parts.scheme + "://" + parts.host;
}

std::string RefererHost(std::string_view referer) {
  if (referer == "-")
    return std::string();
  return SplitUrlParts(referer).host;
}

std::string GraphFileName(const std::string& name) {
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
  constexpr size_t Longest = 255;
  // The limit applies after escaping: 100 control bytes take 300 bytes here and are shortened.
  if (safe.size() <= Longest)
    return safe;
  char tail[18];
  // Hashes the whole escaped name, not just the kept part, so names alike in their first 238 bytes
  // still get different tails unless the hashes collide.
  std::snprintf(tail, sizeof tail, "~%016llx", static_cast<unsigned long long>(Fnv1a(safe)));
  // The tail takes 17 bytes, "~" and 16 digits, which leaves 238. A "%" at index 237 lowers keep
  // to 237, and one at index 236 lowers it to 236.
  size_t keep = Longest - 17;
  // Do not cut a %XX code in two.
  if (keep >= 1 && safe[keep - 1] == '%')
    keep -= 1;
  else if (keep >= 2 && safe[keep - 2] == '%')
    keep -= 2;
  return safe.substr(0, keep) + tail;
}
