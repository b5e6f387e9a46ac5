// The props of a node and of an edge, as the renderer holds them.
#include "captured_output.h"
#include "graph_load.h"
#include "node_record.h"
#include "report/report_lines.h"
#include "scene/edge_line.h"
#include "scene/node_glyph.h"

#include <vtkActor.h>
#include <vtkAlgorithm.h>
#include <vtkDataObject.h>
#include <vtkLineSource.h>
#include <vtkNew.h>
#include <vtkPolyData.h>
#include <vtkPolyDataMapper.h>
#include <vtkPropCollection.h>
#include <vtkProperty.h>
#include <vtkRenderer.h>
#include <vtkSphereSource.h>
#include <vtkTextSource.h>

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Gives the renderer's props in the order they were added, which the tests index by. A prop that
// is no actor becomes a null entry, so the size still counts each prop. The renderer keeps
// ownership.
std::vector<vtkActor*> Actors(vtkRenderer* renderer) {
  std::vector<vtkActor*> actors;
  vtkPropCollection* props = renderer->GetViewProps();
  // The collection keeps its own cursor, so it has to be rewound before GetNextProp can start from
  // the first prop.
  props->InitTraversal();
  while (vtkProp* prop = props->GetNextProp())
    actors.push_back(vtkActor::SafeDownCast(prop));
  return actors;
}

// Finds the source feeding the actor's mapper directly. It gives null for a null actor, for a
// source of another type, or when a filter sits in between. The actor must already have a mapper.
template <typename Source> Source* SourceOf(vtkActor* actor) {
  return actor ? Source::SafeDownCast(actor->GetMapper()->GetInputAlgorithm()) : nullptr;
}

using Triple = std::array<double, 3>;
// Copies the three doubles VTK points to, because comparing the pointers would compare addresses
// and not values.
Triple AsTriple(const double* values) {
  return {values[0], values[1], values[2]};
}
Triple Colour(vtkActor* actor) {
  return AsTriple(actor->GetProperty()->GetColor());
}
// Colours are compared exactly, so each level is rounded to a float and widened back, as a colour
// once held in floats would be: 207 / 255.0 as a plain double would differ in its last digits.
Triple Levels(int red, int green, int blue) {
  return {static_cast<float>(red / 255.0), static_cast<float>(green / 255.0),
          static_cast<float>(blue / 255.0)};
}

struct GlyphCase {
  NodeRecord node;
  Triple label; // where the label actor sits
};

TEST(AddNodeGlyph, ASphereThenALabel) {
  // Each label is expected half a unit along x from its node: x = 3 gives 3.5, and -10 gives -9.5.
  // A node with an empty name still gets both props.
  const GlyphCase cases[] = {
      {Node("a", 3, -2, 7, 207, 149, 122), {3.5, -2, 7}},
      {Node("corner", -10, -10, -10, 0, 0, 0), {-9.5, -10, -10}},
      {Node("far corner", 10, 10, 10, 255, 255, 255), {10.5, 10, 10}},
      {Node("", 0, 0, 0, 1, 2, 3), {0.5, 0, 0}},
  };
  for (const GlyphCase& c : cases) {
    SCOPED_TRACE(std::string("node \"") + c.node.name + "\"");
    // A new renderer for each row, so that the count of two below is this node's alone.
    vtkNew<vtkRenderer> renderer;
    NodeGlyphProps made = AddNodeGlyph(renderer, c.node);
    std::vector<vtkActor*> actors = Actors(renderer);
    // Stops here on a wrong count, since the indexing below needs both entries.
    ASSERT_EQ(actors.size(), 2u);
    EXPECT_EQ(made.sphere, actors[0]) << "the sphere it returns is the one it added";
    EXPECT_EQ(made.label, actors[1]) << "the label it returns is the one it added";

    vtkSphereSource* sphere = SourceOf<vtkSphereSource>(actors[0]);
    ASSERT_NE(sphere, nullptr) << "the first prop is the sphere";
    EXPECT_EQ(AsTriple(sphere->GetCenter()), (Triple{c.node.x, c.node.y, c.node.z}));
    EXPECT_EQ(sphere->GetRadius(), 1.0);
    EXPECT_EQ(sphere->GetThetaResolution(), 16);
    EXPECT_EQ(sphere->GetPhiResolution(), 16);
    // The sphere's place is in its source's centre, so the actor must stay unmoved and unscaled,
    // or the place would be applied twice. The label is the other way round: its actor moves and
    // scales it.
    EXPECT_EQ(AsTriple(actors[0]->GetPosition()), (Triple{0, 0, 0}));
    EXPECT_EQ(AsTriple(actors[0]->GetScale()), (Triple{1, 1, 1}));
    EXPECT_EQ(Colour(actors[0]), (Triple{c.node.red, c.node.green, c.node.blue}));

    vtkTextSource* label = SourceOf<vtkTextSource>(actors[1]);
    ASSERT_NE(label, nullptr) << "the second prop is the label";
    // A null text counts as an empty one, which the row with the empty name may need.
    EXPECT_STREQ(label->GetText() ? label->GetText() : "", c.node.name);
    EXPECT_EQ(label->GetBacking(), 1) << "the text source keeps its defaults";
    EXPECT_EQ(AsTriple(actors[1]->GetPosition()), c.label);
    EXPECT_EQ(AsTriple(actors[1]->GetScale()), (Triple{0.05, 0.05, 0.05}));
    EXPECT_EQ(Colour(actors[1]), (Triple{1, 1, 1})) << "the label has no colour of its own";

    // Built once and drawn from then on without a pipeline check on every frame.
    for (vtkActor* actor : actors) {
      EXPECT_TRUE(actor->GetMapper()->GetStatic());
      EXPECT_TRUE(actor->GetForceOpaque());
      vtkAlgorithm* source = actor->GetMapper()->GetInputAlgorithm();
      // VTK's modification times come from one rising counter, so a later time on the output means
      // it was made after the last setting was changed on the source.
      EXPECT_GT(source->GetOutputDataObject(0)->GetMTime(), source->GetMTime())
          << "the source ran when the prop was built";
    }
  }
}

