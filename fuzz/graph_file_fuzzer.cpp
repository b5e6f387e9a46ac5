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

char folder[] = "/tmp/graphview-fuzz-XXXXXX";

// A run that ends normally leaves no folder behind; one that finds a fault keeps it.
void RemoveFolder() {
  unlink(GraphFileName);
  unlink("report.txt");
  if (chdir("/") == 0)
    rmdir(folder);
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  // The load reads the graph file from the working directory, and reports on descriptor 1:
  // to a file in that folder, emptied before each input.
  if (mkdtemp(folder) == nullptr || chdir(folder) != 0)
    std::abort();
  std::atexit(RemoveFolder);
  int report = open("report.txt", O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (report < 0 || dup2(report, 1) < 0)
    std::abort();
  close(report);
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
  if (ftruncate(1, 0) != 0 || lseek(1, 0, SEEK_SET) != 0)
    std::abort();
  vtkNew<vtkRenderer> renderer;
  LoadScene(renderer);
  // Every node gives a sphere and a label whatever the file holds; an edge gives a line
  // only when both its names are found.
  int props = renderer->GetViewProps()->GetNumberOfItems();
  if (props < 2 * nodes || props > 2 * nodes + edges)
    std::abort();
  return 0;
}
