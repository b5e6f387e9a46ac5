// The scene of one snapshot run, loaded once: what the glTF file, the page and the step line
// take from the graph file and from the viewer's props, without the props themselves, which
// would hold most of the run's memory for the few numbers each file needs of them.
#pragma once

#include "graph/scene_loader.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

struct ReportStream;

namespace snapshot {

// A sphere as its source draws it about its centre: spheres of one shape share one mesh.
struct SphereShape {
  double radius = 0;
  double startTheta = 0, endTheta = 0, startPhi = 0, endPhi = 0;
  int thetaResolution = 0, phiResolution = 0;
  int latLongTessellation = 0;
};

// How a label's text source draws each letter.
struct LabelStyle {
  int backing = 0;
  double foreground[3] = {};
  double background[3] = {};
};

// One node, as the graph file and its two props give it.
struct SceneNode {
  std::string name;     // the graph file's bytes, as they are
  float centre[3] = {}; // the node's place and colour (0 to 1), as the layout gave them
  float colour[3] = {};

  SphereShape sphere;
  double sphereCentre[3] = {}; // the sphere source's centre moved by its actor's place
  double sphereColour[3] = {}; // its actor's colour

  std::string labelText; // the label source's own copy of the name
  LabelStyle labelStyle;
  double labelMatrix[16] = {}; // the label actor's placing, row by row
  double labelScale[3] = {};
  double labelBox[6] = {}; // the label's bounds in the scene: x, y and z, each low then high
};

// One edge that names two nodes, as its prop gives it.
struct SceneEdge {
  int32_t source = 0; // the nodes' indices in GraphScene::nodes
  int32_t destination = 0;
  double from[3] = {}; // the line's two ends, moved by its actor's place
  double to[3] = {};
  double colour[3] = {}; // its actor's colour
};

// The viewer's camera after it has been fitted to the whole scene for the first frame.
struct SceneCamera {
  double viewTransform[16] = {}; // world to camera, row by row
  double position[3] = {};
  double viewAngle = 0; // degrees
};

struct GraphScene {
  std::vector<SceneNode> nodes; // in file order
  std::vector<SceneEdge> edges; // in file order; an edge that names no node is not one
  double bounds[6] = {}; // every prop's, as the renderer bounds them; low above high for none
  SceneCamera camera;
  GraphFileShape file; // what the one reading saw of the file's shape
};

// Told once the graph file has been read, before the props are built (most of the load): how
// many nodes and edges the load takes on.
using GraphRead = std::function<void(size_t nodes, size_t edges)>;

// Reads the graph file in `folder` once, exactly as the viewer does with its clock at
// `second` (the same walk, placement and report lines, the same props built by the scene's
// own functions), and returns its scene. Each prop is built, read and released before the
// next, so that the run holds one at a time. The report lines go to `report`, or nowhere when
// it is null; the node lines come first and the edge lines after them, as in the viewer. A
// graph file that is missing is created empty, as the viewer's load does; one that cannot be
// read gives the scene of an empty graph.
GraphScene LoadGraphScene(const std::string& folder, long long second, ReportStream* report,
                          const GraphRead& read = {});

} // namespace snapshot
