/*
 * Turns the requests of a log into edges between page nodes and referer nodes. With site hosts
 * given in the rules, Add names both ends at once and puts the edge in named_. Without them it
 * counts distinct combinations of interned strings in pending_, because how a page or referer is
 * named depends on hosts that may appear only later. Finish then chooses the site from all that
 * was gathered, names the pending edges and empties the store, so it comes after the last Add.
 */
#include "referers/graph_builder.h"

#include <algorithm>
#include <map>
#include <set>
#include <unordered_set>

namespace {

bool Contains(const std::vector<std::string>& hosts, const std::string& host) {
  return std::find(hosts.begin(), hosts.end(), host) != hosts.end();
}

} // namespace

bool GraphBuilder::Pending::operator==(const Pending& other) const {
  return requestHost == other.requestHost && page == other.page && kind == other.kind &&
         scheme == other.scheme && host == other.host && path == other.path;
}

// FNV-1a's 64-bit constants, applied to whole 32-bit ids instead of bytes. It covers the same six
// fields that operator== compares, so equal keys hash alike.
size_t GraphBuilder::PendingHash::operator()(const Pending& pending) const {
  uint64_t hash = 14695981039346656037ull;
  for (uint32_t part : {pending.requestHost, pending.page, uint32_t(pending.kind), pending.scheme,
                        pending.host, pending.path})
    hash = (hash ^ part) * 1099511628211ull;
  // The shift binds tighter than the xor: high bits are folded into the low ones.
  return static_cast<size_t>(hash ^ hash >> 29);
}

// An id is the text's index in strings_, so equal texts have equal ids and can be compared without
// their strings.
uint32_t GraphBuilder::Intern(const std::string& text) {
  auto [found, added] = stringIds_.try_emplace(text, static_cast<uint32_t>(strings_.size()));
  if (added)
    strings_.push_back(text);
  return found->second;
}

GraphBuilder::GraphBuilder(const NameRules& rules, const StatusFilter& statuses)
    : rules_(rules), statuses_(statuses), hostMatched_(rules.siteHosts.size(), false) {}

// The status is tested first: a request refused for it counts in droppedByStatus alone, whatever
// its host.
void GraphBuilder::Add(const LogRequest& request) {
  if (!statuses_.Accepts(request.status)) {
    ++tally_.droppedByStatus;
    return;
  }
  std::string requestHost = request.host.empty() ? std::string() : HostKey(request.host);
  if (!rules_.siteHosts.empty()) {
    AddNamed(requestHost, request);
    return;
  }
  // Without --host the names wait for the site to be known; only what names a node is kept
  // (the query of a referer only when queries are kept), so that a referer's every distinct
  // URL does not cost memory of its own.
  ++tally_.counted;
  RefererParts referer = SplitReferer(request.referer, rules_.keepQuery);
  Pending pending{Intern(requestHost),  Intern(PageName(request.target, rules_)),
                  referer.kind,         Intern(referer.scheme),
                  Intern(referer.host), Intern(referer.path)};
  // A new combination starts from zero, so the value is the number of requests that share it.
  ++pending_[pending];
}

void GraphBuilder::AddNamed(const std::string& requestHost, const LogRequest& request) {
  // A request without a recorded host is let through, since nothing shows that it went elsewhere.
  if (!requestHost.empty() && !Contains(rules_.siteHosts, requestHost)) {
    ++tally_.droppedOtherHost;
    return;
  }
  ++tally_.counted;
  RefererParts referer = SplitReferer(request.referer, rules_.keepQuery);
  if (referer.kind == RefererParts::Url) {
    auto site = std::find(rules_.siteHosts.begin(), rules_.siteHosts.end(), referer.host);
    if (site != rules_.siteHosts.end())
      hostMatched_[site - rules_.siteHosts.begin()] = true;
  }
  named_.Add(PageName(request.target, rules_), RefererName(referer, rules_));
}

// Hosts recorded in the log settle the matter; only when no request has one is the host guessed
// from the referers.
SiteChoice GraphBuilder::ChooseSite() const {
  SiteChoice site;
  std::set<std::string> requestHosts;
  for (const auto& entry : pending_)
    if (!strings_[entry.first.requestHost].empty())
      requestHosts.insert(strings_[entry.first.requestHost]);
  if (!requestHosts.empty()) {
    site.source = SiteChoice::LogHosts;
    site.hosts.assign(requestHosts.begin(), requestHosts.end());
    site.hostInPageNames = site.hosts.size() > 1;
    return site;
  }
  std::unordered_set<uint32_t> pages;
  for (const auto& entry : pending_)
    pages.insert(entry.first.page);
  std::map<std::string, HostEvidence> evidence;
  for (const auto& [request, count] : pending_) {
    // Path and page ids come from the same table, so this asks whether the referer's path was
    // itself requested in this log.
    if (request.kind != RefererParts::Url || pages.count(request.path) == 0)
      continue;
    HostEvidence& host = evidence[strings_[request.host]];
    host.requestedPaths.insert(strings_[request.path]);
    host.referrals += count;
  }
  std::string guess = GuessSiteHost(evidence);
  if (!guess.empty()) {
    site.source = SiteChoice::Guessed;
    site.hosts.push_back(guess);
  }
  return site;
}

std::string GraphBuilder::PageNode(const Pending& request, const SiteChoice& site) const {
  const std::string& page = strings_[request.page];
  // With two hosts logged, /a requested from x.example becomes "x.example/a"; with one it stays
  // "/a".
  return site.hostInPageNames ? strings_[request.requestHost] + page : page;
}

std::string GraphBuilder::RefererNode(const Pending& request, const SiteChoice& site) const {
  const std::string& host = strings_[request.host];
  const std::string& path = strings_[request.path];
  switch (request.kind) {
  case RefererParts::None:
    return std::string();
  case RefererParts::SitePath:
    return site.hostInPageNames ? strings_[request.requestHost] + path : path;
  case RefererParts::Url:
    break;
  }
  if (!Contains(site.hosts, host))
    return strings_[request.scheme] + "://" + host;
  return site.hostInPageNames ? host + path : path;
}

SiteChoice GraphBuilder::Finish(RefererGraph* graph) {
  if (!rules_.siteHosts.empty()) {
    for (size_t i = 0; i < hostMatched_.size(); ++i)
      if (!hostMatched_[i])
        tally_.unmatchedHosts.push_back(rules_.siteHosts[i]);
    *graph = std::move(named_);
    SiteChoice site;
    site.source = SiteChoice::Named;
    site.hosts = rules_.siteHosts;
    return site;
  }
  SiteChoice site = ChooseSite();
  for (const auto& [request, count] : pending_)
    graph->Add(PageNode(request, site), RefererNode(request, site), count);
  // Cleared together, as the pending keys are indexes into strings_.
  pending_.clear();
  strings_.clear();
  stringIds_.clear();
  return site;
}
