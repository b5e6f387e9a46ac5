// The pieces of graphview-snapshot's glTF file that are worked out in the test's process: the
// names' text, the colours' conversion, and the letters a label is built from.
#include "snapshot/scene_export.h"

#include <vtkCellArray.h>
#include <vtkIdList.h>
#include <vtkNew.h>
#include <vtkPointData.h>
#include <vtkPolyData.h>
#include <vtkTextSource.h>
#include <vtkUnsignedCharArray.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <string>
#include <vector>

namespace {

TEST(GltfNames, Utf8AsItIsOtherBytesAsHex) {
  const struct {
    std::string bytes, text;
  } cases[] = {
      {"/docs/index.html", "/docs/index.html"},
      {"", ""},
      {"caf\xC3\xA9", "caf\xC3\xA9"},
      {"\xE2\x82\xAC and \xF0\x9F\x98\x80", "\xE2\x82\xAC and \xF0\x9F\x98\x80"},
      {"latin-1 caf\xE9", "latin-1 caf\\xE9"},
      {"\xFF\xFE", "\\xFF\\xFE"},
      {"cut \xE2\x82", "cut \\xE2\\x82"},           // a sequence that ends too soon
      {"\xC3(", "\\xC3("},                          // a lead byte without its follower
      {"\x80", "\\x80"},                            // a follower without a lead
      {"\xC0\xAF", "\\xC0\\xAF"},                   // an overlong '/'
      {"\xED\xA0\x80", "\\xED\\xA0\\x80"},          // a surrogate
      {"\xF4\x90\x80\x80", "\\xF4\\x90\\x80\\x80"}, // above U+10FFFF
      {"\xF4\x8F\xBF\xBF", "\xF4\x8F\xBF\xBF"},     // U+10FFFF itself
      {"tab\there\r", "tab\there\r"},               // control bytes are JSON's to escape
      {"back\\slash", "back\\slash"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(NameText(c.bytes), c.text) << "'" << c.bytes << "'";
}

TEST(GltfColours, SrgbToLinear) {
  const struct {
    double srgb, linear;
  } cases[] = {
      {0, 0},
      {1, 1},
      {0.04045, 0.04045 / 12.92},
      {0.5, 0.214041140},
      {70 / 255.0, 0.0612460542},
      {19 / 255.0, 0.0065120908},
      {12 / 255.0, 0.0036765073},
  };
  for (const auto& c : cases)
    EXPECT_NEAR(LinearFromSrgb(c.srgb), c.linear, 1e-7) << c.srgb;
}

TEST(GltfFormat, BinaryForGlbTextOtherwise) {
  EXPECT_EQ(SceneFormatFor("scene.glb"), SceneFormat::Binary);
  EXPECT_EQ(SceneFormatFor("a/b/SCENE.GLB"), SceneFormat::Binary);
  EXPECT_EQ(SceneFormatFor("scene.gltf"), SceneFormat::Text);
  EXPECT_EQ(SceneFormatFor("glb"), SceneFormat::Text);
  EXPECT_EQ(SceneFormatFor("scene.glb.txt"), SceneFormat::Text);
}

// Every quad of a text source's output: its four corners and its colour, in order.
using Quad = std::array<double, 16>;

std::vector<Quad> QuadsOf(const std::string& text, double shift) {
  vtkNew<vtkTextSource> source;
  source->SetText(text.c_str());
  source->Update();
  vtkPolyData* data = source->GetOutput();
  auto* colours = vtkUnsignedCharArray::SafeDownCast(data->GetPointData()->GetScalars());
  std::vector<Quad> quads;
  vtkNew<vtkIdList> cell;
  vtkCellArray* polys = data->GetPolys();
  for (polys->InitTraversal(); polys->GetNextCell(cell);) {
    Quad quad = {};
    for (vtkIdType k = 0; k < 4 && k < cell->GetNumberOfIds(); ++k) {
      double p[3];
      data->GetPoint(cell->GetId(k), p);
      quad[3 * k] = p[0] + shift;
      quad[3 * k + 1] = p[1];
      quad[3 * k + 2] = p[2];
    }
    for (int c = 0; c < 4; ++c)
      quad[12 + c] = colours->GetComponent(cell->GetId(0), c);
    quads.push_back(quad);
  }
  return quads;
}

// A label is drawn from its letters alone: the text source's output for a text is the output
// for each of its letters alone, moved along by nine units a letter. That is what lets every
// label share the letters' meshes.
TEST(GltfLetters, ALabelIsItsLettersSideBySide) {
  std::string text;
  for (int byte = 32; byte < 127; ++byte)
    text += static_cast<char>(byte);
  text += " /docs/index.html?q=1 ";
  std::vector<Quad> whole = QuadsOf(text, 0);
  std::vector<Quad> letters;
  for (size_t at = 0; at < text.size(); ++at) {
    std::vector<Quad> letter = QuadsOf(text.substr(at, 1), 9.0 * static_cast<double>(at));
    letters.insert(letters.end(), letter.begin(), letter.end());
  }
  std::sort(whole.begin(), whole.end());
  std::sort(letters.begin(), letters.end());
  EXPECT_EQ(whole.size(), letters.size());
  EXPECT_TRUE(whole == letters) << "a label differs from its letters side by side";
}

} // namespace
