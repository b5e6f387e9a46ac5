#include "referers/weighted_graph.h"

#include "referers/page_names.h"
#include "referers/run_at_once.h"

#include <algorithm>
#include <fcntl.h>
#include <unordered_set>

namespace referers {

namespace {

// Another site's node is named by scheme and host alone ("https://www.example.com", or
// "//evil.example" for a referer without a scheme); a page is a path, or a host and a path,
// and has its first "/" before any "://".
bool IsOtherSite(const std::string& name) {
  if (name.compare(0, 2, "//") == 0)
    return name.find('/', 2) == std::string::npos;
  size_t scheme = name.find("://");
  return scheme != std::string::npos && scheme < name.find('/');
}

// `edges` ordered by source, then destination: by counting the edges of each source, which
// places each where its source's run begins, then sorting each run, short as a node's edges
// are. A graph of hundreds of thousands of edges spent most of its layout in a sort of all.
void SortBySource(std::vector<std::pair<int, int>>* edges, size_t nodes) {
  std::vector<size_t> start(nodes + 1, 0);
  for (const auto& edge : *edges)
    ++start[edge.first + 1];
  for (size_t node = 0; node < nodes; ++node)
    start[node + 1] += start[node];
  std::vector<int> destinations(edges->size());
  std::vector<size_t> next(start.begin(), start.end() - 1);
  for (const auto& edge : *edges)
    destinations[next[edge.first]++] = edge.second;
  for (size_t node = 0; node < nodes; ++node) {
    std::sort(destinations.begin() + static_cast<ptrdiff_t>(start[node]),
              destinations.begin() + static_cast<ptrdiff_t>(start[node + 1]));
    for (size_t at = start[node]; at < start[node + 1]; ++at)
      (*edges)[at] = {static_cast<int>(node), destinations[at]};
  }
}

// The edges of `tables` between kept nodes (rank >= 0, `kept` of them) as pairs of ranks,
// ordered by source, then destination, as SortBySource orders them, with a thread a table: each
// table's edges counted by source, placed where their source's run begins (after those of the
// tables before it), and the runs then sorted, shared out among the threads by their sizes. A
// graph of millions of edges spent most of its last step here, on one thread.
std::vector<std::pair<int, int>> RankedEdges(const std::vector<WeightedGraph::EdgeTable>& tables,
                                             const std::vector<int>& rank, size_t kept) {
  const size_t count = tables.size();
  const int jobs = static_cast<int>(count);
  std::vector<std::vector<size_t>> bySource(count);
  RunAtOnce(count, jobs, [&](size_t t) {
    bySource[t].assign(kept, 0);
    for (const auto& entry : tables[t]) {
      int source = rank[entry.first >> 32], destination = rank[entry.first & 0xFFFFFFFFu];
      if (source >= 0 && destination >= 0)
        ++bySource[t][size_t(source)];
    }
  });
  // Where each source's run starts, and within it each table's share.
  std::vector<size_t> start(kept + 1, 0);
  for (size_t source = 0; source < kept; ++source) {
    size_t at = start[source];
    for (size_t t = 0; t < count; ++t) {
      size_t edges = bySource[t][source];
      bySource[t][source] = at;
      at += edges;
    }
    start[source + 1] = at;
  }
  std::vector<int> destinations(start[kept]);
  RunAtOnce(count, jobs, [&](size_t t) {
    std::vector<size_t>& next = bySource[t];
    for (const auto& entry : tables[t]) {
      int source = rank[entry.first >> 32], destination = rank[entry.first & 0xFFFFFFFFu];
      if (source >= 0 && destination >= 0)
        destinations[next[size_t(source)]++] = destination;
    }
    std::vector<size_t>().swap(next);
  });
  // The sources in `count * 4` runs of about as many edges each, each run sorted on a thread.
  std::vector<std::pair<int, int>> edges(destinations.size());
  const size_t pieces = count * 4, perPiece = destinations.size() / pieces + 1;
  std::vector<size_t> firstSource(pieces + 1, kept); // a piece's run: to the next one's first
  for (size_t source = 0, piece = 0; source < kept; ++source)
    while (piece < pieces && start[source] >= piece * perPiece)
      firstSource[piece++] = source;
  RunAtOnce(pieces, jobs, [&](size_t piece) {
    for (size_t node = firstSource[piece]; node < firstSource[piece + 1]; ++node) {
      std::sort(destinations.begin() + static_cast<ptrdiff_t>(start[node]),
                destinations.begin() + static_cast<ptrdiff_t>(start[node + 1]));
      for (size_t at = start[node]; at < start[node + 1]; ++at)
        edges[at] = {static_cast<int>(node), destinations[at]};
    }
  });
  return edges;
}

} // namespace

int WeightedGraph::Node(const std::string& name) {
  size_t known = names_.size();
  int id = static_cast<int>(ids_.Intern(name, &names_));
  if (names_.size() == known)
    return id;
  requests_.push_back(0);
  referrals_.push_back(0);
  isPage_.push_back(false);
  return id;
}

void WeightedGraph::Add(const std::string& page, const std::string& referer, int64_t requests) {
  int destination = Node(page);
  AddRequests(destination, referer.empty() ? -1 : Node(referer), requests);
}

void WeightedGraph::AddRequests(int page, int referer, int64_t requests) {
  requests_[page] += requests;
  isPage_[page] = true;
  if (referer < 0)
    return;
  referrals_[referer] += requests;
  uint64_t key = uint64_t(uint32_t(referer)) << 32 | uint32_t(page);
  edges_[EdgeTableOf(key, edges_.size())][key] += requests;
}

void WeightedGraph::AddToNode(int node, int64_t requests, int64_t referrals, bool page) {
  requests_[node] += requests;
  referrals_[node] += referrals;
  if (page)
    isPage_[node] = true;
}

void WeightedGraph::TakeEdges(std::vector<EdgeTable> tables) {
  edges_ = std::move(tables);
  if (edges_.empty())
    edges_.resize(1);
}

size_t WeightedGraph::Edges() const {
  size_t edges = 0;
  for (const EdgeTable& table : edges_)
    edges += table.size();
  return edges;
}

void WeightedGraph::Merge(const WeightedGraph& other) {
  std::vector<int> ids(other.names_.size());
  for (size_t i = 0; i < other.names_.size(); ++i) {
    int node = ids[i] = Node(other.names_[i]);
    requests_[node] += other.requests_[i];
    referrals_[node] += other.referrals_[i];
    if (other.isPage_[i])
      isPage_[node] = true;
  }
  for (const EdgeTable& table : other.edges_)
    for (const auto& [key, requests] : table) {
      uint64_t source = uint32_t(ids[key >> 32]), destination = uint32_t(ids[key & 0xFFFFFFFFu]);
      uint64_t edge = source << 32 | destination;
      edges_[EdgeTableOf(edge, edges_.size())][edge] += requests;
    }
}

void WeightedGraph::MergeAll(const std::vector<WeightedGraph*>& graphs, size_t tables) {
  // The nodes first, by name, on this thread: a graph has far fewer nodes than edges.
  const size_t count = graphs.size();
  std::vector<std::vector<uint32_t>> ids(count);
  for (size_t g = 0; g < count; ++g) {
    const WeightedGraph& other = *graphs[g];
    for (size_t i = 0; i < other.names_.size(); ++i) {
      int node = Node(other.names_[i]);
      ids[g].push_back(uint32_t(node));
      AddToNode(node, other.requests_[i], other.referrals_[i], other.isPage_[i]);
    }
  }
  // Then each graph's edges, this one's among them, handed to the edge table of each edge's
  // key on a thread a graph (which gives back its tables' memory as it goes), and each edge
  // table filled on a thread of its own.
  std::vector<std::vector<HandedEdges>> handed(count + 1, std::vector<HandedEdges>(tables));
  for (EdgeTable& table : edges_) {
    for (const auto& [key, requests] : table)
      handed[count][EdgeTableOf(key, tables)].push_back({key, requests});
    table.clear();
  }
  const int jobs = static_cast<int>(tables);
  RunAtOnce(count, jobs, [&](size_t g) {
    for (EdgeTable& table : graphs[g]->edges_) {
      for (const auto& [key, requests] : table) {
        uint64_t edge = uint64_t(ids[g][key >> 32]) << 32 | ids[g][key & 0xFFFFFFFFu];
        handed[g][EdgeTableOf(edge, tables)].push_back({edge, requests});
      }
      table.clear();
    }
    *graphs[g] = WeightedGraph();
  });
  edges_ = FillEdgeTables(&handed, tables);
}

std::vector<WeightedGraph::EdgeTable>
WeightedGraph::FillEdgeTables(std::vector<std::vector<HandedEdges>>* handed, size_t tables) {
  std::vector<EdgeTable> filled(tables);
  RunAtOnce(tables, static_cast<int>(tables), [&](size_t e) {
    size_t edges = 0;
    for (const std::vector<HandedEdges>& from : *handed)
      edges += from[e].size();
    filled[e].reserve(edges);
    for (std::vector<HandedEdges>& from : *handed) {
      for (const auto& [edge, requests] : from[e])
        filled[e][edge] += requests;
      HandedEdges().swap(from[e]);
    }
  });
  return filled;
}

std::vector<int> WeightedGraph::NodeOrder() const {
  std::vector<int64_t> weight(names_.size());
  for (size_t i = 0; i < names_.size(); ++i)
    weight[i] = isPage_[i] ? requests_[i] : referrals_[i];
  std::vector<int> order(names_.size());
  for (size_t i = 0; i < order.size(); ++i)
    order[i] = static_cast<int>(i);
  std::sort(order.begin(), order.end(), [&](int a, int b) {
    if (weight[a] != weight[b])
      return weight[a] > weight[b];
    return names_[a] < names_[b];
  });
  return order;
}

// Names as the viewer will read them. Two different names could in principle come out the
// same (a shortened name against one that happens to look like it): the later one then gets
// a number, so that every node keeps a name of its own.
std::vector<std::string> WeightedGraph::WrittenNames(const std::vector<int>& order) const {
  std::vector<std::string> written;
  std::unordered_set<std::string> taken;
  for (int node : order) {
    std::string name = SafeNodeName(names_[node]);
    for (int n = 2; !taken.insert(name).second; ++n)
      name = SafeNodeName(names_[node] + " (" + std::to_string(n) + ")");
    written.push_back(name);
  }
  return written;
}

// The edges among the kept nodes (rank >= 0, `kept` of them), as pairs of ranks: with `most`
// above 0 only the `most` heaviest (ties by place of source, then destination), ordered by
// source, then destination. The weights are copied only when some edges are to be cut: they
// would be the largest thing the write holds.
std::vector<std::pair<int, int>> WeightedGraph::KeptEdges(const std::vector<int>& rank, size_t kept,
                                                          int64_t most) const {
  std::vector<std::pair<int, int>> edges;
  if (most <= 0 || static_cast<size_t>(most) >= Edges())
    return RankedEdges(edges_, rank, kept);
  std::vector<std::pair<int64_t, std::pair<int, int>>> weighted;
  for (const EdgeTable& table : edges_)
    for (const auto& [key, requests] : table) {
      int source = rank[key >> 32], destination = rank[key & 0xFFFFFFFFu];
      if (source >= 0 && destination >= 0)
        weighted.push_back({-requests, {source, destination}});
    }
  if (static_cast<size_t>(most) < weighted.size()) {
    std::nth_element(weighted.begin(), weighted.begin() + most, weighted.end());
    weighted.resize(static_cast<size_t>(most));
  }
  edges.reserve(weighted.size());
  for (const auto& edge : weighted)
    edges.push_back(edge.second);
  std::vector<std::pair<int64_t, std::pair<int, int>>>().swap(weighted);
  SortBySource(&edges, kept);
  return edges;
}

GraphFileLayout WeightedGraph::Layout(const GraphLimits& limits) const {
  std::vector<int> order = NodeOrder();
  if (limits.nodes > 0 && static_cast<size_t>(limits.nodes) < order.size())
    order.resize(static_cast<size_t>(limits.nodes));
  GraphFileLayout layout;
  std::vector<int> rank(names_.size(), -1);
  for (size_t r = 0; r < order.size(); ++r) {
    rank[order[r]] = static_cast<int>(r);
    ++(IsOtherSite(names_[order[r]]) ? layout.counts.otherSites : layout.counts.pages);
  }
  layout.names = WrittenNames(order);
  layout.edges = KeptEdges(rank, order.size(), limits.edges);
  layout.counts.nodes = static_cast<int64_t>(layout.names.size());
  layout.counts.edges = static_cast<int64_t>(layout.edges.size());
  return layout;
}

bool WeightedGraph::Write(std::FILE* out, const GraphLimits& limits, WrittenGraph* written) const {
  GraphFileLayout layout = Layout(limits);
  const std::vector<std::string>& names = layout.names;
  // The lines are gathered into chunks and each chunk written in one call: a graph of
  // hundreds of thousands of edges is a million short lines, and a call per line took most
  // of the write's time.
  constexpr size_t ChunkBytes = 1u << 20;
  std::string chunk;
  chunk.reserve(ChunkBytes + 4096);
  bool ok = true;
  auto flush = [&] {
    ok = ok && std::fwrite(chunk.data(), 1, chunk.size(), out) == chunk.size();
    chunk.clear();
  };
  auto line = [&](const std::string& text) {
    chunk += text;
    chunk += '\n';
    if (chunk.size() >= ChunkBytes)
      flush();
  };
  line(std::to_string(names.size()));
  for (const std::string& name : names)
    line(name);
  line(std::to_string(layout.edges.size()));
  flush();
  // The edges' lines put together on a thread an edge table, a run of edges each, and written
  // in their order, a round of runs at a time: a graph of millions of edges is a hundred
  // megabytes of lines.
  const size_t jobs = edges_.size(), perRun = 1u << 15;
  const size_t runs = (layout.edges.size() + perRun - 1) / perRun;
  std::vector<std::string> texts(std::min(jobs, runs));
  for (size_t first = 0; first < runs && ok; first += jobs) {
    const size_t round = std::min(jobs, runs - first);
    RunAtOnce(round, static_cast<int>(jobs), [&](size_t i) {
      std::string& text = texts[i];
      text.clear();
      size_t from = (first + i) * perRun, to = std::min(from + perRun, layout.edges.size());
      for (size_t at = from; at < to; ++at) {
        text += names[layout.edges[at].first];
        text += '\n';
        text += names[layout.edges[at].second];
        text += '\n';
      }
    });
    for (size_t i = 0; i < round; ++i)
      ok = ok && std::fwrite(texts[i].data(), 1, texts[i].size(), out) == texts[i].size();
    // The file is synced before it replaces the one there: its pages are sent to the disk as
    // the rounds are written, rather than all of them at the end while nothing else is done.
    // Only a hint, which a pipe or a terminal refuses.
    if (ok && std::fflush(out) == 0)
      sync_file_range(fileno(out), 0, 0, SYNC_FILE_RANGE_WRITE);
  }
  *written = layout.counts;
  return ok && std::ferror(out) == 0;
}

} // namespace referers
