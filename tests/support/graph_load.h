// Running the viewer's own load in the test's process.
#pragma once

#include <cstdint>
#include <string>

class vtkRenderer;

// Loads the graph file of `folder` into `renderer` with the viewer's loader, the generator
// seeded with `seed` and the working directory in `folder` meanwhile. Returns the report.
std::string LoadFolder(const std::string& folder, vtkRenderer* renderer, uint32_t seed = 1);

// Writes `graph` (any bytes) as the graph file of a fresh folder and loads it there.
std::string LoadGraph(const std::string& graph, vtkRenderer* renderer, uint32_t seed = 1);
