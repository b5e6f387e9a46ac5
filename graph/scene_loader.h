// The scene loader: reads the graph file and builds the whole scene from it.
#pragma once

#include "graph/node_table.h"

#include <cstdint>
#include <string>

class vtkRenderer;
struct ReportStream;

// Reads the graph file from the current working directory in one pass and adds every node's
// sphere and label and every edge's line to `renderer`, writing the node, source and
// destination lines of the report as it goes. Reports nothing to its caller: a missing file
// is created empty, and a file that cannot be read, ends early or does not match its counts
// gives a smaller scene, with lines taken by their position alone. An edge that names no
// node is read and skipped: it adds no prop and writes no line. When the node table for the
// file's count cannot be allocated, the load ends there and the scene stays empty.
void LoadScene(vtkRenderer* renderer);

// What the load does with each node and each edge once it has read them, so that one reading
// of the file drives every use of it: LoadScene's props, the snapshot's export and page,
// which also keep what each node and edge made, and the benchmark's measure of the loader's
// own work without the toolkit. `context` is handed to both steps as it is.
struct GraphSteps {
  // A node that has been named, placed and reported.
  void (*node)(void* context, const NodeRecord& node);
  // An edge whose two names both name a node; it writes the edge's report lines itself, to
  // `report`.
  void (*edge)(void* context, ReportStream* report, const NodeRecord& source,
               const NodeRecord& destination);
  void* context;
};

// What the walk saw of the file's shape, for a caller that tells the user when a file does not
// look like a graph (a page or a log saved under its name). The viewer itself says nothing.
struct GraphFileShape {
  bool empty = true;         // no byte at all, as the viewer leaves a file it makes
  std::string firstLine;     // the count line as read, at most 255 bytes
  int32_t nodes = 0;         // the node count as the walk reads it
  bool nodesTaken = false;   // a node table of that count was made, and its names read
  int32_t linesForNodes = 0; // of the node lines, those the file holds before its end
  int32_t edges = 0;         // the edge count as the walk reads it, once the names are read
};

// LoadScene's reading of a graph file, with `steps` in place of the toolkit props: reads
// `path` (created empty when missing, as LoadScene's file is) and writes the node lines to
// `report`, which the edge step is handed for its own lines. The line rules, the order of the
// steps, the node lines and the stop past the end of the input are exactly LoadScene's, which
// is this walk on GraphFileName in the current folder, reporting to standard output. When
// `shape` is not null it is filled in as the walk goes, from the same reading.
void WalkGraphFile(const char* path, ReportStream* report, const GraphSteps& steps,
                   GraphFileShape* shape = nullptr);
