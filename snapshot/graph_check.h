// What graphview-snapshot says about a graph file before it draws it: a file that does not
// look like a graph (a page or a log saved under the graph's name), and how many nodes the
// layout puts on a point that another node has too.
#pragma once

#include "graph/scene_loader.h"

#include <cstdint>
#include <string>
#include <vector>

namespace snapshot {

// Reads the graph file at `path` into `look` by the viewer's own line rules, as far as its
// edge count (the node lines counted, not kept), without creating it, for a run that loads no
// scene of its own. A file that is missing or cannot be read looks empty. Returns false, with
// `look` empty, for a file there that is not a regular file: a FIFO's bytes, read here, would
// be lost to the viewer.
bool LookAtGraphFile(const std::string& path, GraphFileShape* look);

// The warnings for a graph file of the shape `look` (from the run's one load, or from
// LookAtGraphFile), shown as `shownPath`, laid out at `second`: that it does not look like a
// graph, and how many nodes share a grid point with another. Each is one line, without the
// program's name.
std::vector<std::string> GraphFileWarnings(const GraphFileShape& look, const std::string& shownPath,
                                           uint32_t second);

} // namespace snapshot
