// From requests to the graph: the status filter, the site's hosts, and the names of pages
// and referers. The requests are counted here, each distinct one once, until the site is
// known; the weighted graph they make holds the edges.
#pragma once

#include "referers/log_formats.h"
#include "referers/page_names.h"
#include "referers/site_choice.h"
#include "referers/status_filter.h"
#include "referers/weighted_graph.h"

#include <cstdint>
#include <functional>
#include <string>
#include <unordered_map>
#include <vector>

namespace referers {

struct RequestTally {
  int64_t droppedByStatus = 0;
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
  // `rules.siteHosts` holds the hosts named with --host (HostKey'd), or none.
  RequestCounts(const NameRules& rules, const StatusFilter& statuses);

  void Add(const LogRequest& request);

  // Counts `requests` more of a request already past the status filter and the host rules,
  // as another run counted it: kept as a row, or with --host named at once, as Add does.
  void AddRow(const CountsRow& row, int64_t requests);
  // Adds requests another run dropped, so that the summary says them.
  void AddDropped(const RequestTally& dropped);

  // Keeps the requests as rows even with --host, rather than naming them as they come, for
  // a run that writes its rows rather than the graph.
  void KeepRows() { keepRows_ = true; }
  // Hands each distinct row and its requests to `visit`, in no set order.
  void ForEachRow(const std::function<void(const CountsRow&, int64_t)>& visit) const;

  // Once every request is in: the site's hosts, and the graph with names made by them.
  SiteChoice Finish(WeightedGraph* graph);

  const RequestTally& Tally() const { return tally_; }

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
  struct PendingHash {
    size_t operator()(const Pending& pending) const;
  };

  uint32_t Intern(const std::string& text);
  void AddNamed(const std::string& requestHost, const LogRequest& request);
  void AddPending(const std::string& requestHost, const std::string& page,
                  const RefererParts& referer, int64_t requests);
  void MarkMatchedHosts(const RefererParts& referer);
  SiteChoice ChooseSite() const;
  std::string RefererNode(const Pending& request, const SiteChoice& site) const;
  std::string PageNode(const Pending& request, const SiteChoice& site) const;
  static std::string PageHost(const std::string& host, const SiteChoice& site);

  NameRules rules_;
  StatusFilter statuses_;
  RequestTally tally_;
  bool keepRows_ = false;
  std::vector<bool> hostMatched_; // for each of rules_.siteHosts
  WeightedGraph named_;           // with --host, built as the requests come
  std::unordered_map<Pending, int64_t, PendingHash> pending_; // without: request -> count
  std::vector<std::string> strings_;
  std::unordered_map<std::string, uint32_t> stringIds_;
};

} // namespace referers
