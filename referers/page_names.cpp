#include "referers/page_names.h"

#include "referers/bytes.h"
#include "referers/fnv1a.h"

#include <algorithm>
#include <arpa/inet.h>
#include <array>
#include <cstdint>
#include <cstdio>
#include <cstring>

namespace referers {

namespace {

// Puts `text` in lower case into `lower`, whose room is kept from one name to the next.
void AssignLower(std::string_view text, std::string* lower) {
  lower->assign(text.data(), text.size());
  for (char& byte : *lower)
    byte = LowerAscii(byte);
}

// Where the first "/", "?" or "#" of `text` is, as a URL's authority ends; npos for none. A
// loop of its own: the standard find_first_of looks up each byte in the set with a call.
size_t AuthorityEnd(std::string_view text) {
  for (size_t i = 0; i < text.size(); ++i)
    if (text[i] == '/' || text[i] == '?' || text[i] == '#')
      return i;
  return std::string_view::npos;
}

bool IsUnreserved(unsigned char byte) {
  return (byte >= 'a' && byte <= 'z') || (byte >= 'A' && byte <= 'Z') ||
         (byte >= '0' && byte <= '9') || byte == '-' || byte == '.' || byte == '_' || byte == '~';
}

// Appends `text` with each %XX of an unreserved character decoded and every other %XX in
// upper case; a "%" that starts no %XX is written %25, as it would have to be sent, so that a
// name made again from itself is the same ("%%61" would otherwise become "%a").
void AppendPercentNormalised(std::string_view text, std::string* out) {
  for (size_t start = 0;;) {
    size_t percent = text.find('%', start);
    out->append(text.data() + start,
                (percent == std::string_view::npos ? text.size() : percent) - start);
    if (percent == std::string_view::npos)
      return;
    int high = percent + 2 < text.size() ? HexDigit(text[percent + 1]) : -1;
    int low = high >= 0 ? HexDigit(text[percent + 2]) : -1;
    if (low < 0) {
      *out += "%25";
      start = percent + 1;
      continue;
    }
    unsigned char byte = static_cast<unsigned char>(high * 16 + low);
    if (IsUnreserved(byte)) {
      *out += static_cast<char>(byte);
    } else {
      const char* digits = "0123456789ABCDEF";
      *out += '%';
      *out += digits[high];
      *out += digits[low];
    }
    start = percent + 3;
  }
}

// The path `path` (which starts with "/") without its "." and ".." segments, as a server
// resolves it (RFC 3986, section 5.2.4).
std::string WithoutDotSegments(std::string_view path) {
  std::string out;
  for (size_t at = 0; at < path.size();) {
    size_t next = path.find('/', at + 1);
    if (next == std::string_view::npos)
      next = path.size();
    std::string_view segment = path.substr(at + 1, next - at - 1);
    bool last = next == path.size();
    if (segment == "." || segment == "..") {
      if (segment == "..")
        out.erase(std::min(out.size(), out.rfind('/')));
      if (last)
        out += '/';
    } else {
      out += '/';
      out.append(segment);
    }
    at = next;
  }
  return out.empty() ? "/" : out;
}

// The bytes that CleanPathInto stops at: "#", "?", "%" and ".".
constexpr std::array<bool, 256> PathMarks = [] {
  std::array<bool, 256> marks{};
  for (unsigned char byte : {'#', '?', '%', '.'})
    marks[byte] = true;
  return marks;
}();

// Drops the fragment, and the query unless it is kept (an empty one always); an empty path is
// the root. The rest is spelt one way: see PageName. Most names need nothing of that, and are
// only looked at, then copied into `out`, whose room is kept from one name to the next.
void CleanPathInto(std::string_view path, bool keepQuery, std::string* out) {
  // One pass over the bytes finds the fragment's "#", the query's "?" and what needs work: a
  // "%", or a "." that starts a segment of the path before the query (a dot segment). Most
  // names have neither, and their bytes are only looked up in PathMarks.
  size_t end = path.size(), query = std::string_view::npos, percent = std::string_view::npos;
  bool dotSegment = false;
  for (size_t i = 0; i < path.size(); ++i) {
    char byte = path[i];
    if (!PathMarks[static_cast<unsigned char>(byte)])
      continue;
    if (byte == '#') {
      end = i;
      break;
    }
    if (byte == '?')
      query = std::min(query, i);
    else if (byte == '%')
      percent = std::min(percent, i);
    else if (query == std::string_view::npos && (i == 0 || path[i - 1] == '/'))
      dotSegment = true;
  }
  path = path.substr(0, end);
  if (query != std::string_view::npos && (!keepQuery || query + 1 == path.size())) {
    path = path.substr(0, query);
    query = std::string_view::npos;
  }
  bool work = dotSegment || percent < path.size();
  bool root = path.empty() || path[0] != '/';
  if (!work) {
    out->clear();
    if (root)
      *out += '/';
    out->append(path.data(), path.size());
    return;
  }
  std::string clean;
  clean.reserve(path.size() + 1);
  if (root)
    clean += '/';
  AppendPercentNormalised(path, &clean);
  // Decoding may have made the dots ("%2E%2E") that a dot segment is made of.
  query = clean.find('?');
  std::string_view whole = clean;
  if (whole.substr(0, query).find("/.") != std::string_view::npos)
    clean = WithoutDotSegments(whole.substr(0, query)) +
            std::string(query == std::string::npos ? std::string_view() : whole.substr(query));
  out->swap(clean);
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

// The parts of a URL that name a node, as they stand in it.
struct UrlView {
  bool isUrl = false;         // "scheme://...": false for a bare path, or anything else
  std::string_view scheme;    // as written
  std::string_view authority; // the host and port, without the user information
  std::string_view path;      // from the first "/" on, "/" when there is none; for what is no
                              // URL, all of it
};

// The authority and path of what follows "scheme://" in a URL.
void SplitAfterScheme(std::string_view rest, UrlView* parts) {
  size_t pathStart = AuthorityEnd(rest);
  std::string_view authority = rest.substr(0, pathStart);
  size_t user = authority.rfind('@');
  if (user != std::string_view::npos)
    authority = authority.substr(user + 1);
  parts->authority = authority;
  parts->path =
      pathStart == std::string_view::npos ? std::string_view("/") : rest.substr(pathStart);
}

// Splits "scheme://user@host:port/path?query#fragment", or a bare "/path?query".
UrlView SplitUrlParts(std::string_view url) {
  UrlView parts;
  size_t scheme = url.find("://");
  if (scheme == std::string_view::npos ||
      url.substr(0, scheme).find('/') != std::string_view::npos) {
    parts.path = url;
    return parts;
  }
  parts.isUrl = true;
  parts.scheme = url.substr(0, scheme);
  SplitAfterScheme(url.substr(scheme + 3), &parts);
  return parts;
}

// HostKey of an authority, which holds no "/", "?" or "#", into `key`.
void AuthorityKeyInto(std::string_view authority, std::string* key) {
  std::string_view host = WithoutPort(authority);
  while (!host.empty() && host.back() == '.')
    host.remove_suffix(1);
  AssignLower(host, key);
}

} // namespace

std::string HostKey(std::string_view hostOrUrl) {
  std::string key;
  HostKeyInto(hostOrUrl, &key);
  return key;
}

void HostKeyInto(std::string_view hostOrUrl, std::string* key) {
  if (hostOrUrl.find("://") != std::string_view::npos) {
    UrlView url = SplitUrlParts(hostOrUrl);
    if (!url.isUrl) {
      key->clear(); // "/a://b": a path, whose host is none
      return;
    }
    AuthorityKeyInto(url.authority, key);
    return;
  }
  AuthorityKeyInto(hostOrUrl.substr(0, AuthorityEnd(hostOrUrl)), key);
}

bool IsAddress(std::string_view host) {
  // An address ends in a digit, a hex digit of IPv6 or "]": most names are done at once.
  if (host.empty() || (HexDigit(host.back()) < 0 && host.back() != ']' && host.back() != ':'))
    return false;
  if (host.size() > 2 && host.front() == '[' && host.back() == ']')
    host = host.substr(1, host.size() - 2);
  char text[INET6_ADDRSTRLEN + 1];
  if (host.empty() || host.size() >= sizeof text)
    return false;
  std::memcpy(text, host.data(), host.size());
  text[host.size()] = '\0';
  unsigned char address[16];
  return inet_pton(AF_INET, text, address) == 1 || inet_pton(AF_INET6, text, address) == 1;
}

std::string_view SiteKey(std::string_view host) {
  return host.substr(0, 4) == "www." ? host.substr(4) : host;
}

bool SameSite(std::string_view a, std::string_view b) {
  return SiteKey(a) == SiteKey(b);
}

std::string PageName(std::string_view target, const NameRules& rules) {
  std::string name;
  PageNameInto(target, rules, &name);
  return name;
}

void PageNameInto(std::string_view target, const NameRules& rules, std::string* name) {
  CleanPathInto(SplitUrlParts(target).path, rules.keepQuery, name);
}

RefererParts SplitReferer(std::string_view referer, bool keepQuery) {
  RefererParts parts;
  SplitRefererInto(referer, keepQuery, &parts);
  return parts;
}

void SplitRefererInto(std::string_view referer, bool keepQuery, RefererParts* parts) {
  parts->kind = RefererParts::None;
  parts->scheme.clear();
  parts->host.clear();
  parts->path.clear();
  if (referer.empty() || referer == "-")
    return;
  if (referer.substr(0, 2) == "//") {
    // A URL without its scheme ("//host/path"), which only a forged referer is: its host is
    // another site's unless it is one of the site's own, never a path of this one.
    UrlView url;
    SplitAfterScheme(referer.substr(2), &url);
    AuthorityKeyInto(url.authority, &parts->host);
    if (!parts->host.empty()) {
      parts->kind = RefererParts::Url;
      CleanPathInto(url.path, keepQuery, &parts->path);
    }
    return;
  }
  UrlView url = SplitUrlParts(referer);
  if (url.isUrl && !url.scheme.empty())
    AuthorityKeyInto(url.authority, &parts->host);
  if (parts->host.empty()) {
    // A bare path is a page of the site; anything else is not a URL.
    if (referer[0] == '/') {
      parts->kind = RefererParts::SitePath;
      CleanPathInto(referer, keepQuery, &parts->path);
    }
    return;
  }
  parts->kind = RefererParts::Url;
  AssignLower(url.scheme, &parts->scheme);
  CleanPathInto(url.path, keepQuery, &parts->path);
}

std::string RefererName(const RefererParts& parts, const NameRules& rules) {
  if (parts.kind == RefererParts::None)
    return std::string();
  if (parts.kind == RefererParts::SitePath)
    return parts.path;
  for (const std::string& site : rules.siteHosts)
    if (SameSite(site, parts.host))
      return parts.path;
  return OtherSiteName(parts.scheme, parts.host);
}

std::string OtherSiteName(const std::string& scheme, const std::string& host) {
  return scheme.empty() ? "//" + host : scheme + "://" + host;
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

} // namespace referers
