// What graphview-snapshot says about a graph file before it draws it: a file that does not
// look like a graph (a page or a log saved under the graph's name), and how many nodes the
// layout puts on a point that another node has too.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// The shape of a graph file, read by the viewer's own line rules.
struct GraphFileLook {
  bool empty = true;             // no byte at all, as graphview leaves a file it makes
  bool firstLineIsCount = false; // blanks, an optional sign, digits, then blanks alone
  std::string firstLine;         // as read, at most 255 bytes
  int32_t nodes = 0;             // the node count as the viewer reads it
  int64_t linesAfterFirst = 0;   // counted up to `nodes` and no further
};

// Reads the start of the graph file at `path` (no further than its node count needs) without
// creating it. A file that cannot be read looks empty.
GraphFileLook LookAtGraphFile(const std::string& path);

// The warnings for a graph file that looks as `look` says, shown as `shownPath`, laid out at
// `second`: that it does not look like a graph, and how many nodes share a grid point with
// another. Each is one line, without the program's name.
std::vector<std::string> GraphFileWarnings(const GraphFileLook& look, const std::string& shownPath,
                                           uint32_t second);
