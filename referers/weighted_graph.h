// The graph of pages and referers, gathered from log entries and written as a graph file.
#pragma once

#include "referers/flat_counts.h"
#include "referers/string_ids.h"

#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace referers {

// How much of the graph is written: with a figure above 0, only the `nodes` heaviest nodes,
// and of the edges among them only the `edges` heaviest (by requests).
struct GraphLimits {
  int64_t nodes = 0;
  int64_t edges = 0;
};

// What was written.
struct WrittenGraph {
  int64_t nodes = 0;
  int64_t pages = 0;      // nodes that are pages of the site
  int64_t otherSites = 0; // nodes that are other sites referring to it
  int64_t edges = 0;
};

// An allocator whose new values are left as they come rather than zeroed, for arrays of
// millions of values that threads then fill at once: zeroing them first, on one thread, is
// also what first touches each new page, one fault after another.
template <typename T> struct UnzeroedAllocator : std::allocator<T> {
  template <typename U> struct rebind { using other = UnzeroedAllocator<U>; };
  UnzeroedAllocator() = default;
  template <typename U> UnzeroedAllocator(const UnzeroedAllocator<U>&) {}
  template <typename U> void construct(U* place) { ::new (static_cast<void*>(place)) U; }
  template <typename U, typename... Values> void construct(U* place, Values&&... values) {
    ::new (static_cast<void*>(place)) U(std::forward<Values>(values)...);
  }
};

// An edge as the places of its source and destination among the names as written.
struct PlacedEdge {
  int first;  // the source
  int second; // the destination
};
using PlacedEdges = std::vector<PlacedEdge, UnzeroedAllocator<PlacedEdge>>;

// The graph as the file will hold it: the names as written, and each edge as the places of
// its source and destination among them.
struct GraphFileLayout {
  std::vector<std::string> names;
  PlacedEdges edges;
  WrittenGraph counts;
  size_t threads = 1; // that its lines are put together on
};

// The nodes and the edges of the graph, each weighing the requests it stands for: what the
// graph file is written from.
class WeightedGraph {
public:
  // Counts `requests` requests of `page`, referred by `referer` (empty: no referer, or none
  // that names a node). Each distinct referer -> page pair becomes one edge, weighing the
  // requests along it. A referer named "scheme://host" is another site; any other is a page.
  void Add(const std::string& page, const std::string& referer, int64_t requests = 1);

  // Adds the nodes and edges of `other`, weights summed: the graph of two sets of requests
  // gathered apart is the graph of them all.
  void Merge(const WeightedGraph& other);
  // Merges every one of `graphs` at once, as Merge would one after the other, and empties
  // them: their edges handed over as lists (TakeEdgeLists), made on `threads` threads, on
  // which the graph is then laid out and written.
  void MergeAll(const std::vector<WeightedGraph*>& graphs, size_t threads);

  // The distinct edges.
  size_t Edges() const;

  // Add in two steps, for a caller that names many requests by few names: the node of
  // `name` (made when new), then `requests` requests of the node `page`, referred by the node
  // `referer` (-1: none).
  int Node(const std::string& name);
  // The node of `name`, or -1 when there is none: a look that changes nothing, which threads
  // may take at once.
  int FindNode(const std::string& name) const;
  void AddRequests(int page, int referer, int64_t requests);

  // What AddRequests adds to the nodes, for a caller that hands over the edges itself:
  // `requests` of `node` as a page (when `page`), and `referrals` it referred.
  void AddToNode(int node, int64_t requests, int64_t referrals, bool page);
  // Edges as their gatherers hand them over: (source << 32 | destination, requests), by
  // this graph's nodes.
  using EdgeList = std::vector<std::pair<uint64_t, int64_t>>;
  // Takes `lists` as more of the graph's edges. An edge may be in several lists, and several
  // times in one: its requests are summed, and it is written once, only when the graph is
  // laid out, on as many threads as there are lists. Gatherers of millions of edges, most of
  // them distinct, hand them over at the cost of a move rather than of a table of them all.
  void TakeEdgeLists(std::vector<EdgeList> lists);

  // The nodes in the order they are written: the most requested first. A page's weight is
  // the number of its requests; another site, which is never requested, weighs the number of
  // requests it referred. Ties go by name, byte for byte, so the order is stable.
  std::vector<int> NodeOrder() const;

  // Writes the graph file: the node count, the names, the edge count, and each edge's source
  // and destination, within `limits`. Names pass through SafeNodeName. Returns false when
  // writing failed.
  bool Write(std::FILE* out, const GraphLimits& limits, WrittenGraph* written) const;

  // What Write writes, before it is written; and the writing of it, for a caller that has no
  // more use for the graph once it is laid out (Write is the two in one). `underWay`, when
  // given, is called once the edges' lines are being written, with every thread that writes
  // them started: for work to be done beside the writing. Returns false when writing failed.
  GraphFileLayout Layout(const GraphLimits& limits) const;
  static bool WriteLayout(std::FILE* out, const GraphFileLayout& layout,
                          const std::function<void()>& underWay = nullptr);

private:
  std::vector<std::string> WrittenNames(const std::vector<int>& order) const;
  PlacedEdges KeptEdges(const std::vector<int>& rank, size_t kept, int64_t most) const;
  PlacedEdges RankedEdges(const std::vector<int>& rank, size_t kept,
                          std::vector<int64_t>* weights) const;
  template <typename Visit> void VisitEdgesOf(size_t piece, const Visit& visit) const;
  // The pieces VisitEdgesOf visits: the table, then each list.
  size_t EdgePieces() const { return 1 + lists_.size(); }

  struct EdgeTraits {
    static size_t Hash(uint64_t edge) { return static_cast<size_t>(MixBits(edge)); }
    static uint64_t Empty() { return UINT64_MAX; } // no node's place is 2^32 - 1
  };

  std::vector<std::string> names_;
  std::vector<int64_t> requests_;  // times requested as a page
  std::vector<int64_t> referrals_; // requests referred, for another site
  std::vector<bool> isPage_;       // requested
  StringIds ids_;                  // of names_
  // source << 32 | destination -> requests, of the edges added one by one
  FlatCounts<uint64_t, EdgeTraits> edges_;
  // More edges, by the same keys, each perhaps many times over (see TakeEdgeLists).
  std::vector<EdgeList> lists_;
  // The threads its edges are laid out and written on: one, or one a list handed over.
  size_t threads_ = 1;
};

} // namespace referers
