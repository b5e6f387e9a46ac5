#include "referers/weighted_graph.h"

#include "referers/page_names.h"

#include <algorithm>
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

bool WriteLine(std::FILE* out, const std::string& text) {
  return std::fwrite(text.data(), 1, text.size(), out) == text.size() &&
         std::fputc('\n', out) != EOF;
}

} // namespace

int WeightedGraph::Node(const std::string& name) {
  auto found = ids_.find(name);
  if (found != ids_.end())
    return found->second;
  int id = static_cast<int>(names_.size());
  ids_.emplace(name, id);
  names_.push_back(name);
  requests_.push_back(0);
  referrals_.push_back(0);
  isPage_.push_back(false);
  return id;
}

void WeightedGraph::Add(const std::string& page, const std::string& referer, int64_t requests) {
  int destination = Node(page);
  requests_[destination] += requests;
  isPage_[destination] = true;
  if (referer.empty())
    return;
  int source = Node(referer);
  referrals_[source] += requests;
  uint64_t key = uint64_t(uint32_t(source)) << 32 | uint32_t(destination);
  edges_[key] += requests;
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
  for (const auto& [key, requests] : other.edges_) {
    uint64_t source = uint32_t(ids[key >> 32]), destination = uint32_t(ids[key & 0xFFFFFFFFu]);
    edges_[source << 32 | destination] += requests;
  }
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

// The edges among the kept nodes (rank >= 0), as pairs of ranks: with `most` above 0 only the
// `most` heaviest (ties by place of source, then destination), ordered by source, then
// destination.
std::vector<std::pair<int, int>> WeightedGraph::KeptEdges(const std::vector<int>& rank,
                                                          int64_t most) const {
  std::vector<std::pair<int64_t, std::pair<int, int>>> kept;
  for (const auto& [key, requests] : edges_) {
    int source = rank[key >> 32], destination = rank[key & 0xFFFFFFFFu];
    if (source >= 0 && destination >= 0)
      kept.push_back({-requests, {source, destination}});
  }
  if (most > 0 && static_cast<size_t>(most) < kept.size()) {
    std::sort(kept.begin(), kept.end());
    kept.resize(static_cast<size_t>(most));
  }
  std::vector<std::pair<int, int>> edges;
  for (const auto& edge : kept)
    edges.push_back(edge.second);
  std::sort(edges.begin(), edges.end());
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
  layout.edges = KeptEdges(rank, limits.edges);
  layout.counts.nodes = static_cast<int64_t>(layout.names.size());
  layout.counts.edges = static_cast<int64_t>(layout.edges.size());
  return layout;
}

bool WeightedGraph::Write(std::FILE* out, const GraphLimits& limits, WrittenGraph* written) const {
  GraphFileLayout layout = Layout(limits);
  const std::vector<std::string>& names = layout.names;
  bool ok = std::fprintf(out, "%zu\n", names.size()) > 0;
  for (size_t i = 0; ok && i < names.size(); ++i)
    ok = WriteLine(out, names[i]);
  ok = ok && std::fprintf(out, "%zu\n", layout.edges.size()) > 0;
  for (size_t i = 0; ok && i < layout.edges.size(); ++i)
    ok = WriteLine(out, names[layout.edges[i].first]) &&
         WriteLine(out, names[layout.edges[i].second]);
  *written = layout.counts;
  return ok && std::ferror(out) == 0;
}

} // namespace referers
