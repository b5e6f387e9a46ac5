// Arbitrary bytes as the graph file, through the real load into a real renderer (no window).
#include "graph/graph_file.h"
#include "graph/scene_loader.h"
#include "layout/random.h"

#include <vtkNew.h>
#include <vtkPropCollection.h>
#include <vtkRenderer.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <unistd.h>

namespace {

// Larger graphs are valid, but too slow to build thousands of times a second.
constexpr int32_t MostNodes = 300;
constexpr int32_t MostEdges = 1000;

// Reads the counts as the loader will, with the loader's own reader.
bool SmallEnough(int32_t* nodeCount, int32_t* edgeCount) {
  GraphReader reader;
  char line[LineBufferSize];
  OpenGraphReader(&reader, GraphFileName);
  ReadLine(&reader, line);
  int32_t nodes = ParseCount(line);
  bool small = nodes <= MostNodes;
  for (int32_t i = 0; small && i < nodes; ++i)
    ReadLine(&reader, line);
  ReadLine(&reader, line);
  int32_t edges = ParseCount(line);
  small = small && edges <= MostEdges;
  CloseGraphReader(&reader);
  *nodeCount = std::max(nodes, 0);
  *edgeCount = std::max(edges, 0);
  return small;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  // The load reads the graph file from the working directory, and reports on descriptor 1.
  char folder[] = "/tmp/graphview-fuzz-XXXXXX";
  if (mkdtemp(folder) == nullptr || chdir(folder) != 0)
    std::abort();
  int null = open("/dev/null", O_WRONLY);
  dup2(null, 1);
  close(null);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FILE* file = std::fopen(GraphFileName, "wb");
  if (file == nullptr)
    std::abort();
  if (size > 0)
    std::fwrite(data, 1, size, file);
  std::fclose(file);
  int32_t nodes, edges;
  if (!SmallEnough(&nodes, &edges))
    return -1; // not worth keeping in the corpus
  SeedRandom(static_cast<uint32_t>(size));
  vtkNew<vtkRenderer> renderer;
  LoadScene(renderer);
  // Every node gives a sphere and a label whatever the file holds; an edge gives a line
  // only when both its names are found.
  int props = renderer->GetViewProps()->GetNumberOfItems();
  if (props < 2 * nodes || props > 2 * nodes + edges)
    std::abort();
  return 0;
}
