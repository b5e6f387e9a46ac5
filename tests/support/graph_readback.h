// A graph file read back by the viewer's own line rules and counts, as plain names.
#pragma once

#include <string>
#include <utility>
#include <vector>

struct ReadBackGraph {
  std::vector<std::string> names;
  std::vector<std::pair<std::string, std::string>> edges; // source, destination
  bool restIsEmpty = true; // nothing but empty lines after the last edge
  bool complete = true;    // every name and edge that the counts announce is in the file
};

// Reads `path` as the viewer's loader reads the graph file: its counts, each name a line of at
// most 255 bytes, and each edge two lines.
ReadBackGraph ReadGraphBack(const std::string& path);
