#include "referers/request_counts.h"

#include "referers/fnv1a.h"
#include "referers/run_at_once.h"

#include <algorithm>
#include <atomic>
#include <map>
#include <set>
#include <utility>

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

// How many distinct pairs `pairs` holds, each first << 32 | second, with every first below
// `firsts` and every second below `seconds`; the list is left in any order. A long list is
// counted out by its firsts and each first's seconds then marked, in a few passes; a short
// one, beside the room that would take, is sorted. The site's evidence counts hundreds of
// thousands of links among a few thousand pages, whose sort took most of its time.
size_t DistinctPairs(std::vector<uint64_t>* pairs, size_t firsts, size_t seconds) {
  std::vector<uint64_t>& list = *pairs;
  if (list.size() * 4 < firsts + seconds) {
    std::sort(list.begin(), list.end());
    return static_cast<size_t>(std::unique(list.begin(), list.end()) - list.begin());
  }
  std::vector<size_t> start(firsts + 1, 0);
  for (uint64_t pair : list)
    ++start[(pair >> 32) + 1];
  for (size_t first = 0; first < firsts; ++first)
    start[first + 1] += start[first];
  std::vector<uint32_t> secondsInOrder(list.size());
  std::vector<size_t> next(start.begin(), start.end() - 1);
  for (uint64_t pair : list)
    secondsInOrder[next[pair >> 32]++] = uint32_t(pair);
  // The first that last marked each second, or none.
  std::vector<uint32_t> markedBy(seconds, UINT32_MAX);
  size_t distinct = 0;
  for (size_t first = 0; first < firsts; ++first)
    for (size_t at = start[first]; at < start[first + 1]; ++at) {
      uint32_t& mark = markedBy[secondsInOrder[at]];
      if (mark != first) {
        mark = uint32_t(first);
        ++distinct;
      }
    }
  return distinct;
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

uint32_t RequestCounts::Intern(std::string_view text) {
  size_t known = strings_.size();
  uint32_t id = stringIds_.Intern(text, &strings_);
  if (strings_.size() != known)
    keptBytes_ += StringBytes(text.size());
  return id;
}

uint32_t RequestCounts::Intern(const std::string& text, LastString* last) {
  if (last->id == UINT32_MAX || text != last->text) {
    last->id = Intern(text);
    last->text = text;
  }
  return last->id;
}

uint64_t RequestCounts::Numbering::Next() {
  static std::atomic<uint64_t> next{1};
  return next++;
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
  std::string& requestHost = requestHost_;
  if (!request.target.empty() && request.target[0] != '/')
    HostKeyInto(request.target, &requestHost);
  else if (!request.host.empty())
    HostKeyInto(request.host, &requestHost);
  else
    requestHost.clear();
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
  PageNameInto(request.target, rules_, &page_);
  SplitRefererInto(request.referer, rules_.keepQuery, &referer_);
  AddPending(requestHost, page_, referer_, 1);
}

// Keeps `requests` of one request as a row until the site is known, in its shard when the
// rows are kept in shards.
void RequestCounts::AddPending(const std::string& requestHost, const std::string& page,
                               const RefererParts& referer, int64_t requests) {
  if (!shards_.empty()) {
    size_t shard = RowShard(referer.kind, Fnv1a(page), Fnv1a(SiteKey(referer.host)),
                            Fnv1a(referer.path), shards_.size());
    shards_[shard]->AddPending(requestHost, page, referer, requests);
    return;
  }
  preparedShards_ = 0; // the rows sorted out by shard may move
  Pending pending{Intern(requestHost, &lastRequestHost_),
                  Intern(page),
                  referer.kind,
                  Intern(referer.scheme, &lastScheme_),
                  Intern(referer.host, &lastRefererHost_),
                  Intern(referer.path)};
  pending_.Prefetch(pending);
  if (queuedCount_ == QueuedRows) {
    std::pair<Pending, int64_t>& oldest = queued_[queuedFirst_];
    pending_[oldest.first] += oldest.second;
    oldest = {pending, requests};
    queuedFirst_ = (queuedFirst_ + 1) % QueuedRows;
  } else {
    queued_[(queuedFirst_ + queuedCount_++) % QueuedRows] = {pending, requests};
  }
  FullWhenPast();
}

// The table of rows with the rows queued on their way into it counted, in the order they
// came, so that it holds what adding each at once would have made.
const FlatCounts<RequestCounts::Pending, RequestCounts::PendingTraits>&
RequestCounts::Settled() const {
  for (; queuedCount_ > 0; --queuedCount_) {
    const std::pair<Pending, int64_t>& oldest = queued_[queuedFirst_];
    pending_[oldest.first] += oldest.second;
    queuedFirst_ = (queuedFirst_ + 1) % QueuedRows;
  }
  return pending_;
}

// Calls Full once the table keeps more than its budget allows for now.
void RequestCounts::FullWhenPast() {
  if (spillPast_ > 0 && KeptBytes() > nextSpillAt_)
    Full();
}

// What a table past its budget does: hands itself to whenFull_, or writes out the rows it
// need not keep, or (with --host, or rows kept whole) keeps on.
void RequestCounts::Full() {
  if (whenFull_) {
    whenFull_(this);
    nextSpillAt_ = KeptBytes() + spillPast_;
    return;
  }
  if (keepRows_ || !rules_.siteHosts.empty()) {
    nextSpillAt_ = INT64_MAX;
    return;
  }
  // Writing rows out costs a pass over the table and, for that pass, a second table beside
  // it: worth it only when it takes much of the table out of memory. A table mostly of pages
  // and of other sites' origins, which is what the graph is made of, is looked at again
  // only once it has doubled, so that a log of few other sites' paths keeps one table, as
  // it would without a budget.
  Settled();
  int64_t kept = KeptBytes();
  std::vector<bool> isPage;
  const int64_t freed = BytesWrittenOut(&isPage);
  if (freed == 0 || freed < std::min(kept, spillPast_) / 2) {
    nextSpillAt_ = kept + std::max(spillPast_, kept);
    return;
  }
  Spill(isPage);
  // What is left is written out again only once it has grown by a part of itself, so that
  // each row is gone over a few times at most.
  kept = KeptBytes();
  nextSpillAt_ = kept + std::max(spillPast_, kept / 8);
}

// Whether Spill writes `request` out: its referer is a URL whose path is none of the pages
// `isPage` marks, and was not written out already.
bool RequestCounts::WrittenOut(const Pending& request, const std::vector<bool>& isPage) const {
  return HasPathToWriteOut(request) && !isPage[request.path];
}

// Whether `request`'s referer is a URL with a path not written out already: what Spill writes
// out of such rows, once the path is known to be no page.
bool RequestCounts::HasPathToWriteOut(const Pending& request) const {
  return request.kind == RefererParts::Url && request.path != spilledPath_;
}

// About what Spill would take out of memory: the rows it would write out, and the text of
// their paths, as StringBytes and RowBytes estimate them (a row written out may still leave
// its origin's row behind, so this is the most it could be); and in `isPage`, which of the
// strings are pages of this table, by their places among strings_, for Spill. One pass over
// the rows, which counts the rows of each path that could be written out, and one over the
// strings: the check runs while the table's shard waits for it, and a second pass over the
// rows took as long as the first.
int64_t RequestCounts::BytesWrittenOut(std::vector<bool>* isPage) const {
  std::vector<bool>& page = *isPage;
  page.assign(strings_.size(), false);
  std::vector<uint32_t> rowsOfPath(strings_.size(), 0); // rows whose referer URL has that path
  for (const auto& entry : Settled()) {
    const Pending& request = entry.first;
    page[request.page] = true;
    if (HasPathToWriteOut(request))
      ++rowsOfPath[request.path];
  }
  int64_t bytes = 0;
  for (size_t path = 0; path < strings_.size(); ++path)
    if (rowsOfPath[path] > 0 && !page[path])
      bytes += int64_t(rowsOfPath[path]) * RowBytes + StringBytes(strings_[path].size());
  return bytes;
}

// Writes the rows whose referer is a URL with a path that is none of the pages `isPage`
// marks (those of this table) to the spill, and keeps of each only its request host, page and
// referer origin (see SpillPast), in one pass that also keeps only the strings the rows left in
// memory name, so that the text of those written out leaves memory too. A failure to write leaves
// the table with no rows at all and the reason in error_: the run is refused, and memory need not
// grow while the logs are read to their end.
void RequestCounts::Spill(const std::vector<bool>& isPage) {
  if (spill_ == nullptr)
    spill_ = std::make_unique<RowSpill>();
  // The strings kept, renamed in the order the rows name them, the spilled path's place
  // first (no text is interned at it).
  std::vector<uint32_t> renamed(strings_.size(), UINT32_MAX);
  std::vector<std::string> strings(1);
  StringIds ids;
  if (spilledPath_ != UINT32_MAX)
    renamed[spilledPath_] = 0;
  int64_t keptBytes = 0;
  auto keep = [&](uint32_t id) {
    if (renamed[id] == UINT32_MAX) {
      renamed[id] = ids.Intern(strings_[id], &strings);
      keptBytes += StringBytes(strings_[id].size());
    }
    return renamed[id];
  };
  FlatCounts<Pending, PendingTraits> rows;
  bool written = true;
  for (const auto& [request, count] : Settled()) {
    bool out = WrittenOut(request, isPage);
    if (out)
      written = written && spill_->Write({strings_[request.requestHost], strings_[request.page],
                                          strings_[request.scheme], strings_[request.host],
                                          strings_[request.path], count});
    rows[Pending{keep(request.requestHost), keep(request.page), request.kind, keep(request.scheme),
                 keep(request.host), out ? 0 : keep(request.path)}] += count;
  }
  written = written && spill_->Flush();
  if (!written) {
    error_ = spill_->Error();
    ForgetRows();
    return;
  }
  pending_ = std::move(rows);
  strings_ = std::move(strings);
  stringIds_ = std::move(ids);
  keptBytes_ = keptBytes;
  spilledPath_ = 0;
  ForgetNumbering();
}

// Whether any of `tables` wrote rows out of memory: when none did, none has any to give back,
// and the threads that would look are not started.
bool RequestCounts::AnySpilledRows(const std::vector<RequestCounts*>& tables) {
  return std::any_of(tables.begin(), tables.end(),
                     [](const RequestCounts* table) { return table->HasSpilledRows(); });
}

// Reads the spill back and gives back, as the rows they were, those `wanted` picks: each
// taken from the requests its kept origin row holds.
void RequestCounts::GiveBack(const std::function<bool(const SpilledRow&)>& wanted) {
  if (!HasSpilledRows() || !error_.empty())
    return;
  Settled(); // each row given back is taken from its origin's row as counted in full
  preparedShards_ = 0;
  bool read = spill_->ReadAll([&](const SpilledRow& row) {
    if (!wanted(row))
      return;
    Pending request{Intern(row.requestHost), Intern(row.page), RefererParts::Url,
                    Intern(row.scheme),      Intern(row.host), Intern(row.path)};
    Pending collapsed = request;
    collapsed.path = spilledPath_;
    pending_[collapsed] -= row.requests;
    pending_[request] += row.requests;
  });
  if (!read)
    error_ = spill_->Error();
}

// Gives back the spilled rows of the site's own hosts, whose paths name its pages, but for
// those already given back for being among `givenBack` (none when it is null).
void RequestCounts::GiveBackOwnRows(const SiteChoice& site, const PageSet* givenBack) {
  if (!HasSpilledRows())
    return;
  // Most often the site's own referers are pages, and nothing of it was written out.
  std::vector<int8_t> own(strings_.size(), -1);
  bool any = false;
  for (const auto& [request, count] : Settled())
    if (request.path == spilledPath_ && count != 0) {
      int8_t& is = own[request.host];
      if (is < 0)
        is = SiteOf(site.hosts, strings_[request.host]) >= 0 ? 1 : 0;
      any = any || is == 1;
    }
  if (!any)
    return;
  std::map<std::string, bool, std::less<>> ownHost;
  GiveBack([&](const SpilledRow& row) {
    auto found = ownHost.find(row.host);
    if (found == ownHost.end())
      found = ownHost.emplace(std::string(row.host), SiteOf(site.hosts, std::string(row.host)) >= 0)
                  .first;
    return found->second &&
           (givenBack == nullptr || givenBack->ids.Find(row.path, givenBack->names) == UINT32_MAX);
  });
}

std::string RequestCounts::Error() const {
  for (const RequestCounts* table : Tables())
    if (!table->error_.empty())
      return table->error_;
  return error_;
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
  for (const RequestCounts* table : Tables())
    for (const auto& [request, count] : table->Settled()) {
      const std::vector<std::string>& strings = table->strings_;
      row.requestHost = strings[request.requestHost];
      row.page = strings[request.page];
      row.referer.kind = request.kind;
      row.referer.scheme = strings[request.scheme];
      row.referer.host = strings[request.host];
      row.referer.path = strings[request.path];
      visit(row, count);
    }
}

size_t RequestCounts::Rows() const {
  size_t rows = named_.Edges();
  for (const RequestCounts* table : Tables())
    rows += table->Settled().size();
  return rows;
}

// The tables that hold the rows: this one, or its shards.
std::vector<const RequestCounts*> RequestCounts::Tables() const {
  std::vector<const RequestCounts*> tables;
  if (shards_.empty())
    tables.push_back(this);
  for (const std::unique_ptr<RequestCounts>& shard : shards_)
    tables.push_back(shard.get());
  return tables;
}

std::vector<RequestCounts*> RequestCounts::Tables() {
  std::vector<RequestCounts*> tables;
  for (const RequestCounts* table : std::as_const(*this).Tables())
    tables.push_back(const_cast<RequestCounts*>(table));
  return tables;
}

// The shard of `shards` a row goes to, by the hashes of its page, its referer host's site and
// its referer path. A referer URL's row goes by its site and path alone, so that every row of
// one referer path of a site, and so every link from it, is in one shard: what the site's
// choice counts as distinct then is so across shards too, and adds up. Any other row goes by
// its page and path.
size_t RequestCounts::RowShard(RefererParts::Kind kind, uint64_t pageHash, uint64_t refererSiteHash,
                               uint64_t pathHash, size_t shards) {
  uint64_t hash = (kind == RefererParts::Url ? refererSiteHash : pageHash) * 31 + pathHash;
  return static_cast<size_t>((hash ^ hash >> 32) % shards);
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
  if (shards_.empty() && other.shards_.empty()) {
    MergeShard(other, 0, 1);
    return;
  }
  other.ForEachRow([this](const CountsRow& row, int64_t requests) {
    AddPending(row.requestHost, row.page, row.referer, requests);
  });
}

void RequestCounts::MergeTallies(const RequestCounts& other) {
  AddTallies(other);
  named_.Merge(other.named_);
}

void RequestCounts::MergeTalliesOfAll(const std::vector<RequestCounts*>& others, size_t threads) {
  std::vector<WeightedGraph*> graphs;
  for (RequestCounts* other : others) {
    AddTallies(*other);
    graphs.push_back(&other->named_);
  }
  named_.MergeAll(graphs, threads);
}

// The tallies of `other` added to these, and the hosts it found named with --host.
void RequestCounts::AddTallies(const RequestCounts& other) {
  tally_.droppedByStatus += other.tally_.droppedByStatus;
  tally_.setAside.Add(other.tally_.setAside);
  tally_.droppedOtherHost += other.tally_.droppedOtherHost;
  tally_.counted += other.tally_.counted;
  for (size_t i = 0; i < hostMatched_.size() && i < other.hostMatched_.size(); ++i)
    hostMatched_[i] = hostMatched_[i] || other.hostMatched_[i];
}

void RequestCounts::PrepareShards(size_t shards) {
  // Strings only ever come after those there (until they are renumbered, which forgets the
  // hashes), so those of an earlier part whose strings this table took are hashed already.
  for (size_t i = stringHashes_.size(); i < strings_.size(); ++i) {
    stringHashes_.push_back(Fnv1a(strings_[i]));
    std::string_view site = SiteKey(strings_[i]);
    siteHashes_.push_back(site.size() == strings_[i].size() ? stringHashes_[i] : Fnv1a(site));
  }
  // Sized here, so that MergeShard on threads, each for a shard of its own, only reads the
  // vector and writes its own element.
  inShards_.resize(shards);
  // Each shard's merge would otherwise read every row of every table to find its own.
  rowsOfShard_.assign(shards, {});
  for (const auto& entry : Settled())
    rowsOfShard_[RowShard(entry.first.kind, stringHashes_[entry.first.page],
                          siteHashes_[entry.first.host], stringHashes_[entry.first.path], shards)]
        .push_back(&entry);
  preparedShards_ = shards;
}

void RequestCounts::TakeRoomOf(RequestCounts* other) {
  if (!Settled().empty())
    return;
  const size_t rows = other->pending_.size();
  std::swap(pending_, other->pending_);
  pending_.ClearKeepingRoom();
  other->queuedCount_ = other->queuedFirst_ = 0;
  other->preparedShards_ = 0; // its rows sorted out by shard are gone
  other->rowsOfShard_.clear();
  preparedShards_ = 0;
  rowsOfShard_.clear();
  // Strings many against the rows (each referer's own path) are mostly not named again by
  // the next part: kept, they would only grow from part to part. A table with strings and no
  // rows took them so from one that had rows.
  const bool few = rows == 0 || other->strings_.size() * 4 <= rows;
  if (!strings_.empty() || !few || other->spilledPath_ != UINT32_MAX || other->HasSpilledRows())
    return;
  std::swap(strings_, other->strings_);
  std::swap(stringIds_, other->stringIds_);
  std::swap(numbering_, other->numbering_);
  std::swap(inShards_, other->inShards_);
  std::swap(stringHashes_, other->stringHashes_);
  std::swap(siteHashes_, other->siteHashes_);
  std::swap(keptBytes_, other->keptBytes_);
  std::swap(lastRequestHost_, other->lastRequestHost_);
  std::swap(lastScheme_, other->lastScheme_);
  std::swap(lastRefererHost_, other->lastRefererHost_);
}

void RequestCounts::ForgetRows() {
  pending_.clear();
  queuedCount_ = queuedFirst_ = 0;
  strings_.clear();
  stringIds_.clear();
  keptBytes_ = 0;
  spilledPath_ = UINT32_MAX;
  ForgetNumbering();
}

// Forgets what was worked out from the strings as they were numbered (their hashes, the rows
// sorted out by shard, the last strings named, what each shard found of them), once the strings
// are numbered anew or gone.
void RequestCounts::ForgetNumbering() {
  std::vector<uint64_t>().swap(stringHashes_);
  std::vector<uint64_t>().swap(siteHashes_);
  rowsOfShard_.clear();
  preparedShards_ = 0;
  lastRequestHost_ = lastScheme_ = lastRefererHost_ = LastString();
  numbering_.Renew();
  inShards_.clear();
}

void RequestCounts::KeepShards(std::vector<std::unique_ptr<RequestCounts>> shards) {
  shards_ = std::move(shards);
}

void RequestCounts::MergeShard(const RequestCounts& other, size_t shard, size_t shards) {
  Settled();
  preparedShards_ = 0; // the rows sorted out by shard may move
  // Each of the other's strings is looked up once, however many requests share it; and once
  // for all the parts whose strings a table took (see TakeRoomOf), while this shard's strings
  // keep their numbering.
  std::vector<uint32_t> found;
  std::vector<uint32_t>* known = &found;
  if (shards > 1 && other.preparedShards_ == shards) {
    StringsInShard& here = other.inShards_[shard];
    if (here.numbering != numbering_.Value()) {
      here.numbering = numbering_.Value();
      here.ids.clear();
    }
    known = &here.ids;
  }
  known->resize(other.strings_.size(), UINT32_MAX);
  std::vector<uint32_t>& ids = *known;
  auto id = [&](uint32_t theirs) {
    if (ids[theirs] == UINT32_MAX)
      ids[theirs] = Intern(other.strings_[theirs]);
    return ids[theirs];
  };
  auto ours = [&](const Pending& request) {
    return Pending{id(request.requestHost), id(request.page), request.kind,
                   id(request.scheme),      id(request.host), id(request.path)};
  };
  if (shards > 1 && other.preparedShards_ == shards) {
    // A shard's rows are spread over the other's table, and land anywhere in this one: each
    // row is fetched, and its slot here, a few rows before it is merged.
    const std::vector<const std::pair<Pending, int64_t>*>& rows = other.rowsOfShard_[shard];
    constexpr size_t Ahead = 32;
    Pending keys[Ahead];
    for (size_t i = 0; i < rows.size() + Ahead; ++i) {
      if (i + 2 * Ahead < rows.size())
        __builtin_prefetch(rows[i + 2 * Ahead]);
      if (i >= Ahead)
        pending_[keys[i % Ahead]] += rows[i - Ahead]->second;
      if (i < rows.size()) {
        keys[i % Ahead] = ours(rows[i]->first);
        pending_.Prefetch(keys[i % Ahead]);
      }
    }
  } else {
    // A row's shard by the text of its page and referer, which the other's strings hash.
    auto shardOf = [&](const Pending& request) {
      return RowShard(request.kind, other.stringHashes_[request.page],
                      other.siteHashes_[request.host], other.stringHashes_[request.path], shards);
    };
    for (const auto& [request, count] : other.Settled())
      if (shards == 1 || shardOf(request) == shard)
        pending_[ours(request)] += count;
  }
  FullWhenPast();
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

// The site's hosts, from the requests' hosts or else guessed from the evidence. The pages of
// every table go into `pages`; for the evidence, each table first gives back its spilled rows
// whose paths are among them (`gaveBackPages` then says so), so that it is that of every row.
SiteChoice RequestCounts::ChooseSite(PageSet* pagesOfAll, bool* gaveBackPages) {
  // The request hosts and the pages of each table, gathered on a thread each.
  const std::vector<RequestCounts*> tables = Tables();
  const int jobs = static_cast<int>(tables.size());
  std::vector<std::vector<std::string>> requestHostsOf(tables.size()), pagesOf(tables.size());
  RunAtOnce(tables.size(), jobs, [&](size_t t) {
    const RequestCounts& table = *tables[t];
    std::vector<bool> isRequestHost(table.strings_.size(), false);
    std::vector<bool> isPage(table.strings_.size(), false);
    for (const auto& entry : table.Settled()) {
      isRequestHost[entry.first.requestHost] = true;
      isPage[entry.first.page] = true;
    }
    for (size_t i = 0; i < table.strings_.size(); ++i) {
      if (isRequestHost[i] && !table.strings_[i].empty())
        requestHostsOf[t].push_back(table.strings_[i]);
      if (isPage[i])
        pagesOf[t].push_back(table.strings_[i]);
    }
  });
  SiteChoice site;
  std::set<std::string> requestHosts;
  for (const std::vector<std::string>& hosts : requestHostsOf)
    requestHosts.insert(hosts.begin(), hosts.end());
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
  // The evidence of each table, on a thread each, then added up: the shards share no referer
  // path of a site (see RowShard), so that what each counts as distinct is so among all.
  // The shards' pages are mostly the same: those of the first are taken in, those of the
  // others looked up among them at once, each shard's on a thread, and only the new ones taken
  // in after that.
  PageSet& pages = *pagesOfAll;
  for (const std::string& page : pagesOf[0])
    pages.ids.Intern(page, &pages.names);
  RunAtOnce(tables.size() - 1, jobs, [&](size_t piece) {
    std::vector<std::string>& names = pagesOf[piece + 1];
    names.erase(std::remove_if(names.begin(), names.end(),
                               [&](const std::string& page) {
                                 return pages.ids.Find(page, pages.names) != UINT32_MAX;
                               }),
                names.end());
  });
  for (size_t t = 1; t < pagesOf.size(); ++t)
    for (const std::string& page : pagesOf[t])
      pages.ids.Intern(page, &pages.names);
  // A path written out for being no page of its table may be a page of another, or have been
  // requested only after it was written.
  if (AnySpilledRows(tables))
    RunAtOnce(tables.size(), jobs, [&](size_t t) {
      tables[t]->GiveBack([&pages](const SpilledRow& row) {
        return pages.ids.Find(row.path, pages.names) != UINT32_MAX;
      });
    });
  *gaveBackPages = true;
  std::vector<std::map<std::string, HostEvidence>> evidenceOf(tables.size());
  RunAtOnce(tables.size(), jobs,
            [&](size_t t) { tables[t]->GatherEvidence(pages, &evidenceOf[t]); });
  std::map<std::string, HostEvidence> evidence;
  for (const std::map<std::string, HostEvidence>& part : evidenceOf)
    for (const auto& [name, found] : part)
      evidence[name].Add(found);
  std::string guess = GuessSiteHost(evidence);
  if (!guess.empty()) {
    site.source = SiteChoice::Guessed;
    site.hosts.assign(evidence[guess].hosts.begin(), evidence[guess].hosts.end());
  }
  return site;
}

// What this table's rows say of each site as the log's own (see HostEvidence), by the sites'
// names, for the referers whose paths are among `pages`.
void RequestCounts::GatherEvidence(const PageSet& pages,
                                   std::map<std::string, HostEvidence>* evidence) const {
  const uint32_t root = stringIds_.Find("/", strings_);
  // The evidence is gathered by string index first, each distinct host and (site, path) once,
  // and only then by name: a graph of many pages has hundreds of thousands of requests that
  // name the same few hosts. Each string is asked once whether it is a page (-1: not yet).
  std::vector<int8_t> isPage(strings_.size(), -1);
  constexpr uint32_t Unseen = UINT32_MAX, Address = UINT32_MAX - 1;
  std::vector<uint32_t> siteOfHost(strings_.size(), Unseen); // a place in `sites`, or those
  std::vector<std::string_view> sites;                       // SiteKey'd, each once
  std::map<std::string_view, uint32_t> siteIndex;            // of sites
  std::vector<int64_t> referrals(strings_.size(), 0);        // by host
  std::vector<std::vector<uint32_t>> deepPaths;              // by site
  // Links as "path << 32 | page", a site's list counted once for its distinct ones: a site
  // of many pages has hundreds of thousands.
  std::vector<std::vector<uint64_t>> links; // by site
  for (const auto& [request, count] : Settled()) {
    // The rows written out are those whose paths are no page (see ChooseSite).
    if (request.kind != RefererParts::Url || request.path == spilledPath_)
      continue;
    int8_t& page = isPage[request.path];
    if (page < 0)
      page = pages.ids.Find(strings_[request.path], pages.names) != UINT32_MAX ? 1 : 0;
    if (page == 0)
      continue;
    // An address is never the site unless --host names it: a page linked from a server
    // reached by its address is that server's page, and what the site is called is unknown.
    uint32_t& site = siteOfHost[request.host];
    if (site == Unseen) {
      const std::string& host = strings_[request.host];
      if (IsAddress(host)) {
        site = Address;
      } else {
        auto [at, added] = siteIndex.emplace(SiteKey(host), uint32_t(sites.size()));
        if (added) {
          sites.push_back(at->first);
          deepPaths.emplace_back();
          links.emplace_back();
        }
        site = at->second;
      }
    }
    if (site == Address)
      continue;
    referrals[request.host] += count;
    if (request.path != root)
      deepPaths[site].push_back(request.path);
    if (request.path != request.page)
      links[site].push_back(uint64_t(request.path) << 32 | request.page);
  }
  std::vector<HostEvidence*> ofSite(sites.size());
  for (size_t site = 0; site < sites.size(); ++site)
    ofSite[site] = &(*evidence)[std::string(sites[site])];
  for (uint32_t host = 0; host < strings_.size(); ++host)
    if (siteOfHost[host] != Unseen && siteOfHost[host] != Address) {
      HostEvidence& found = *ofSite[siteOfHost[host]];
      found.hosts.insert(strings_[host]);
      found.referrals += referrals[host];
    }
  // Each path marked by the last site that had it, so that a site counts each of its own once.
  std::vector<uint32_t> markedBy(strings_.size(), UINT32_MAX);
  for (size_t site = 0; site < sites.size(); ++site) {
    for (uint32_t path : deepPaths[site]) {
      if (markedBy[path] != site) {
        markedBy[path] = uint32_t(site);
        ++ofSite[site]->deepPaths;
      }
    }
    std::vector<uint64_t>& list = links[site];
    ofSite[site]->links += DistinctPairs(&list, strings_.size(), strings_.size());
    std::vector<uint64_t>().swap(list);
  }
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

// A table's rows named, as Finish puts them into the graph: its nodes by name, each with the
// requests of it and those it referred, and its edges by the nodes' places among them.
struct RequestCounts::NamedRows {
  std::vector<std::string> names;
  StringIds ids; // of names
  std::vector<int64_t> requests, referrals;
  std::vector<bool> isPage;
  std::vector<std::pair<uint64_t, int64_t>> edges; // referer << 32 | page -> requests
  int64_t reloads = 0;                             // set aside, now that the site is known
};

// Names the rows of this table by `site` into `named`: reloads (a page whose referer is itself)
// are set aside unless `keepReloads`. The rows stay, for Finish to give back.
void RequestCounts::NameRows(const SiteChoice& site, bool keepReloads, NamedRows* named) {
  // Each distinct name is made and looked up once, its node then found by the string indices
  // it is made of: a name of the site is its host's (when pages carry their host) and its
  // path's, another site's its scheme's and its host's.
  std::vector<uint32_t> ownHostIds;
  for (const std::string& host : site.hosts)
    ownHostIds.push_back(Intern(host));
  std::vector<int> ownSite(strings_.size(), -2); // by referer host; -2: not yet asked
  FlatCounts<uint64_t, NodeKeyTraits> sitePathNodes, otherSiteNodes; // key -> node + 1
  // When pages carry no host, a page's key is its path's string index: a node + 1 a string.
  std::vector<int64_t> nodeOfPath(site.hostInPageNames ? 0 : strings_.size(), 0);
  auto sitePathNode = [&](uint64_t key) -> int64_t& {
    return site.hostInPageNames ? sitePathNodes[key] : nodeOfPath[key];
  };
  // The node that `found` holds (+ 1), made from `name()` when it holds none yet.
  auto node = [named](int64_t& found, const auto& name) {
    if (found == 0) {
      size_t known = named->names.size();
      found = int64_t(named->ids.Intern(name(), &named->names)) + 1;
      if (named->names.size() != known) {
        named->requests.push_back(0);
        named->referrals.push_back(0);
        named->isPage.push_back(false);
      }
    }
    return static_cast<int>(found - 1);
  };
  auto sitePathKey = [&site](uint32_t host, uint32_t path) {
    return uint64_t(site.hostInPageNames ? host + 1 : 0) << 32 | path;
  };
  named->edges.reserve(Settled().size());
  for (const auto& entry : pending_) {
    // Named, not bound, so that the lambdas below may take them (as C++17 has it).
    const Pending& request = entry.first;
    const int64_t count = entry.second;
    if (count == 0)
      continue; // a row of spilled paths that were all given back: it names nothing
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
    if (!keepReloads && refererKey == pageKey) {
      named->reloads += count;
      continue;
    }
    int page = node(sitePathNode(pageKey), [&] { return PageNode(request, site); });
    auto refererName = [&] { return RefererNode(request, site); };
    int referer = -1;
    if (refererKey != UINT64_MAX)
      referer = node(sitePathNode(refererKey), refererName);
    else if (request.kind == RefererParts::Url)
      referer = node(otherSiteNodes[uint64_t(request.scheme) << 32 | request.host], refererName);
    // Hosts of one site by other names (with and without "www.") name one node by two keys.
    if (!keepReloads && referer == page) {
      named->reloads += count;
      continue;
    }
    named->requests[page] += count;
    named->isPage[page] = true;
    if (referer < 0)
      continue;
    named->referrals[referer] += count;
    named->edges.push_back({uint64_t(uint32_t(referer)) << 32 | uint32_t(page), count});
  }
}

SiteChoice RequestCounts::Finish(WeightedGraph* graph, MemoryRelease* release) {
  const std::vector<RequestCounts*> tables = Tables();
  if (!rules_.siteHosts.empty()) {
    // Rows kept with --host are named now, as they would have been as they came.
    for (RequestCounts* table : tables) {
      const std::vector<std::string>& strings = table->strings_;
      for (const auto& [request, count] : table->Settled()) {
        RefererParts referer{request.kind, strings[request.scheme], strings[request.host],
                             strings[request.path]};
        MarkMatchedHosts(referer);
        AddToNamed(strings[request.page], RefererName(referer, rules_), count);
      }
      table->pending_.clear();
    }
    shards_.clear();
    for (size_t i = 0; i < hostMatched_.size(); ++i)
      if (!hostMatched_[i])
        tally_.unmatchedHosts.push_back(rules_.siteHosts[i]);
    *graph = std::move(named_);
    SiteChoice site;
    site.source = SiteChoice::Named;
    site.hosts = rules_.siteHosts;
    return site;
  }
  PageSet pages;
  bool gaveBackPages = false;
  SiteChoice site = ChooseSite(&pages, &gaveBackPages);
  // The site's own rows are named by their paths, which their spills hold.
  if (AnySpilledRows(tables))
    RunAtOnce(tables.size(), static_cast<int>(tables.size()), [&](size_t t) {
      tables[t]->GiveBackOwnRows(site, gaveBackPages ? &pages : nullptr);
    });
  // Each table's rows named on a thread of its own, by nodes of its own; then those nodes,
  // a few thousand where the edges are millions, found by name in the graph.
  const size_t count = tables.size();
  const int jobs = static_cast<int>(count);
  std::vector<NamedRows> named(count);
  RunAtOnce(count, jobs,
            [&](size_t t) { tables[t]->NameRows(site, visits_.Rules().keepReloads, &named[t]); });
  // The shards name mostly the same few thousand nodes: those of the first are made in the
  // graph, those of the others looked up there at once, each shard's on a thread, and only the
  // names none had before made after that, one by one.
  std::vector<std::vector<int>> nodeOf(count);
  for (const std::string& name : named[0].names)
    nodeOf[0].push_back(graph->Node(name));
  RunAtOnce(count - 1, jobs, [&](size_t piece) {
    for (const std::string& name : named[piece + 1].names)
      nodeOf[piece + 1].push_back(graph->FindNode(name));
  });
  for (size_t t = 0; t < count; ++t) {
    const NamedRows& rows = named[t];
    for (size_t i = 0; i < rows.names.size(); ++i) {
      int& node = nodeOf[t][i];
      if (node < 0)
        node = graph->Node(rows.names[i]);
      graph->AddToNode(node, rows.requests[i], rows.referrals[i], rows.isPage[i]);
    }
    tally_.setAside.reloads += rows.reloads;
    tally_.counted -= rows.reloads;
  }
  // The edges by the graph's nodes, each table's on a thread of its own, handed over as they
  // are: an edge that rows of several shards name is summed, and told once, as the graph is
  // laid out, rather than put into a table of millions of edges first.
  std::vector<WeightedGraph::EdgeList> lists(count);
  RunAtOnce(count, jobs, [&](size_t t) {
    const std::vector<int>& nodes = nodeOf[t];
    for (auto& edge : named[t].edges)
      edge.first = uint64_t(uint32_t(nodes[edge.first >> 32])) << 32 |
                   uint32_t(nodes[edge.first & 0xFFFFFFFFu]);
    lists[t] = std::move(named[t].edges);
  });
  graph->TakeEdgeLists(std::move(lists));
  // A spill that could not be read back is still told of once the shards are gone.
  if (error_.empty())
    error_ = Error();
  // The rows, named, are given back: a table of hundreds of thousands of rows a shard. Given
  // back on each shard's thread as it was named, they took most of the naming's time, the
  // threads waiting on one another in the system.
  if (shards_.empty()) {
    ForgetRows();
    spill_.reset();
  } else if (release != nullptr) {
    release->Keep(std::move(shards_));
  }
  shards_.clear();
  if (release != nullptr)
    release->Keep(std::move(named));
  return site;
}

} // namespace referers
