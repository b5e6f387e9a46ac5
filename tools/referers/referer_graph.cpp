/*
 * Gathers requests into a graph of nodes with dense integer ids and writes its heaviest part as
 * text. Node gives out ids in first-seen order, and names_, requests_, referrals_ and isPage_ are
 * indexed by them, so these must grow together. Add counts and records edges by id; Write then
 * translates ids into ranks from NodeOrder, which are also the positions in the written name list.
 */
#include "referer_graph.h"

#include "page_names.h"

#include <algorithm>
#include <unordered_set>

int RefererGraph::Node(const std::string& name) {
  auto found = ids_.find(name);
  if (found != ids_.end())
    return found->second;
  // Taken before the push_back calls, when the size is still the index the new node will get.
  int id = static_cast<int>(names_.size());
  ids_.emplace(name, id);
  names_.push_back(name);
  requests_.push_back(0);
  referrals_.push_back(0);
  isPage_.push_back(false);
  return id;
}

void RefererGraph::Add(const std::string& page, const std::string& referer) {
  int destination = Node(page);
  ++requests_[destination];
  isPage_[destination] = true;
  // The request has been counted by now; without a referer there is just no edge to add.
  if (referer.empty())
    return;
  int source = Node(referer);
  ++referrals_[source];
  // Packs both ids into one key: source 2 and destination 5 give 0x200000005. Going through
  // uint32_t keeps a sign extension out of the source half.
  uint64_t edge = uint64_t(uint32_t(source)) << 32 | uint32_t(destination);
  // insert reports false for a pair seen before, so edgeOrder_ holds each edge once while the
  // counts above still rise.
  if (edges_.insert(edge).second)
    edgeOrder_.push_back(edge);
}

std::vector<int> RefererGraph::NodeOrder() const {
  // A node that is both requested and a referer weighs by its requests alone.
  std::vector<int64_t> weight(names_.size());
  for (size_t i = 0; i < names_.size(); ++i)
    weight[i] = isPage_[i] ? requests_[i] : referrals_[i];
  std::vector<int> order(names_.size());
  for (size_t i = 0; i < order.size(); ++i)
    order[i] = static_cast<int>(i);
  std::sort(order.begin(), order.end(), [&](int a, int b) {
    if (weight[a] != weight[b])
      return weight[a] > weight[b];
    // Names are unique among nodes, so two different nodes never compare equal and the order is
    // fully determined.
    return names_[a] < names_[b];
  });
  return order;
}

bool RefererGraph::Write(std::FILE* out, int64_t top, int64_t* nodesWritten,
                         int64_t* edgesWritten) const {
  std::vector<int> order = NodeOrder();
  if (top > 0 && static_cast<size_t>(top) < order.size())
    order.resize(static_cast<size_t>(top));

  // Names as the viewer will read them. Two different names could in principle come out the
  // same (a shortened name against one that happens to look like it): the later one then gets
  // a number, so that every node keeps a name of its own.
  std::vector<int> rank(names_.size(), -1);
  std::vector<std::string> written;
  std::unordered_set<std::string> taken;
  for (size_t r = 0; r < order.size(); ++r) {
    // Nodes cut off by `top` keep the rank -1, which drops their edges below.
    rank[order[r]] = static_cast<int>(r);
    std::string name = GraphFileName(names_[order[r]]);
    // If "a" is taken, "a (2)" is tried, then "a (3)". The suffix goes on before GraphFileName, so
    // even a long name stays within the limit and its hash changes.
    for (int n = 2; !taken.insert(name).second; ++n)
      name = GraphFileName(names_[order[r]] + " (" + std::to_string(n) + ")");
    written.push_back(name);
  }

  // Edges among the kept nodes, ordered by their source's place, then their destination's.
  std::vector<std::pair<int, int>> edges;
  for (uint64_t edge : edgeOrder_) {
    // The high half of the key is the source id, the low half the destination id.
    int source = rank[edge >> 32];
    int destination = rank[edge & 0xFFFFFFFFu];
    if (source >= 0 && destination >= 0)
      edges.emplace_back(source, destination);
  }
  std::sort(edges.begin(), edges.end());

  std::fprintf(out, "%zu\n", written.size());
  for (const std::string& name : written) {
    std::fwrite(name.data(), 1, name.size(), out);
    std::fputc('\n', out);
  }
  std::fprintf(out, "%zu\n", edges.size());
  for (const auto& [source, destination] : edges) {
    const std::string& from = written[source];
    const std::string& to = written[destination];
    std::fwrite(from.data(), 1, from.size(), out);
    std::fputc('\n', out);
    std::fwrite(to.data(), 1, to.size(), out);
    std::fputc('\n', out);
  }
  *nodesWritten = static_cast<int64_t>(written.size());
  *edgesWritten = static_cast<int64_t>(edges.size());
  // The stream's error flag is sticky, so one check covers the writes above. Bytes still buffered
  // can fail later, so the caller must also check its flush or close.
  return std::ferror(out) == 0;
}
