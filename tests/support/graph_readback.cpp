/*
 * Parses a graph file in one pass: a count and its names, a count and its edges, then whatever is
 * left. A file that runs out early is recorded in `complete`, not treated as an error.
 */
#include "graph_readback.h"

#include "graph/graph_file.h"

#include <algorithm>
#include <memory>

ReadBackGraph ReadGraphBack(const std::string& path) {
  ReadBackGraph graph;
  auto reader = std::make_unique<GraphReader>(); // 64 KB: not on the stack
  char line[LineBufferSize];
  OpenGraphReader(reader.get(), path.c_str());
  ReadLine(reader.get(), line);
  int32_t nodes = ParseCount(line);
  for (int32_t i = 0; i < nodes && !reader->exhausted; ++i) {
    ReadLine(reader.get(), line);
    graph.names.emplace_back(line);
  }
  // A negative count is taken as 0; the reader must not be exhausted yet, because the edge count
  // follows.
  graph.complete =
      graph.names.size() == static_cast<size_t>(std::max(nodes, 0)) && !reader->exhausted;
  ReadLine(reader.get(), line);
  int32_t edges = ParseCount(line);
  for (int32_t i = 0; i < edges && !reader->exhausted; ++i) {
    ReadLine(reader.get(), line);
    // The buffer is reused for the destination, so the source is copied first.
    std::string source = line;
    ReadLine(reader.get(), line);
    graph.edges.emplace_back(source, line);
  }
  graph.complete = graph.complete && graph.edges.size() == static_cast<size_t>(std::max(edges, 0));
  while (!reader->exhausted) {
    ReadLine(reader.get(), line);
    graph.restIsEmpty = graph.restIsEmpty && line[0] == '\0';
  }
  CloseGraphReader(reader.get());
  return graph;
}
