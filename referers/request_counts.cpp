#include "referers/request_counts.h"

#include "referers/fnv1a.h"

#include <algorithm>
#include <map>
#include <set>

namespace referers {

namespace {

// Whether `host` is one site with one of `hosts`; -1 when it is none, or the first it is.
int SiteOf(const std::vector<std::string>& hosts, const std::string& host) {
  for (size_t i = 0; i < hosts.size(); ++i)
    if (SameSite(hosts[i], host))
      return static_cast<int>(i);
  return -1;
}

bool Contains(const std::vector<std::string>& hosts, const std::string& host) {
  return SiteOf(hosts, host) >= 0;
}

} // namespace

bool CountsRow::operator==(const CountsRow& other) const {
  return requestHost == other.requestHost && page == other.page &&
         referer.kind == other.referer.kind && referer.scheme == other.referer.scheme &&
         referer.host == other.referer.host && referer.path == other.referer.path;
}

bool RequestCounts::Pending::operator==(const Pending& other) const {
  return requestHost == other.requestHost && page == other.page && kind == other.kind &&
         scheme == other.scheme && host == other.host && path == other.path;
}

size_t RequestCounts::PendingTraits::Hash(const Pending& pending) {
  uint64_t hash = 14695981039346656037ull;
  for (uint32_t part : {pending.requestHost, pending.page, uint32_t(pending.kind), pending.scheme,
                        pending.host, pending.path})
    hash = (hash ^ part) * 1099511628211ull;
  return static_cast<size_t>(MixBits(hash));
}

RequestCounts::Pending RequestCounts::PendingTraits::Empty() {
  return Pending{UINT32_MAX, UINT32_MAX, RefererParts::None, UINT32_MAX, UINT32_MAX, UINT32_MAX};
}

uint32_t RequestCounts::Intern(const std::string& text) {
  return stringIds_.Intern(text, &strings_);
}

uint32_t RequestCounts::Intern(const std::string& text, LastString* last) {
  if (last->id == UINT32_MAX || text != last->text) {
    last->id = Intern(text);
    last->text = text;
  }
  return last->id;
}

RequestCounts::RequestCounts(const NameRules& rules, const StatusFilter& statuses,
                             const VisitRules& visits)
    : rules_(rules), statuses_(statuses), visits_(visits),
      hostMatched_(rules.siteHosts.size(), false) {}

void RequestCounts::Add(const LogRequest& request) {
  if (!statuses_.Accepts(request.status)) {
    ++(IsRedirect(request.status) ? tally_.setAside.redirects : tally_.droppedByStatus);
    return;
  }
  if (!visits_.Keeps(request, &tally_.setAside))
    return;
  // An absolute-form target, as proxies and varnishncsa log it, names the host it was sent to,
  // whatever the log's host field says (HTTP gives the target's host precedence).
  std::string requestHost;
  if (!request.target.empty() && request.target[0] != '/')
    requestHost = HostKey(request.target);
  else if (!request.host.empty())
    requestHost = HostKey(request.host);
  // A request sent to an address (a health check, a scanner, a server reached by its address,
  // or a client's address in the host's place) says nothing of the site's name: it counts as
  // a request whose host the log does not record, unless --host names that address.
  if (!requestHost.empty() && IsAddress(requestHost) && !Contains(rules_.siteHosts, requestHost))
    requestHost.clear();
  if (!rules_.siteHosts.empty()) {
    AddNamed(requestHost, request);
    return;
  }
  // Without --host the names wait for the site to be known; only what names a node is kept
  // (the query of a referer only when queries are kept), so that a referer's every distinct
  // URL does not cost memory of its own.
  ++tally_.counted;
  AddPending(requestHost, PageName(request.target, rules_),
             SplitReferer(request.referer, rules_.keepQuery), 1);
}

// Keeps `requests` of one request as a row until the site is known.
void RequestCounts::AddPending(const std::string& requestHost, const std::string& page,
                               const RefererParts& referer, int64_t requests) {
  Pending pending{Intern(requestHost, &lastRequestHost_),
                  Intern(page),
                  referer.kind,
                  Intern(referer.scheme, &lastScheme_),
                  Intern(referer.host, &lastRefererHost_),
                  Intern(referer.path)};
  pending_[pending] += requests;
}

void RequestCounts::AddRow(const CountsRow& row, int64_t requests) {
  tally_.counted += requests;
  if (rules_.siteHosts.empty() || keepRows_) {
    AddPending(row.requestHost, row.page, row.referer, requests);
    return;
  }
  MarkMatchedHosts(row.referer);
  AddToNamed(row.page, RefererName(row.referer, rules_), requests);
}

// Adds `requests` counted along `from` -> `page` to the graph named as they come, unless they
// are reloads (a page whose referer is itself), which are set aside.
void RequestCounts::AddToNamed(const std::string& page, const std::string& from, int64_t requests) {
  if (!visits_.Rules().keepReloads && page == from) {
    tally_.setAside.reloads += requests;
    tally_.counted -= requests;
    return;
  }
  named_.Add(page, from, requests);
}

void RequestCounts::AddDropped(const RequestTally& dropped) {
  tally_.droppedByStatus += dropped.droppedByStatus;
  tally_.droppedOtherHost += dropped.droppedOtherHost;
  tally_.setAside.Add(dropped.setAside);
}

void RequestCounts::ForEachRow(const std::function<void(const CountsRow&, int64_t)>& visit) const {
  CountsRow row;
  for (const auto& [request, count] : pending_) {
    row.requestHost = strings_[request.requestHost];
    row.page = strings_[request.page];
    row.referer.kind = request.kind;
    row.referer.scheme = strings_[request.scheme];
    row.referer.host = strings_[request.host];
    row.referer.path = strings_[request.path];
    visit(row, count);
  }
}

// Notes the hosts named with --host that `referer` is from, for the warning of those no
// referer was from.
void RequestCounts::MarkMatchedHosts(const RefererParts& referer) {
  if (referer.kind != RefererParts::Url)
    return;
  for (size_t i = 0; i < rules_.siteHosts.size(); ++i)
    if (SameSite(rules_.siteHosts[i], referer.host))
      hostMatched_[i] = true;
}

void RequestCounts::Merge(const RequestCounts& other) {
  MergeTallies(other);
  MergeRows(other, 0, 1);
}

void RequestCounts::MergeTallies(const RequestCounts& other) {
  tally_.droppedByStatus += other.tally_.droppedByStatus;
  tally_.setAside.Add(other.tally_.setAside);
  tally_.droppedOtherHost += other.tally_.droppedOtherHost;
  tally_.counted += other.tally_.counted;
  for (size_t i = 0; i < hostMatched_.size() && i < other.hostMatched_.size(); ++i)
    hostMatched_[i] = hostMatched_[i] || other.hostMatched_[i];
  named_.Merge(other.named_);
}

void RequestCounts::PrepareShards() {
  stringHashes_.resize(strings_.size());
  for (size_t i = 0; i < strings_.size(); ++i)
    stringHashes_[i] = Fnv1a(strings_[i]);
}

void RequestCounts::MergeShard(const RequestCounts& other, size_t shard, size_t shards) {
  MergeRows(other, shard, shards);
}

void RequestCounts::MergeRows(const RequestCounts& other, size_t shard, size_t shards) {
  // Each of the other's strings is looked up once, however many requests share it.
  std::vector<uint32_t> ids(other.strings_.size(), UINT32_MAX);
  auto id = [&](uint32_t theirs) {
    if (ids[theirs] == UINT32_MAX)
      ids[theirs] = Intern(other.strings_[theirs]);
    return ids[theirs];
  };
  // A row's shard by the text of its page and referer, which the other's strings hash.
  auto shardOf = [&](const Pending& request) {
    const std::vector<uint64_t>& hashes = other.stringHashes_;
    uint64_t hash = hashes[request.page] * 31 + hashes[request.host];
    hash = (hash * 31 + hashes[request.path]) * 31 + hashes[request.requestHost];
    return static_cast<size_t>((hash ^ hash >> 32) % shards);
  };
  for (const auto& [request, count] : other.pending_) {
    if (shards > 1 && shardOf(request) != shard)
      continue;
    Pending key{id(request.requestHost), id(request.page), request.kind,
                id(request.scheme),      id(request.host), id(request.path)};
    pending_[key] += count;
  }
}

void RequestCounts::AddNamed(const std::string& requestHost, const LogRequest& request) {
  if (!requestHost.empty() && !Contains(rules_.siteHosts, requestHost)) {
    ++tally_.droppedOtherHost;
    return;
  }
  ++tally_.counted;
  RefererParts referer = SplitReferer(request.referer, rules_.keepQuery);
  if (keepRows_) {
    AddPending(requestHost, PageName(request.target, rules_), referer, 1);
    return;
  }
  MarkMatchedHosts(referer);
  AddToNamed(PageName(request.target, rules_), RefererName(referer, rules_), 1);
}

// The host a page of `host` is named by, when pages carry their host.
std::string RequestCounts::PageHost(const std::string& host, const SiteChoice& site) {
  auto found = site.pageHost.find(host);
  return found != site.pageHost.end() ? found->second : host;
}

SiteChoice RequestCounts::ChooseSite() const {
  SiteChoice site;
  std::set<std::string> requestHosts;
  for (const auto& entry : pending_)
    if (!strings_[entry.first.requestHost].empty())
      requestHosts.insert(strings_[entry.first.requestHost]);
  if (!requestHosts.empty()) {
    site.source = SiteChoice::LogHosts;
    site.hosts.assign(requestHosts.begin(), requestHosts.end());
    // Hosts with and without "www." are one site, whose pages carry the shorter name.
    std::map<std::string_view, std::string> siteName;
    for (const std::string& host : site.hosts) {
      std::string& name = siteName[SiteKey(host)];
      if (name.empty() || host.size() < name.size())
        name = host;
    }
    site.hostInPageNames = siteName.size() > 1;
    if (site.hostInPageNames)
      for (const std::string& host : site.hosts)
        site.pageHost[host] = siteName[SiteKey(host)];
    return site;
  }
  std::vector<bool> isPage(strings_.size(), false);
  for (const auto& entry : pending_)
    isPage[entry.first.page] = true;
  const uint32_t root = stringIds_.Find("/", strings_);
  // The evidence is gathered by string index first, each distinct host and (host, path) once,
  // and only then by name: a graph of many pages has hundreds of thousands of requests that
  // name the same few hosts.
  std::vector<int64_t> referrals(strings_.size(), 0);
  std::vector<uint64_t> deepPaths; // host << 32 | path
  // Links as "path << 32 | page", a site's list sorted once for its distinct ones: a site of
  // many pages has hundreds of thousands.
  std::map<std::string, std::vector<uint64_t>> links;
  std::vector<std::vector<uint64_t>*> linksOfHost(strings_.size(), nullptr);
  std::vector<bool> hostSeen(strings_.size(), false), hostIsAddress(strings_.size(), false);
  for (const auto& [request, count] : pending_) {
    if (request.kind != RefererParts::Url || !isPage[request.path])
      continue;
    // An address is never the site unless --host names it: a page linked from a server
    // reached by its address is that server's page, and what the site is called is unknown.
    if (!hostSeen[request.host]) {
      hostSeen[request.host] = true;
      hostIsAddress[request.host] = IsAddress(strings_[request.host]);
      if (!hostIsAddress[request.host])
        linksOfHost[request.host] = &links[std::string(SiteKey(strings_[request.host]))];
    }
    if (hostIsAddress[request.host])
      continue;
    referrals[request.host] += count;
    if (request.path != root)
      deepPaths.push_back(uint64_t(request.host) << 32 | request.path);
    if (request.path != request.page)
      linksOfHost[request.host]->push_back(uint64_t(request.path) << 32 | request.page);
  }
  std::map<std::string, HostEvidence> evidence;
  for (uint32_t host = 0; host < strings_.size(); ++host)
    if (hostSeen[host] && !hostIsAddress[host]) {
      HostEvidence& site = evidence[std::string(SiteKey(strings_[host]))];
      site.hosts.insert(strings_[host]);
      site.referrals += referrals[host];
    }
  std::sort(deepPaths.begin(), deepPaths.end());
  deepPaths.erase(std::unique(deepPaths.begin(), deepPaths.end()), deepPaths.end());
  for (uint64_t hostAndPath : deepPaths)
    evidence[std::string(SiteKey(strings_[hostAndPath >> 32]))].deepPaths.insert(
        strings_[hostAndPath & 0xFFFFFFFFu]);
  std::vector<uint64_t>().swap(deepPaths);
  for (auto& [site, list] : links) {
    std::sort(list.begin(), list.end());
    evidence[site].links =
        static_cast<size_t>(std::unique(list.begin(), list.end()) - list.begin());
    std::vector<uint64_t>().swap(list);
  }
  std::string guess = GuessSiteHost(evidence);
  if (!guess.empty()) {
    site.source = SiteChoice::Guessed;
    site.hosts.assign(evidence[guess].hosts.begin(), evidence[guess].hosts.end());
  }
  return site;
}

std::string RequestCounts::PageNode(const Pending& request, const SiteChoice& site) const {
  const std::string& page = strings_[request.page];
  return site.hostInPageNames ? PageHost(strings_[request.requestHost], site) + page : page;
}

std::string RequestCounts::RefererNode(const Pending& request, const SiteChoice& site) const {
  const std::string& host = strings_[request.host];
  const std::string& path = strings_[request.path];
  switch (request.kind) {
  case RefererParts::None:
    return std::string();
  case RefererParts::SitePath:
    return site.hostInPageNames ? PageHost(strings_[request.requestHost], site) + path : path;
  case RefererParts::Url:
    break;
  }
  int own = SiteOf(site.hosts, host);
  if (own < 0)
    return OtherSiteName(strings_[request.scheme], host);
  return site.hostInPageNames ? PageHost(site.hosts[own], site) + path : path;
}

SiteChoice RequestCounts::Finish(WeightedGraph* graph) {
  if (!rules_.siteHosts.empty()) {
    // Rows kept with --host are named now, as they would have been as they came.
    for (const auto& [request, count] : pending_) {
      RefererParts referer{request.kind, strings_[request.scheme], strings_[request.host],
                           strings_[request.path]};
      MarkMatchedHosts(referer);
      AddToNamed(strings_[request.page], RefererName(referer, rules_), count);
    }
    pending_.clear();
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
  // Each distinct name is made and looked up in the graph once, its node then found by the
  // string indices it is made of: a name of the site is its host's (when pages carry their
  // host) and its path's, another site's its scheme's and its host's.
  std::vector<uint32_t> ownHostIds;
  for (const std::string& host : site.hosts)
    ownHostIds.push_back(Intern(host));
  std::vector<int> ownSite(strings_.size(), -2); // by referer host; -2: not yet asked
  FlatCounts<uint64_t, NodeKeyTraits> sitePathNodes, otherSiteNodes; // key -> node + 1
  auto node = [graph](FlatCounts<uint64_t, NodeKeyTraits>* nodes, uint64_t key, const auto& name) {
    int64_t& found = (*nodes)[key];
    if (found == 0)
      found = graph->Node(name()) + 1;
    return static_cast<int>(found - 1);
  };
  auto sitePathKey = [&site](uint32_t host, uint32_t path) {
    return uint64_t(site.hostInPageNames ? host + 1 : 0) << 32 | path;
  };
  for (const auto& entry : pending_) {
    // Named, not bound, so that the lambdas below may take them (as C++17 has it).
    const Pending& request = entry.first;
    const int64_t count = entry.second;
    uint64_t pageKey = sitePathKey(request.requestHost, request.page);
    // The referer's key when it is a page of the site, which a reload's is: the page itself.
    uint64_t refererKey = UINT64_MAX;
    if (request.kind == RefererParts::SitePath) {
      refererKey = sitePathKey(request.requestHost, request.path);
    } else if (request.kind == RefererParts::Url) {
      int& own = ownSite[request.host];
      if (own == -2)
        own = SiteOf(site.hosts, strings_[request.host]);
      if (own >= 0)
        refererKey = sitePathKey(ownHostIds[own], request.path);
    }
    // A page whose referer is itself is a reload, known only once the site is.
    if (!visits_.Rules().keepReloads && refererKey == pageKey) {
      tally_.setAside.reloads += count;
      tally_.counted -= count;
      continue;
    }
    int page = node(&sitePathNodes, pageKey, [&] { return PageNode(request, site); });
    auto refererName = [&] { return RefererNode(request, site); };
    int referer = -1;
    if (refererKey != UINT64_MAX)
      referer = node(&sitePathNodes, refererKey, refererName);
    else if (request.kind == RefererParts::Url)
      referer = node(&otherSiteNodes, uint64_t(request.scheme) << 32 | request.host, refererName);
    // Hosts of one site by other names (with and without "www.") name one node by two keys.
    if (!visits_.Rules().keepReloads && referer == page) {
      tally_.setAside.reloads += count;
      tally_.counted -= count;
      continue;
    }
    graph->AddRequests(page, referer, count);
  }
  pending_.clear();
  strings_.clear();
  stringIds_.clear();
  lastRequestHost_ = lastScheme_ = lastRefererHost_ = LastString();
  return site;
}

} // namespace referers
