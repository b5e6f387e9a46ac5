/*
 * Runs the viewer's loader in the test process, with a chosen folder as working directory and a
 * seeded generator, and returns what it wrote to standard output.
 */
#include "graph_load.h"

#include "captured_output.h"
#include "graph/scene_loader.h"
#include "layout/random.h"
#include "scratch_folder.h"

std::string LoadFolder(const std::string& folder, vtkRenderer* renderer, uint32_t seed) {
  WorkingDirectory inFolder(folder);
  SeedRandom(seed);
  return CaptureStandardOutput([&] { LoadScene(renderer); });
}

std::string LoadGraph(const std::string& graph, vtkRenderer* renderer, uint32_t seed) {
  ScratchFolder folder;
  folder.Write("referer_final_b.txt", graph);
  return LoadFolder(folder.path, renderer, seed);
}
