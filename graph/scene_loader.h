// The scene loader: reads the graph file and builds the whole scene from it.
#pragma once

class vtkRenderer;

// Reads the graph file from the current working directory in one pass and adds every node's
// sphere and label and every edge's line to `renderer`, writing the node, source and
// destination lines of the report as it goes. Reports nothing to its caller: a missing file
// is created empty, and a file that cannot be read, ends early or does not match its counts
// gives a smaller scene, with lines taken by their position alone. An edge that names no
// node is read and skipped: it adds no prop and writes no line. When the node table for the
// file's count cannot be allocated, the load ends there and the scene stays empty.
void LoadScene(vtkRenderer* renderer);
