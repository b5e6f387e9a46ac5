#include "snapshot/graph_scene.h"

#include "graph/graph_file.h"
#include "graph/scene_loader.h"
#include "layout/random.h"
#include "report/report_stream.h"
#include "scene/edge_line.h"
#include "scene/node_glyph.h"

#include <vtkActor.h>
#include <vtkCamera.h>
#include <vtkLineSource.h>
#include <vtkMapper.h>
#include <vtkMath.h>
#include <vtkMatrix4x4.h>
#include <vtkNew.h>
#include <vtkPolyData.h>
#include <vtkProperty.h>
#include <vtkRenderer.h>
#include <vtkSphereSource.h>
#include <vtkTextSource.h>

#include <algorithm>
#include <cstring>

namespace snapshot {

namespace {

// ---- The graph file, read once ---------------------------------------------------------------

struct Reading {
  GraphScene* scene;
  const NodeRecord* first = nullptr; // the node table's first record: edges name nodes by it
};

void ReadNode(void* context, const NodeRecord& record) {
  auto* reading = static_cast<Reading*>(context);
  if (reading->first == nullptr)
    reading->first = &record;
  SceneNode node;
  node.name = record.name;
  node.centre[0] = record.x;
  node.centre[1] = record.y;
  node.centre[2] = record.z;
  node.colour[0] = record.red;
  node.colour[1] = record.green;
  node.colour[2] = record.blue;
  reading->scene->nodes.push_back(std::move(node));
}

// The edge's report lines are written when its prop is built, as the viewer's are: after
// every node line.
void ReadEdge(void* context, ReportStream*, const NodeRecord& source,
              const NodeRecord& destination) {
  auto* reading = static_cast<Reading*>(context);
  SceneEdge edge;
  edge.source = static_cast<int32_t>(&source - reading->first);
  edge.destination = static_cast<int32_t>(&destination - reading->first);
  reading->scene->edges.push_back(edge);
}

// The node's record as the walk had it, for the scene's functions to build its props from.
NodeRecord RecordOf(const SceneNode& node) {
  NodeRecord record = {};
  record.x = node.centre[0];
  record.y = node.centre[1];
  record.z = node.centre[2];
  record.red = node.colour[0];
  record.green = node.colour[1];
  record.blue = node.colour[2];
  std::memcpy(record.name, node.name.c_str(),
              std::min(node.name.size() + 1, static_cast<size_t>(NodeNameSize)));
  record.name[NodeNameSize - 1] = '\0';
  return record;
}

// ---- What the files take from each prop ------------------------------------------------------

template <typename Source> Source* SourceOf(vtkActor* actor) {
  return Source::SafeDownCast(actor->GetMapper()->GetInputAlgorithm());
}

// Widens `all` to hold `bounds`, as the renderer bounds its props: bounds that hold nothing
// (an empty label) are left out.
void Include(double all[6], const double* bounds) {
  if (bounds == nullptr || !vtkMath::AreBoundsInitialized(bounds))
    return;
  for (int axis = 0; axis < 3; ++axis) {
    all[2 * axis] = std::min(all[2 * axis], bounds[2 * axis]);
    all[2 * axis + 1] = std::max(all[2 * axis + 1], bounds[2 * axis + 1]);
  }
}

void ReadSphereProp(vtkActor* actor, SceneNode* node) {
  vtkSphereSource* source = SourceOf<vtkSphereSource>(actor);
  SphereShape& shape = node->sphere;
  shape.radius = source->GetRadius();
  shape.startTheta = source->GetStartTheta();
  shape.endTheta = source->GetEndTheta();
  shape.startPhi = source->GetStartPhi();
  shape.endPhi = source->GetEndPhi();
  shape.thetaResolution = source->GetThetaResolution();
  shape.phiResolution = source->GetPhiResolution();
  shape.latLongTessellation = source->GetLatLongTessellation();
  double place[3];
  source->GetCenter(node->sphereCentre);
  // The actor's own place, which the scene leaves at the origin, added to the source's.
  actor->GetPosition(place);
  for (int axis = 0; axis < 3; ++axis)
    node->sphereCentre[axis] += place[axis];
  actor->GetProperty()->GetColor(node->sphereColour);
}

void ReadLabelProp(vtkActor* actor, SceneNode* node) {
  vtkTextSource* source = SourceOf<vtkTextSource>(actor);
  node->labelText = source->GetText() != nullptr ? source->GetText() : "";
  node->labelStyle.backing = source->GetBacking();
  source->GetForegroundColor(node->labelStyle.foreground);
  source->GetBackgroundColor(node->labelStyle.background);
  vtkMatrix4x4::DeepCopy(node->labelMatrix, actor->GetMatrix());
  actor->GetScale(node->labelScale);
  // The letters' own bounds, scaled and moved by the actor: the box the page hovers.
  double own[6], place[3];
  source->GetOutput()->GetBounds(own);
  actor->GetPosition(place);
  for (int axis = 0; axis < 3; ++axis) {
    node->labelBox[2 * axis] = place[axis] + own[2 * axis] * node->labelScale[axis];
    node->labelBox[2 * axis + 1] = place[axis] + own[2 * axis + 1] * node->labelScale[axis];
  }
}

void ReadLineProp(vtkActor* actor, SceneEdge* edge) {
  vtkLineSource* source = SourceOf<vtkLineSource>(actor);
  double place[3];
  source->GetPoint1(edge->from);
  source->GetPoint2(edge->to);
  actor->GetPosition(place);
  for (int axis = 0; axis < 3; ++axis) {
    edge->from[axis] += place[axis];
    edge->to[axis] += place[axis];
  }
  actor->GetProperty()->GetColor(edge->colour);
}

// The camera as the viewer fits it for its first frame, on bounds that hold every prop.
void FitCamera(vtkRenderer* renderer, GraphScene* scene) {
  vtkCamera* camera = renderer->GetActiveCamera();
  if (vtkMath::AreBoundsInitialized(scene->bounds)) {
    double bounds[6]; // the fit widens what it is given
    std::copy(scene->bounds, scene->bounds + 6, bounds);
    renderer->ResetCamera(bounds);
  }
  vtkMatrix4x4::DeepCopy(scene->camera.viewTransform, camera->GetViewTransformMatrix());
  camera->GetPosition(scene->camera.position);
  scene->camera.viewAngle = camera->GetViewAngle();
}

} // namespace

GraphScene LoadGraphScene(const std::string& folder, long long second, ReportStream* report,
                          const GraphRead& read) {
  GraphScene scene;
  // A stream that goes nowhere: every write to no descriptor fails, and a failed stream
  // stays quiet.
  ReportStream nowhere = {-1, false, 0, {}};
  ReportStream* lines = report != nullptr ? report : &nowhere;
  SeedRandom(static_cast<uint32_t>(second));
  Reading reading{&scene};
  std::string path = folder + "/" + GraphFileName;
  WalkGraphFile(path.c_str(), lines, {ReadNode, ReadEdge, &reading}, &scene.file);
  if (read)
    read(scene.nodes.size(), scene.edges.size());

  // Each prop lives in this renderer only while it is read.
  vtkNew<vtkRenderer> renderer;
  double* all = scene.bounds;
  all[0] = all[2] = all[4] = VTK_DOUBLE_MAX;
  all[1] = all[3] = all[5] = -VTK_DOUBLE_MAX;
  for (SceneNode& node : scene.nodes) {
    NodeGlyphProps props = AddNodeGlyph(renderer, RecordOf(node));
    ReadSphereProp(props.sphere, &node);
    ReadLabelProp(props.label, &node);
    Include(all, props.sphere->GetBounds());
    Include(all, props.label->GetBounds());
    renderer->RemoveAllViewProps();
  }
  for (SceneEdge& edge : scene.edges) {
    vtkActor* line = AddEdgeLine(renderer, RecordOf(scene.nodes[edge.source]),
                                 RecordOf(scene.nodes[edge.destination]), lines);
    ReadLineProp(line, &edge);
    Include(all, line->GetBounds());
    renderer->RemoveAllViewProps();
  }
  if (all[0] > all[1])
    vtkMath::UninitializeBounds(all);
  FitCamera(renderer, &scene);
  return scene;
}

} // namespace snapshot
