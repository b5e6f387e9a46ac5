#include "graph/scene_loader.h"

#include "graph/graph_file.h"
#include "layout/placement.h"
#include "report/report_lines.h"
#include "report/report_stream.h"
#include "scene/edge_line.h"
#include "scene/node_glyph.h"

#include <cstring>

void WalkGraphFile(const char* path, ReportStream* report, const GraphSteps& steps,
                   GraphFileShape* shape) {
  GraphReader reader;
  char line[LineBufferSize];
  // Looking at the next byte takes nothing: the lines read are the same with a shape or not.
  auto hasLine = [&reader]() { return PeekTextByte(&reader) >= 0; };

  OpenGraphReader(&reader, path);

  if (shape != nullptr)
    shape->empty = !hasLine();
  ReadLine(&reader, line);
  int32_t nodeCount = ParseCount(line);
  if (shape != nullptr) {
    shape->firstLine = line;
    shape->nodes = nodeCount;
  }

  NodeTable table;
  if (!CreateNodeTable(&table, nodeCount)) {
    CloseGraphReader(&reader);
    return;
  }
  if (shape != nullptr)
    shape->nodesTaken = true;

  // Nodes: every record is named, placed, reported and drawn, even after the file has
  // ended, so a count larger than the file still gives that many nodes.
  for (int32_t i = 0; i < table.count; ++i) {
    NodeRecord& node = table.records[i];
    if (shape != nullptr && hasLine())
      ++shape->linesForNodes;
    ReadLine(&reader, line);
    std::memcpy(node.name, line, std::strlen(line) + 1);
    PlaceNode(node);
    WriteNodeLine(report, "", node);
    steps.node(steps.context, node);
  }

  // Edges: both names are read and resolved before anything of the edge is drawn or
  // written, and both are read even when the first names no node, so that the edges after
  // it stay aligned.
  ReadLine(&reader, line);
  int32_t edgeCount = ParseCount(line);
  if (shape != nullptr)
    shape->edges = edgeCount;
  for (int32_t e = 0; e < edgeCount; ++e) {
    ReadLine(&reader, line);
    int32_t source = FindNode(table.records, line, table.count);
    ReadLine(&reader, line);
    int32_t destination = FindNode(table.records, line, table.count);
    if (source != NotFound && destination != NotFound) {
      steps.edge(steps.context, report, table.records[source], table.records[destination]);
    } else if (reader.exhausted && FindNode(table.records, "", table.count) == NotFound) {
      // Past the end of input every edge reads two empty names, and no node has that name:
      // the rest would be skipped one by one, so stop now rather than spin through a count
      // of up to two billion.
      break;
    }
  }

  ReleaseNodeTable(&table);
  CloseGraphReader(&reader);
}

void LoadScene(vtkRenderer* renderer) {
  GraphSteps steps;
  steps.node = [](void* context, const NodeRecord& node) {
    AddNodeGlyph(static_cast<vtkRenderer*>(context), node);
  };
  steps.edge = [](void* context, ReportStream* report, const NodeRecord& source,
                  const NodeRecord& destination) {
    AddEdgeLine(static_cast<vtkRenderer*>(context), source, destination, report);
  };
  steps.context = renderer;
  WalkGraphFile(GraphFileName, StandardReport(), steps);
}