TEST(AddNodeGlyph, TheLabelKeepsItsOwnCopyOfTheName) {
  vtkNew<vtkRenderer> renderer;
  NodeRecord node = Node(std::string(255, 'w'), 0, 0, 0, 0, 0, 0);
  AddNodeGlyph(renderer, node);
  // Overwrites the caller's record after the label is built. A label that still pointed at it
  // would now show X's.
  std::memset(node.name, 'X', sizeof node.name - 1);
  // With a std::string on one side, this compares the characters and not the addresses.
  EXPECT_EQ(SourceOf<vtkTextSource>(Actors(renderer)[1])->GetText(), std::string(255, 'w'));
}

struct EdgeCase {
  const char* name;
  NodeRecord source, destination;
};

TEST(AddEdgeLine, ALineInTheSourceColourAndTwoReportLines) {
  // The second row is the first reversed, so both the ends and the colour must swap. The third has
  // equal ends, a line of no length that must still be added and reported.
  const EdgeCase cases[] = {
      {"a to b", Node("a", -10, 1, -6, 207, 149, 122), Node("b", -3, 8, 7, 191, 44, 219)},
      {"b to a", Node("b", -3, 8, 7, 191, 44, 219), Node("a", -10, 1, -6, 207, 149, 122)},
      {"to itself", Node("self", 4, 0, -4, 0, 0, 0), Node("self", 4, 0, -4, 0, 0, 0)},
  };
  for (const EdgeCase& c : cases) {
    SCOPED_TRACE(c.name);
    vtkNew<vtkRenderer> renderer;
    vtkActor* made = nullptr;
    // The call runs inside the capture, which takes what it prints. The lambda holds `made` by
    // reference to bring the returned actor out.
    std::string report =
        CaptureStandardOutput([&] { made = AddEdgeLine(renderer, c.source, c.destination); });
    std::vector<vtkActor*> actors = Actors(renderer);
    ASSERT_EQ(actors.size(), 1u);
    EXPECT_EQ(made, actors[0]) << "the line it returns is the one it added";
    vtkLineSource* line = SourceOf<vtkLineSource>(actors[0]);
    ASSERT_NE(line, nullptr);
    const NodeRecord& s = c.source;
    const NodeRecord& d = c.destination;
    EXPECT_EQ(AsTriple(line->GetPoint1()), (Triple{s.x, s.y, s.z}));
    EXPECT_EQ(AsTriple(line->GetPoint2()), (Triple{d.x, d.y, d.z}));
    EXPECT_EQ(Colour(actors[0]), (Triple{s.red, s.green, s.blue})) << "the source's colour";
    // Resolution 1 is a single segment, hence the two points expected below.
    EXPECT_EQ(line->GetResolution(), 1);
    EXPECT_TRUE(actors[0]->GetMapper()->GetStatic());
    EXPECT_TRUE(actors[0]->GetForceOpaque());
    // GetOutput does not run the pipeline, so the points are there only if the source was already
    // updated.
    EXPECT_EQ(line->GetOutput()->GetNumberOfPoints(), 2) << "the source ran when built";
    EXPECT_EQ(actors[0]->GetProperty()->GetLineWidth(), 1.0f);
    // The whole output is compared, so anything printed besides these two lines fails the row.
    EXPECT_EQ(report, NodeLineText("Source = ", s) + "\n" + NodeLineText("Dest = ", d) + "\n");
  }
}

TEST(LoadScene, LabelsKeepTheirNamesAfterTheTableIsFreed) {
  // A label that pointed into the freed table would read freed memory here, which the
  // sanitizer build reports.
  vtkNew<vtkRenderer> renderer;
  // Three nodes, their names, then no edges, so only spheres and labels are added: 3 * 2 = 6
  // props.
  LoadGraph("3\n/index.html\n/about.html\n/blog/\n0\n", renderer);
  std::vector<vtkActor*> actors = Actors(renderer);
  ASSERT_EQ(actors.size(), 6u);
  const char* names[] = {"/index.html", "/about.html", "/blog/"};
  // Each node adds its sphere and then its label, so node i's label is at 2 * i + 1: 1, 3 and 5.
  for (int i = 0; i < 3; ++i)
    EXPECT_STREQ(SourceOf<vtkTextSource>(actors[2 * i + 1])->GetText(), names[i]) << i;
  // Spheres are at the even places, so 0 and 2 are those of the first two nodes.
  EXPECT_EQ(Colour(actors[0]), Levels(207, 149, 122));
  EXPECT_EQ(Colour(actors[2]), Levels(191, 44, 219));
}

} // namespace
