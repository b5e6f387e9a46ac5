/*
 * Filters requests by status and turns the rest into graph nodes and edges along one of two paths.
 * When the rules name the site's hosts, Add names page and referer at once and feeds named_.
 * Otherwise it folds equal requests into pending_ with a count, and Finish chooses the hosts from
 * what has gathered before it names anything. Finish has to come last, and once, because it moves
 * named_ out or empties pending_.
 */
#include "graph_builder.h"

#include "../support/fnv1a.h"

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
  // Compares the same fields that PendingHash mixes, as the map needs: equal keys must hash alike.
  return requestHost == other.requestHost && page == other.page &&
         referer.kind == other.referer.kind && referer.scheme == other.referer.scheme &&
         referer.host == other.referer.host && referer.path == other.referer.path;
}

size_t GraphBuilder::PendingHash::operator()(const Pending& pending) const {
  // The differing factors stop equal strings in two fields from cancelling under xor: without the
  // 31, page "/a" with referer path "/a" would contribute 0, as would every such pair.
  uint64_t hash = Fnv1a(pending.page) ^ Fnv1a(pending.referer.path) * 31;
  hash ^= Fnv1a(pending.requestHost) * 131 ^ Fnv1a(pending.referer.host) * 1031;
  return static_cast<size_t>(hash ^ Fnv1a(pending.referer.scheme) * 8191 ^ pending.referer.kind);
}

GraphBuilder::GraphBuilder(const NameRules& rules, const StatusFilter& statuses)
    : rules_(rules), statuses_(statuses), hostMatched_(rules.siteHosts.size(), false) {}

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
  Pending pending{requestHost, PageName(request.target, rules_),
                  SplitReferer(request.referer, rules_.keepQuery)};
  // A new key starts at 0, so three equal requests leave one entry with the count 3.
  ++pending_[std::move(pending)];
}

void GraphBuilder::AddNamed(const std::string& requestHost, const LogRequest& request) {
  // A request without a recorded host passes, since there is nothing to compare with the site's
  // hosts.
  if (!requestHost.empty() && !Contains(rules_.siteHosts, requestHost)) {
    ++tally_.droppedOtherHost;
    return;
  }
  ++tally_.counted;
  RefererParts referer = SplitReferer(request.referer, rules_.keepQuery);
  if (referer.kind == RefererParts::Url) {
    auto site = std::find(rules_.siteHosts.begin(), rules_.siteHosts.end(), referer.host);
    // hostMatched_ runs parallel to rules_.siteHosts, so the iterator's offset is the index to
    // mark. Finish reports the hosts still unmarked.
    if (site != rules_.siteHosts.end())
      hostMatched_[site - rules_.siteHosts.begin()] = true;
  }
  named_.Add(PageName(request.target, rules_), RefererName(request.referer, rules_));
}

SiteChoice GraphBuilder::ChooseSite() const {
  SiteChoice site;
  // An ordered set, so that the hosts come out distinct and sorted whatever the hash order of
  // pending_.
  std::set<std::string> requestHosts;
  for (const auto& entry : pending_)
    if (!entry.first.requestHost.empty())
      requestHosts.insert(entry.first.requestHost);
  // Hosts the log itself records settle the matter, and no guess is made.
  if (!requestHosts.empty()) {
    site.source = SiteChoice::LogHosts;
    site.hosts.assign(requestHosts.begin(), requestHosts.end());
    // With two or more hosts, "/a" on each would merge into one node, so page names then carry
    // their host.
    site.hostInPageNames = site.hosts.size() > 1;
    return site;
  }
  // The requested pages are gathered in full first, because a referer is evidence for its host
  // only if its path was requested too. If "/shop" is a page, a referer with path "/shop" on some
  // host speaks for that host.
  std::unordered_set<std::string> pages;
  for (const auto& entry : pending_)
    pages.insert(entry.first.page);
  std::map<std::string, HostEvidence> evidence;
  for (const auto& [request, count] : pending_) {
    const RefererParts& referer = request.referer;
    if (referer.kind != RefererParts::Url || pages.count(referer.path) == 0)
      continue;
    HostEvidence& host = evidence[referer.host];
    host.requestedPaths.insert(referer.path);
    host.referrals += count;
  }
  std::string guess = GuessSiteHost(evidence);
  // With no guess, site.hosts stays empty and RefererNode names every full URL as another site.
  if (!guess.empty()) {
    site.source = SiteChoice::Guessed;
    site.hosts.push_back(guess);
  }
  return site;
}

std::string GraphBuilder::RefererNode(const Pending& request, const SiteChoice& site) const {
  const RefererParts& referer = request.referer;
  switch (referer.kind) {
  case RefererParts::None:
    return std::string();
  case RefererParts::SitePath:
    // A bare path carries no host of its own, so it is taken to lie on the host the request went
    // to.
    return site.hostInPageNames ? request.requestHost + referer.path : referer.path;
  case RefererParts::Url:
    break;
  }
  if (!Contains(site.hosts, referer.host))
    return referer.scheme + "://" + referer.host;
  return site.hostInPageNames ? referer.host + referer.path : referer.path;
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
  for (const auto& [request, count] : pending_) {
    // Must be built the same way as in RefererNode, or a page would get one node as a destination
    // and another as a source.
    std::string page = site.hostInPageNames ? request.requestHost + request.page : request.page;
    graph->Add(page, RefererNode(request, site), count);
  }
  pending_.clear();
  return site;
}
