// From requests to the graph: the status filter, the site's hosts, and the names of pages
// and referers.
#pragma once

#include "log_formats.h"
#include "page_names.h"
#include "referer_graph.h"
#include "site_choice.h"
#include "status_filter.h"

#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

struct BuildTally {
  int64_t droppedByStatus = 0;
  int64_t droppedOtherHost = 0; // sent to a host that --host does not name
  int64_t counted = 0;
  std::vector<std::string> unmatchedHosts; // named with --host, and no referer was from it
};

class GraphBuilder {
public:
  // `rules.siteHosts` holds the hosts named with --host (HostKey'd), or none.
  GraphBuilder(const NameRules& rules, const StatusFilter& statuses);

  void Add(const LogRequest& request);

  // Once every request is in: the site's hosts, and the graph with names made by them.
  SiteChoice Finish(RefererGraph* graph);

  const BuildTally& Tally() const { return tally_; }

private:
  // A request kept until the site is known, by the parts of it that name nodes.
  struct Pending {
    std::string requestHost; // as HostKey gives it; empty when the format records none
    std::string page;
    RefererParts referer;
    bool operator==(const Pending& other) const;
  };
  struct PendingHash {
    size_t operator()(const Pending& pending) const;
  };

  void AddNamed(const std::string& requestHost, const LogRequest& request);
  SiteChoice ChooseSite() const;
  std::string RefererNode(const Pending& request, const SiteChoice& site) const;

  NameRules rules_;
  StatusFilter statuses_;
  BuildTally tally_;
  std::vector<bool> hostMatched_; // for each of rules_.siteHosts
  RefererGraph named_;            // with --host, built as the requests come
  std::unordered_map<Pending, int64_t, PendingHash> pending_; // without: request -> count
};
