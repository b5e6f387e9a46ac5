// What graphview-snapshot says about a graph file before it draws it: a file that does not
// look like a graph (a page or a log saved under the graph's name), and how many nodes the
// layout puts on a point that another node has too.
#pragma once

#include "graph/scene_loader.h"

#include <cstdint>
#include <string>
#include <vector>

namespace snapshot {

// Reads the start of the graph file at `path` by the viewer's own line rules (no further than
// its node count needs) without creating it, for a run that loads no scene of its own. A file
// that cannot be read, and one that is not a regular file (a FIFO's bytes, read here, would be
// lost to the viewer), looks empty.
GraphFileShape LookAtGraphFile(const std::string& path);

// The warnings for a graph file of the shape `look` (from the run's one load, or from
// LookAtGraphFile), shown as `shownPath`, laid out at `second`: that it does not look like a
// graph, and how many nodes share a grid point with another. Each is one line, without the
// program's name.
std::vector<std::string> GraphFileWarnings(const GraphFileShape& look, const std::string& shownPath,
                                           uint32_t second);

} // namespace snapshot
