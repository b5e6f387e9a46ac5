#include "graph_readback.h"

#include "graph/graph_file.h"

#include <memory>

ReadBackGraph ReadGraphBack(const std::string& path) {
  ReadBackGraph graph;
  auto reader = std::make_unique<GraphReader>(); // 64 KB: not on the stack
  char line[LineBufferSize];
  OpenGraphReader(reader.get(), path.c_str());
  ReadLine(reader.get(), line);
  for (int32_t i = 0, nodes = ParseCount(line); i < nodes && !reader->exhausted; ++i) {
    ReadLine(reader.get(), line);
    graph.names.emplace_back(line);
  }
  ReadLine(reader.get(), line);
  for (int32_t i = 0, edges = ParseCount(line); i < edges && !reader->exhausted; ++i) {
    ReadLine(reader.get(), line);
    std::string source = line;
    ReadLine(reader.get(), line);
    graph.edges.emplace_back(source, line);
  }
  while (!reader->exhausted) {
    ReadLine(reader.get(), line);
    graph.restIsEmpty = graph.restIsEmpty && line[0] == '\0';
  }
  CloseGraphReader(reader.get());
  return graph;
}
