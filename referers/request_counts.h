// From requests to the graph: the status filter, the site's hosts, and the names of pages
// and referers. The requests are counted here, each distinct one once, until the site is
// known; the weighted graph they make holds the edges.
#pragma once

#include "referers/flat_counts.h"
#include "referers/log_formats.h"
#include "referers/page_names.h"
#include "referers/row_spill.h"
#include "referers/run_at_once.h"
#include "referers/site_choice.h"
#include "referers/status_filter.h"
#include "referers/string_ids.h"
#include "referers/visit_filter.h"
#include "referers/weighted_graph.h"

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace referers {

struct RequestTally {
  int64_t droppedByStatus = 0;  // redirects apart, which setAside counts
  VisitTally setAside;          // no page views, by kind
  int64_t droppedOtherHost = 0; // sent to a host that --host does not name
  int64_t counted = 0;
  std::vector<std::string> unmatchedHosts; // named with --host, and no referer was from it
};

// One distinct request as it is kept until the site is known: the parts of it that name its
// nodes, as text. Rows are what counts files hold, so that counting and naming can happen in
// different runs.
struct CountsRow {
  std::string requestHost; // as HostKey gives it; "" when the log records none
  std::string page;        // as PageName gives it
  RefererParts referer;    // its kind, and for a URL its scheme, host and path
  bool operator==(const CountsRow& other) const;
};

// The requests of the logs, counted: each distinct request (its host, page and referer, in
// parts) with the number of times it was made, until the site is known and they can be named.
class RequestCounts {
public:
  // `rules.siteHosts` holds the hosts named with --host (HostKey'd), or none; `visits` says
  // which requests are page views.
  RequestCounts(const NameRules& rules, const StatusFilter& statuses,
                const VisitRules& visits = VisitRules());

  void Add(const LogRequest& request);

  // Counts `requests` more of a request already past the status filter and the host rules,
  // as another run counted it: kept as a row, or with --host named at once, as Add does.
  void AddRow(const CountsRow& row, int64_t requests);
  // Adds requests another run dropped, so that the summary says them.
  void AddDropped(const RequestTally& dropped);

  // Keeps the requests as rows even with --host, rather than naming them as they come, for
  // a run that writes its rows rather than the graph.
  void KeepRows() { keepRows_ = true; }
  // Once what this table keeps in memory (its rows and their text, as estimated) passes
  // `bytes`, its rows whose referer URL's path is no page of it are written to a temporary
  // file, each kept in memory only by its request host, page and referer origin, which is all
  // that names the node of a referer of another site; Finish reads back those it needs (the
  // paths that are pages, and the site's own). Only rows named once the site is known are
  // kept so: with --host or KeepRows, every row is kept whole. 0: never. A table that wrote
  // rows out keeps them to its Finish: it is merged into no other (Merge, MergeShard and
  // ForEachRow see only what it holds in memory), as the shards and a run's one table are.
  void SpillPast(int64_t bytes) { spillPast_ = nextSpillAt_ = bytes; }
  // As SpillPast, but `full` is called with this table instead, to take its rows elsewhere
  // (a thread's table, whose rows go into the shards).
  void WhenPast(int64_t bytes, std::function<void(RequestCounts*)> full) {
    SpillPast(bytes);
    whenFull_ = std::move(full);
  }
  // Why rows could not be kept out of memory, or read back, in this table or its shards: the
  // counts then miss requests, and nothing is to be made of them. Empty when none failed.
  std::string Error() const;

  // Hands each distinct row and its requests to `visit`, in no set order.
  void ForEachRow(const std::function<void(const CountsRow&, int64_t)>& visit) const;

  // Adds what `other`, made with the same rules and statuses, counted: the requests of other
  // logs, or of other parts of one, read on their own (in another thread). Counting two sets
  // of requests apart and merging them gives what counting them all in one would.
  void Merge(const RequestCounts& other);

  // Merge in pieces, so that the rows of many tables are merged on many threads: the rows of
  // `other` in shard `shard` of `shards` alone (a row's shard comes from its text, the same in
  // whichever table it is), without its tallies and its --host graph, which MergeTallies adds.
  // PrepareShards(shards) makes the table ready for it, once, before MergeShard reads it on
  // threads: it sorts the rows out by their shards, so that each shard's merge reads its own.
  void PrepareShards(size_t shards);
  void MergeShard(const RequestCounts& other, size_t shard, size_t shards);
  void MergeTallies(const RequestCounts& other);
  // MergeTallies of each of `others` at once, their --host graphs merged on `threads` threads
  // and emptied: a graph named as the requests came holds as many edges as a table rows.
  void MergeTalliesOfAll(const std::vector<RequestCounts*>& others, size_t threads);
  // Takes `shards`, made by MergeShard (shard k of shards.size() in shards[k]) with these
  // rules and statuses, as this table's rows, kept apart rather than put into one table: the
  // site is then chosen and the rows named shard by shard, each on a thread of its own, and
  // rows added later go to their shards. This table holds no rows when it takes them, and
  // their tallies stay theirs (MergeTallies adds those of the tables they were made from).
  void KeepShards(std::vector<std::unique_ptr<RequestCounts>> shards);
  // Forgets the rows, once MergeShard took them all elsewhere; the tallies and the --host
  // graph stay.
  void ForgetRows();
  // Takes the memory of the table of rows of `other` for this one, which holds no rows,
  // forgetting the rows `other` holds there (once MergeShard took them elsewhere): the parts
  // of a log, read one after another, hold about as many rows each, and memory that is the
  // process's already costs no page faults and no growing. Its strings come too, when this
  // table holds none and they are few against its rows (the same pages and referers named
  // again and again), with what MergeShard found of them in each shard: the next part then
  // names mostly strings it has, and its rows go into the shards with only its new strings
  // looked up there.
  void TakeRoomOf(RequestCounts* other);

  // Once every request is in: the site's hosts, and the graph with names made by them. The
  // tables of rows it is done with go to `release` when given (Keep), for the caller to give
  // back when it suits (Release), and are given back here otherwise.
  SiteChoice Finish(WeightedGraph* graph, MemoryRelease* release = nullptr);

  const RequestTally& Tally() const { return tally_; }
  // The distinct requests kept until the site is known (with --host, the graph's edges).
  size_t Rows() const;

private:
  // A request kept until the site is known, by the parts of it that name nodes, each part
  // an index into strings_: a log of millions of requests holds few distinct parts.
  struct Pending {
    uint32_t requestHost; // as HostKey gives it; "" when the format records none
    uint32_t page;
    RefererParts::Kind kind;
    uint32_t scheme, host, path; // of the referer
    bool operator==(const Pending& other) const;
  };
  struct PendingTraits {
    static size_t Hash(const Pending& pending);
    static Pending Empty(); // no string's index: no request is it
  };

  // The node of a name by the string indices it is made of (see Finish).
  struct NodeKeyTraits {
    static size_t Hash(uint64_t key) { return static_cast<size_t>(MixBits(key)); }
    static uint64_t Empty() { return UINT64_MAX; }
  };

  // The string a part of the requests was last interned as: the request host, the referer's
  // scheme and its host are mostly the same from one request to the next, and a comparison
  // costs less than a lookup.
  struct LastString {
    std::string text;
    uint32_t id = UINT32_MAX;
  };

  // The pages of every table, by name, as the site's choice asks of a referer path.
  struct PageSet {
    std::vector<std::string> names;
    StringIds ids; // of names
  };
  struct NamedRows;

  // A number that tells one numbering of a table's strings from every other: a new one when
  // they are renumbered or forgotten, for a copy, and for what a move leaves behind, so that
  // what was found of strings by an old numbering (StringsInShard) is never taken as true of
  // the new one.
  class Numbering {
  public:
    Numbering() : value_(Next()) {}
    Numbering(const Numbering&) : value_(Next()) {}
    Numbering(Numbering&& other) noexcept : value_(other.value_) { other.value_ = Next(); }
    Numbering& operator=(const Numbering&) {
      value_ = Next();
      return *this;
    }
    Numbering& operator=(Numbering&& other) noexcept {
      value_ = other.value_;
      other.value_ = Next();
      return *this;
    }
    void Renew() { value_ = Next(); }
    uint64_t Value() const { return value_; }

  private:
    static uint64_t Next();
    uint64_t value_;
  };

  // What MergeShard found of a table's strings in one shard: for each, its index among the
  // shard's strings as numbered by `numbering`, or UINT32_MAX where it was not looked up yet.
  struct StringsInShard {
    uint64_t numbering = 0;
    std::vector<uint32_t> ids;
  };

  // The estimated bytes of memory a string of `length` bytes, and a row, cost in a table.
  static int64_t StringBytes(size_t length) {
    return 48 + (length > 15 ? int64_t(length) + 24 : 0);
  }
  static constexpr int64_t RowBytes = 64;

  uint32_t Intern(std::string_view text);
  void Full();
  // What the table keeps, as StringBytes and RowBytes estimate it.
  int64_t KeptBytes() const { return keptBytes_ + int64_t(pending_.size()) * RowBytes; }
  void FullWhenPast();
  void ForgetNumbering();
  bool WrittenOut(const Pending& request, const std::vector<bool>& isPage) const;
  bool HasPathToWriteOut(const Pending& request) const;
  void Spill(const std::vector<bool>& isPage);
  int64_t BytesWrittenOut(std::vector<bool>* isPage) const;
  bool HasSpilledRows() const { return spill_ != nullptr && !spill_->Empty(); }
  static bool AnySpilledRows(const std::vector<RequestCounts*>& tables);
  void GiveBack(const std::function<bool(const SpilledRow&)>& wanted);
  void GiveBackOwnRows(const SiteChoice& site, const PageSet* givenBack);
  const FlatCounts<Pending, PendingTraits>& Settled() const;
  void AddTallies(const RequestCounts& other);
  static size_t RowShard(RefererParts::Kind kind, uint64_t pageHash, uint64_t refererSiteHash,
                         uint64_t pathHash, size_t shards);
  std::vector<const RequestCounts*> Tables() const;
  std::vector<RequestCounts*> Tables();
  void GatherEvidence(const PageSet& pages, std::map<std::string, HostEvidence>* evidence) const;
  void NameRows(const SiteChoice& site, bool keepReloads, NamedRows* named);
  uint32_t Intern(const std::string& text, LastString* last);
  void AddNamed(const std::string& requestHost, const LogRequest& request);
  void AddPending(const std::string& requestHost, const std::string& page,
                  const RefererParts& referer, int64_t requests);
  void MarkMatchedHosts(const RefererParts& referer);
  void AddToNamed(const std::string& page, const std::string& from, int64_t requests);
  SiteChoice ChooseSite(PageSet* pages, bool* gaveBackPages);
  std::string RefererNode(const Pending& request, const SiteChoice& site) const;
  std::string PageNode(const Pending& request, const SiteChoice& site) const;
  static std::string PageHost(const std::string& host, const SiteChoice& site);

  NameRules rules_;
  StatusFilter statuses_;
  VisitFilter visits_;
  RequestTally tally_;
  bool keepRows_ = false;
  std::vector<bool> hostMatched_; // for each of rules_.siteHosts
  WeightedGraph named_;           // with --host, built as the requests come
  // Without --host: request -> count. Mutable for the rows on their way into it (below),
  // which any look at it adds first.
  mutable FlatCounts<Pending, PendingTraits> pending_;
  // The last rows added, each one's slot in pending_ fetched into the cache as it came and
  // the row counted there QueuedRows rows later, in the order they came: a table far larger
  // than the cache would otherwise keep each line waiting for memory in turn.
  static constexpr size_t QueuedRows = 16;
  mutable std::array<std::pair<Pending, int64_t>, QueuedRows> queued_;
  mutable size_t queuedCount_ = 0, queuedFirst_ = 0;
  std::vector<std::string> strings_;
  std::vector<uint64_t> stringHashes_; // of strings_, once PrepareShards made them
  std::vector<uint64_t> siteHashes_;   // of each of strings_ as a host's site (SiteKey)
  // By shard of preparedShards_, once PrepareShards sorted them out: the rows of pending_.
  std::vector<std::vector<const std::pair<Pending, int64_t>*>> rowsOfShard_;
  size_t preparedShards_ = 0;
  std::vector<std::unique_ptr<RequestCounts>> shards_; // the rows, when KeepShards took them
  StringIds stringIds_;                                // of strings_
  Numbering numbering_;                                // of strings_
  // By shard of preparedShards_, what MergeShard found of strings_ there; kept with them.
  mutable std::vector<StringsInShard> inShards_;
  // Rows written out of memory (see SpillPast): in pending_, a row whose path is spilledPath_
  // holds the requests of every such row of its request host, page, scheme and referer host.
  int64_t spillPast_ = 0, nextSpillAt_ = 0;
  int64_t keptBytes_ = 0;             // of strings_, as StringBytes estimates them
  uint32_t spilledPath_ = UINT32_MAX; // a place in strings_ that no text is interned at
  std::unique_ptr<RowSpill> spill_;
  std::function<void(RequestCounts*)> whenFull_;
  std::string error_;
  LastString lastRequestHost_, lastScheme_, lastRefererHost_;
  // The names of the request being added, kept so that a request costs no allocation.
  std::string requestHost_, page_;
  RefererParts referer_;
};

} // namespace referers
