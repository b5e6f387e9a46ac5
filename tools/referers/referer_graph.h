// The graph of pages and referers, gathered from log entries and written as a graph file.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

class RefererGraph {
public:
  // Counts one request of `page`, referred by `referer` (empty: no referer, or none that
  // names a node). Each distinct referer -> page pair becomes one edge.
  void Add(const std::string& page, const std::string& referer);

  // The nodes in the order they are written: the most requested first. A page's weight is
  // the number of its requests; another site, which is never requested, weighs the number of
  // requests it referred. Ties go by name, byte for byte, so the order is stable.
  std::vector<int> NodeOrder() const;

  // Writes the graph file: the node count, the names, the edge count, and each edge's source
  // and destination. With `top` above 0, only the `top` heaviest nodes and the edges among
  // them. Names pass through GraphFileName. Returns false when writing failed.
  bool Write(std::FILE* out, int64_t top, int64_t* nodesWritten, int64_t* edgesWritten) const;

  size_t NodeCount() const { return names_.size(); }
  size_t EdgeCount() const { return edges_.size(); }

private:
  int Node(const std::string& name);

  std::vector<std::string> names_;
  std::vector<int64_t> requests_;  // times requested as a page
  std::vector<int64_t> referrals_; // requests referred, for another site
  std::vector<bool> isPage_;
  std::unordered_map<std::string, int> ids_;
  std::unordered_set<uint64_t> edges_; // source << 32 | destination
  std::vector<uint64_t> edgeOrder_;    // first-seen order, for writing
};
