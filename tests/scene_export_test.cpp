// The pieces of graphview-snapshot's glTF file that are worked out in the test's process: the
// names' text, the colours' conversion, the letters a label is built from, the JSON's text,
// and the one load of the scene the files are written from.
#include "scratch_folder.h"
#include "snapshot/graph_scene.h"
#include "snapshot/scene_export.h"
#include "three_node_graph.h"

#include <vtkCellArray.h>
#include <vtkDataArray.h>
#include <vtkIdList.h>
#include <vtkNew.h>
#include <vtkPointData.h>
#include <vtkPolyData.h>
#include <vtkTextSource.h>
#include <vtkUnsignedCharArray.h>

#include <gtest/gtest.h>
#include <vtk_jsoncpp.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <limits>
#include <map>
#include <memory>
#include <string>
#include <vector>

using namespace snapshot;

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
// for each of its letters alone, moved along by nine units a letter. That is what lets the
// page draw every label from one picture of the distinct letters, cut from the labels nine
// units at a time.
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

// ---- The JSON: the text jsoncpp wrote before it was written directly ------------------------

// `value` as jsoncpp writes it in the form the file was written in.
std::string JsoncppText(const Json::Value& value) {
  Json::StreamWriterBuilder style;
  style["indentation"] = "";
  style["precision"] = 9;
  style["emitUTF8"] = true;
  return Json::writeString(style, value);
}

TEST(GltfJson, NumbersAsJsoncppWroteThem) {
  const double cases[] = {0,
                          -0.0,
                          1,
                          -1,
                          0.05,
                          0.5,
                          83.9607086,
                          static_cast<float>(0.1),
                          0.994521916,
                          1.0 / 3,
                          123456789,
                          1234567890,
                          1e20,
                          1e-7,
                          -2.5e-300,
                          std::numeric_limits<double>::max(),
                          std::numeric_limits<double>::denorm_min(),
                          std::numeric_limits<double>::infinity(),
                          -std::numeric_limits<double>::infinity(),
                          std::nan("")};
  for (double value : cases)
    EXPECT_EQ(GltfJsonNumber(value), JsoncppText(value)) << value;
}

TEST(GltfJson, StringsAsJsoncppWroteThem) {
  const std::string cases[] = {
      "",
      "/docs/index.html",
      "graphview camera",
      "a -> b",
      "quote \" and backslash \\",
      "latin-1 caf\\xE9", // NameText's escape, a backslash and three characters
      "caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80",
      "tab\tnew\nreturn\rfeed\fback\b",
      "\x01\x1f\x7f",
      "slash / and </script>",
      "data:application/octet-stream;base64,Zm9v+/==",
  };
  for (const std::string& text : cases)
    EXPECT_EQ(GltfJsonString(text), JsoncppText(text)) << "'" << text << "'";
}

// A whole file read by jsoncpp and written again by it comes back as the same bytes: its
// members in jsoncpp's order, and its numbers and strings in its form.
TEST(GltfJson, AWholeFileIsJsoncppsTextOfItself) {
  const struct {
    const char* name;
    std::string graph;
  } cases[] = {
      {"three nodes", ThreeNodeGraph},
      {"odd names, an edge to itself, a missing node",
       "4\n\"quoted\"\ntab\there\ncaf\xE9\n\n4\n\"quoted\"\n\"quoted\"\ntab\there\ncaf\xE9\n"
       "nobody\n\n\ncaf\xE9\n"},
      {"no nodes", "0\n0\n"},
  };
  for (const auto& c : cases) {
    ScratchFolder folder;
    folder.Write("referer_final_b.txt", c.graph);
    GraphScene scene = LoadGraphScene(folder.path, 1, nullptr);
    std::string text = SceneAsGltf(scene, SceneFormat::Text, {"graphview-snapshot 0", 1, "date"});
    Json::Value value;
    std::string problem;
    std::unique_ptr<Json::CharReader> reader(Json::CharReaderBuilder().newCharReader());
    ASSERT_TRUE(reader->parse(text.data(), text.data() + text.size(), &value, &problem))
        << c.name << ": " << problem;
    EXPECT_TRUE(JsoncppText(value) == text) << c.name;
  }
}

// One build gives both forms, each the bytes of that form built alone.
TEST(GltfForms, BothFromOneBuildAreEachBuiltAlone) {
  ScratchFolder folder;
  folder.Write("referer_final_b.txt", ThreeNodeGraph);
  GraphScene scene = LoadGraphScene(folder.path, 1, nullptr);
  const GltfAsset asset = {"graphview-snapshot 0", 1, "date"};
  std::string text, binary;
  SceneAsGltfFiles(scene, asset, &text, &binary);
  EXPECT_TRUE(text == SceneAsGltf(scene, SceneFormat::Text, asset)) << "the text form";
  EXPECT_TRUE(binary == SceneAsGltf(scene, SceneFormat::Binary, asset)) << "the binary form";
  EXPECT_EQ(binary.substr(0, 4), "glTF") << "the binary form's header";
  EXPECT_NE(text.find("\"uri\":\"data:"), std::string::npos) << "the text form's buffer";
  EXPECT_EQ(binary.find("\"uri\""), std::string::npos) << "the binary form's buffer";
}

// ---- The file's nodes, as a client reads them -----------------------------------------------

// The text form of the file of `graph` at second 1, read by jsoncpp.
Json::Value FileOf(const std::string& graph) {
  ScratchFolder folder;
  folder.Write("referer_final_b.txt", graph);
  GraphScene scene = LoadGraphScene(folder.path, 1, nullptr);
  std::string text = SceneAsGltf(scene, SceneFormat::Text, {"graphview-snapshot 0", 1, "date"});
  Json::Value value;
  std::string problem;
  std::unique_ptr<Json::CharReader> reader(Json::CharReaderBuilder().newCharReader());
  EXPECT_TRUE(reader->parse(text.data(), text.data() + text.size(), &value, &problem)) << problem;
  return value;
}

// A client inverts every node's placing (a picking ray, a repack into instances): no node is
// scaled to nothing, and no number of a placing is other than finite.
TEST(GltfNodes, NoPlacingThatCannotBeInverted) {
  const struct {
    const char* name;
    std::string graph;
  } cases[] = {
      {"three nodes", ThreeNodeGraph},
      {"an edge from a node to itself", "2\na\nb\n2\na\na\na\nb\n"},
      {"only edges to themselves", "1\nself\n2\nself\nself\nself\nself\n"},
  };
  for (const auto& c : cases) {
    Json::Value file = FileOf(c.graph);
    for (Json::ArrayIndex n = 0; n < file["nodes"].size(); ++n) {
      const Json::Value& node = file["nodes"][n];
      std::string where = std::string(c.name) + ", node " + std::to_string(n) + " '" +
                          node.get("name", "").asString() + "'";
      for (const char* member : {"translation", "rotation", "scale", "matrix"})
        for (const Json::Value& number : node.get(member, Json::Value(Json::arrayValue)))
          EXPECT_TRUE(number.isDouble() && std::isfinite(number.asDouble()))
              << where << ": " << member << " holds " << number.toStyledString();
      for (const Json::Value& number : node.get("scale", Json::Value(Json::arrayValue)))
        EXPECT_NE(number.asDouble(), 0.0) << where << ": scaled to nothing";
      if (node.isMember("rotation")) {
        double length = 0;
        for (const Json::Value& number : node["rotation"])
          length += number.asDouble() * number.asDouble();
        EXPECT_NEAR(length, 1.0, 1e-6) << where << ": a rotation of another length than one";
      }
    }
  }
}

// Clients name their objects by the nodes' names and rename a name met twice (Blender adds
// ".001", three.js "_1"): each node of the graph names one glTF node, whose two children are
// its sphere and its label, unnamed; the camera's node and its lens are named too.
TEST(GltfNodes, EachNameOnceOverItsSphereAndLabel) {
  const struct {
    const char* name;
    std::string graph;
    std::vector<std::string> names;
  } cases[] = {
      {"three nodes", ThreeNodeGraph, {"a", "b", "c"}},
      {"the empty name and odd bytes",
       "3\n\ncaf\xE9\n\"q\"\n1\n\ncaf\xE9\n",
       {"", "caf\\xE9", "\"q\""}},
  };
  for (const auto& c : cases) {
    Json::Value file = FileOf(c.graph);
    const Json::Value& nodes = file["nodes"];
    for (const std::string& name : c.names) {
      std::string where = std::string(c.name) + ", '" + name + "'";
      std::vector<Json::ArrayIndex> named;
      for (Json::ArrayIndex n = 0; n < nodes.size(); ++n)
        if (nodes[n].isMember("name") && nodes[n]["name"].asString() == name)
          named.push_back(n);
      ASSERT_EQ(named.size(), 1u) << where << ": glTF nodes of that name";
      const Json::Value& parent = nodes[named[0]];
      EXPECT_FALSE(parent.isMember("mesh")) << where << ": the parent draws";
      ASSERT_EQ(parent["children"].size(), 2u) << where << ": children";
      int spheres = 0;
      for (const Json::Value& child : parent["children"]) {
        const Json::Value& node = nodes[child.asUInt()];
        EXPECT_FALSE(node.isMember("name"))
            << where << ": a child named " << node["name"].asString();
        if (node.isMember("mesh") &&
            file["meshes"][node["mesh"].asUInt()]["primitives"][0]["attributes"].isMember("NORMAL"))
          ++spheres;
      }
      EXPECT_EQ(spheres, 1) << where << ": spheres among the children";
    }
    std::string camera;
    for (const Json::Value& node : nodes)
      if (node.isMember("camera"))
        camera = node.get("name", "").asString();
    EXPECT_EQ(camera, "graphview camera") << c.name << ": the camera's node";
    EXPECT_EQ(file["cameras"][0].get("name", "").asString(), "graphview camera")
        << c.name << ": the camera";
  }
}

// A viewer that keeps the file's planes still draws what a reader zooms in to: looking at any
// label from where it is as tall as the view, the front of its own sphere, the nearest thing,
// is beyond the near plane; and the planes stay close enough together for a depth buffer of 24
// bits to tell the spheres apart.
TEST(GltfCamera, PlanesThatKeepAZoomToALabel) {
  std::string wide = "300\n";
  for (int i = 0; i < 300; ++i)
    wide += "/page-" + std::to_string(i) + "\n";
  wide += "0\n";
  const struct {
    const char* name;
    std::string graph;
  } cases[] = {{"three nodes", ThreeNodeGraph}, {"300 nodes", wide}};
  for (const auto& c : cases) {
    ScratchFolder folder;
    folder.Write("referer_final_b.txt", c.graph);
    GraphScene scene = LoadGraphScene(folder.path, 1, nullptr);
    Json::Value file = FileOf(c.graph);
    const Json::Value& lens = file["cameras"][0]["perspective"];
    double znear = lens["znear"].asDouble(), zfar = lens["zfar"].asDouble();
    double yfov = lens["yfov"].asDouble();
    for (const SceneNode& node : scene.nodes) {
      double height = node.labelBox[3] - node.labelBox[2];
      double away = height / (2 * std::tan(yfov / 2));
      EXPECT_LT(znear, away - node.sphere.radius)
          << c.name << ", " << node.name << ": its sphere clipped at " << away << " from its label";
    }
    EXPECT_LT(zfar / znear, 1e5) << c.name << ": planes " << znear << " and " << zfar;
  }
}

// The draws a client makes of the file: one per primitive of each node that has a mesh.
size_t DrawsOf(const Json::Value& file) {
  size_t draws = 0;
  for (const Json::Value& node : file["nodes"])
    if (node.isMember("mesh"))
      draws += file["meshes"][node["mesh"].asUInt()]["primitives"].size();
  return draws;
}

// A client pays for each node and each draw: they do not grow with the edges. Two graphs of
// the same nodes, one with one edge and one with an edge from every node to every other, make
// as many glTF nodes and draws: the lines are one node and one draw.
TEST(GltfNodes, AsManyNodesAndDrawsWhateverTheEdges) {
  const int count = 20;
  std::string nodes = std::to_string(count) + "\n";
  for (int i = 0; i < count; ++i)
    nodes += "/page-" + std::to_string(i) + "\n";
  std::string few = nodes + "1\n/page-0\n/page-1\n";
  std::string many = nodes + std::to_string(count * (count - 1)) + "\n";
  for (int from = 0; from < count; ++from)
    for (int to = 0; to < count; ++to)
      if (from != to)
        many += "/page-" + std::to_string(from) + "\n/page-" + std::to_string(to) + "\n";
  Json::Value fewFile = FileOf(few), manyFile = FileOf(many);
  EXPECT_EQ(manyFile["nodes"].size(), fewFile["nodes"].size()) << "glTF nodes";
  EXPECT_EQ(DrawsOf(manyFile), DrawsOf(fewFile)) << "draws";
}

// Nor do the glTF nodes and draws grow with the letters of the names: a label is one node of
// one primitive, whatever its length, and the same counts come of short names and of long ones.
TEST(GltfNodes, AsManyNodesAndDrawsWhateverTheNames) {
  const int count = 20;
  std::string shortNames = std::to_string(count) + "\n", longNames = shortNames;
  for (int i = 0; i < count; ++i) {
    shortNames += std::to_string(i) + "\n";
    longNames += "/a/rather/long/page/name/number-" + std::to_string(i) + ".html\n";
  }
  Json::Value few = FileOf(shortNames + "0\n"), many = FileOf(longNames + "0\n");
  EXPECT_EQ(many["nodes"].size(), few["nodes"].size()) << "glTF nodes";
  EXPECT_EQ(many["nodes"].size(), 1u + 3 * count) << "glTF nodes";
  EXPECT_EQ(DrawsOf(many), DrawsOf(few)) << "draws";
  EXPECT_EQ(DrawsOf(many), 2u * count) << "draws: a sphere and a label a node";
}

// ---- The labels' triangles, as a client draws them -------------------------------------------

// The binary form of the file of `graph` at second 1: its JSON, read by jsoncpp, and its
// binary chunk; and the scene it was written from.
struct BinaryFile {
  GraphScene scene;
  Json::Value json;
  std::string chunk;

  // The components of accessor `index`, each as a number, tightly packed as they are written.
  std::vector<double> Values(Json::ArrayIndex index) const {
    const Json::Value& accessor = json["accessors"][index];
    const Json::Value& view = json["bufferViews"][accessor["bufferView"].asUInt()];
    size_t at = view.get("byteOffset", 0).asUInt64() + accessor.get("byteOffset", 0).asUInt64();
    const std::string type = accessor["type"].asString();
    size_t size = type == "VEC4" ? 4 : type == "VEC3" ? 3 : 1;
    size_t count = accessor["count"].asUInt64() * size;
    std::vector<double> values;
    auto read = [&](auto kind) {
      using Kind = decltype(kind);
      EXPECT_LE(at + count * sizeof(Kind), chunk.size()) << "accessor " << index << "'s end";
      for (size_t i = 0; i < count && at + (i + 1) * sizeof(Kind) <= chunk.size(); ++i) {
        Kind value;
        std::memcpy(&value, chunk.data() + at + i * sizeof(Kind), sizeof(Kind));
        values.push_back(static_cast<double>(value));
      }
    };
    switch (accessor["componentType"].asInt()) {
    case 5121:
      read(uint8_t());
      break;
    case 5123:
      read(uint16_t());
      break;
    case 5125:
      read(uint32_t());
      break;
    case 5126:
      read(float());
      break;
    default:
      ADD_FAILURE() << "accessor " << index << ": component type " << accessor["componentType"];
    }
    return values;
  }
};

BinaryFile BinaryFileOf(const std::string& graph) {
  ScratchFolder folder;
  folder.Write("referer_final_b.txt", graph);
  BinaryFile file;
  file.scene = LoadGraphScene(folder.path, 1, nullptr);
  std::string bytes =
      SceneAsGltf(file.scene, SceneFormat::Binary, {"graphview-snapshot 0", 1, "date"});
  auto word = [&](size_t at) {
    uint32_t value = 0;
    for (int i = 3; i >= 0; --i)
      value = value << 8 | static_cast<uint8_t>(bytes[at + i]);
    return value;
  };
  size_t jsonLength = word(12);
  std::string problem;
  std::unique_ptr<Json::CharReader> reader(Json::CharReaderBuilder().newCharReader());
  EXPECT_TRUE(
      reader->parse(bytes.data() + 20, bytes.data() + 20 + jsonLength, &file.json, &problem))
      << problem;
  if (20 + jsonLength + 8 <= bytes.size())
    file.chunk = bytes.substr(20 + jsonLength + 8, word(20 + jsonLength));
  return file;
}

// A triangle as a client draws it: each corner's x, y and z, then its red, green, blue and
// alpha, as glTF's linear bytes.
using Triangle = std::array<double, 21>;

// The text source's own triangles of `text` (each rectangle a fan, as the toolkit draws it),
// its sRGB colours as glTF's linear bytes.
std::vector<Triangle> SourceTriangles(const std::string& text) {
  vtkNew<vtkTextSource> source;
  source->SetText(text.c_str());
  source->Update();
  vtkPolyData* data = source->GetOutput();
  vtkDataArray* colours = data->GetPointData()->GetScalars();
  std::vector<Triangle> triangles;
  vtkNew<vtkIdList> cell;
  vtkCellArray* polys = data->GetPolys();
  for (polys->InitTraversal(); polys->GetNextCell(cell);)
    for (vtkIdType k = 1; k + 1 < cell->GetNumberOfIds(); ++k) {
      Triangle triangle = {};
      vtkIdType corners[3] = {cell->GetId(0), cell->GetId(k), cell->GetId(k + 1)};
      for (int corner = 0; corner < 3; ++corner) {
        data->GetPoint(corners[corner], &triangle[7 * corner]);
        for (int c = 0; c < 4; ++c) {
          double value = colours->GetComponent(corners[corner], c) / 255.0;
          triangle[7 * corner + 3 + c] = std::lround((c < 3 ? LinearFromSrgb(value) : value) * 255);
        }
      }
      triangles.push_back(triangle);
    }
  return triangles;
}

// The label of the file's graph node `name`, as a client draws it: the triangles of every
// primitive of its mesh, and for each primitive the bounds its positions are given (low x, y,
// z, then high) and the bounds of the corners its triangles use.
struct FileLabel {
  std::vector<Triangle> triangles;
  std::vector<std::array<double, 6>> given, used;
};

FileLabel FileLabelOf(const BinaryFile& file, const std::string& name) {
  FileLabel label;
  const Json::Value& nodes = file.json["nodes"];
  for (const Json::Value& parent : nodes) {
    if (!parent.isMember("children") || parent.get("name", "").asString() != NameText(name))
      continue;
    const Json::Value& child = nodes[parent["children"][1].asUInt()];
    if (!child.isMember("mesh"))
      continue;
    for (const Json::Value& primitive : file.json["meshes"][child["mesh"].asUInt()]["primitives"]) {
      Json::ArrayIndex positions = primitive["attributes"]["POSITION"].asUInt();
      std::vector<double> xyz = file.Values(positions);
      std::vector<double> rgba = file.Values(primitive["attributes"]["COLOR_0"].asUInt());
      std::vector<double> order = file.Values(primitive["indices"].asUInt());
      std::array<double, 6> given,
          used = {INFINITY, INFINITY, INFINITY, -INFINITY, -INFINITY, -INFINITY};
      for (Json::ArrayIndex axis = 0; axis < 3; ++axis) {
        given[axis] = file.json["accessors"][positions]["min"][axis].asDouble();
        given[3 + axis] = file.json["accessors"][positions]["max"][axis].asDouble();
      }
      for (size_t at = 0; at + 3 <= order.size(); at += 3) {
        Triangle triangle = {};
        for (size_t corner = 0; corner < 3; ++corner) {
          auto point = static_cast<size_t>(order[at + corner]);
          for (size_t axis = 0; axis < 3; ++axis) {
            double value = 3 * point + axis < xyz.size() ? xyz[3 * point + axis] : NAN;
            triangle[7 * corner + axis] = value;
            used[axis] = std::min(used[axis], value);
            used[3 + axis] = std::max(used[3 + axis], value);
          }
          for (size_t c = 0; c < 4; ++c)
            triangle[7 * corner + 3 + c] = 4 * point + c < rgba.size() ? rgba[4 * point + c] : NAN;
        }
        label.triangles.push_back(triangle);
      }
      label.given.push_back(given);
      label.used.push_back(used);
    }
  }
  return label;
}

// A client draws each label as the viewer does: the text source's triangles for its text, in
// their order, every corner where the source put it and in its colour, in one primitive (one
// draw). Labels share their points, so a label's indices reach into the set of all of them;
// the longest names, with every letter at every place, make the largest set there can be. The
// bounds of a label's positions, which clients cull and frame by, are still the label's own.
TEST(GltfLabels, EachTheTextSourcesOwnTrianglesInOneDraw) {
  std::string printable;
  for (int byte = 32; byte < 127; ++byte)
    printable += static_cast<char>(byte);
  // Names of 254 bytes, the longest that a line of the graph file gives whole (at 255 bytes
  // the line's end is read as the next, empty name), with every printable letter at every
  // place.
  std::vector<std::string> longest;
  for (size_t first = 0; first < printable.size(); ++first) {
    std::string name;
    for (size_t at = 0; at < 254; ++at)
      name += printable[(first + at) % printable.size()];
    longest.push_back(name);
  }
  const struct {
    const char* name;
    std::vector<std::string> names;
  } cases[] = {
      {"one letter", {"a"}},
      {"a page and its query", {"/docs/index.html?q=1", "/docs/"}},
      {"every printable letter", {printable}},
      {"blanks alone", {"   "}},
      {"bytes the font does not have", {"caf\xE9", "tab\there"}},
      {"the empty name beside another", {"", "x"}},
      {"the longest names, every letter at every place", longest},
  };
  for (const auto& c : cases) {
    std::string graph = std::to_string(c.names.size()) + "\n";
    for (const std::string& name : c.names)
      graph += name + "\n";
    BinaryFile file = BinaryFileOf(graph + "0\n");
    ASSERT_EQ(file.scene.nodes.size(), c.names.size()) << c.name << ": nodes";
    for (const SceneNode& node : file.scene.nodes) {
      std::string where = std::string(c.name) + ", '" + node.name.substr(0, 40) + "'";
      std::vector<Triangle> want = SourceTriangles(node.labelText);
      FileLabel got = FileLabelOf(file, node.name);
      EXPECT_EQ(got.given.size(), want.empty() ? 0u : 1u) << where << ": primitives";
      ASSERT_EQ(got.triangles.size(), want.size()) << where << ": triangles";
      static const char* fields[7] = {"x", "y", "z", "red", "green", "blue", "alpha"};
      for (size_t t = 0; t < want.size(); ++t)
        for (size_t f = 0; f < 21; ++f)
          ASSERT_EQ(got.triangles[t][f], want[t][f])
              << where << ": triangle " << t << ", corner " << f / 7 << ", " << fields[f % 7];
      for (size_t p = 0; p < got.given.size(); ++p)
        for (size_t f = 0; f < 6; ++f)
          EXPECT_EQ(got.given[p][f], got.used[p][f])
              << where << ": primitive " << p << "'s bounds, " << (f < 3 ? "low " : "high ")
              << fields[f % 3];
    }
  }
}

// A label's pixels as the text source's triangles in `style` paint them, as a client draws
// them: each pixel (x, y) of the source's units whose middle a triangle covers, in its first
// corner's colour (glTF's linear RGBA bytes), later triangles over earlier.
using Pixels = std::map<std::pair<int, int>, std::array<int, 4>>;

Pixels SourcePixels(const std::string& text, const LabelStyle& style) {
  vtkNew<vtkTextSource> source;
  source->SetText(text.c_str());
  source->SetBacking(style.backing);
  source->SetForegroundColor(style.foreground[0], style.foreground[1], style.foreground[2]);
  source->SetBackgroundColor(style.background[0], style.background[1], style.background[2]);
  source->Update();
  vtkPolyData* data = source->GetOutput();
  vtkDataArray* colours = data->GetPointData()->GetScalars();
  Pixels pixels;
  vtkNew<vtkIdList> cell;
  vtkCellArray* polys = data->GetPolys();
  for (polys->InitTraversal(); polys->GetNextCell(cell);)
    for (vtkIdType k = 1; k + 1 < cell->GetNumberOfIds(); ++k) {
      double p[3][3];
      vtkIdType corners[3] = {cell->GetId(0), cell->GetId(k), cell->GetId(k + 1)};
      for (int corner = 0; corner < 3; ++corner)
        data->GetPoint(corners[corner], p[corner]);
      std::array<int, 4> rgba;
      for (int c = 0; c < 4; ++c) {
        double value = colours->GetComponent(corners[0], c) / 255.0;
        rgba[c] = static_cast<int>(std::lround((c < 3 ? LinearFromSrgb(value) : value) * 255));
      }
      double area =
          (p[1][0] - p[0][0]) * (p[2][1] - p[0][1]) - (p[1][1] - p[0][1]) * (p[2][0] - p[0][0]);
      if (area == 0)
        continue;
      int low[2], high[2];
      for (int axis = 0; axis < 2; ++axis) {
        low[axis] = static_cast<int>(std::floor(std::min({p[0][axis], p[1][axis], p[2][axis]})));
        high[axis] = static_cast<int>(std::ceil(std::max({p[0][axis], p[1][axis], p[2][axis]})));
      }
      for (int y = low[1]; y < high[1]; ++y)
        for (int x = low[0]; x < high[0]; ++x) {
          bool inside = true;
          for (int e = 0; e < 3; ++e) {
            const double* a = p[e];
            const double* b = p[(e + 1) % 3];
            inside = inside &&
                     ((b[0] - a[0]) * (y + 0.5 - a[1]) - (b[1] - a[1]) * (x + 0.5 - a[0])) / area >=
                         -1e-6;
          }
          if (inside)
            pixels[{x, y}] = rgba;
        }
    }
  return pixels;
}

// The pixels of `text` as its letters' cells give them, side by side from the origin.
Pixels LetterPixels(const LabelLetters& letters, const std::string& text) {
  Pixels pixels;
  size_t cell = static_cast<size_t>(letters.width * letters.height);
  for (size_t at = 0; at < text.size(); ++at) {
    size_t first = (static_cast<unsigned char>(text[at]) - 1) * cell;
    for (int y = 0; y < letters.height; ++y)
      for (int x = 0; x < letters.width; ++x) {
        char code = letters.pixels.at(first + static_cast<size_t>(y * letters.width + x));
        if (code == '0')
          continue;
        const std::array<uint8_t, 4>& colour = letters.colours.at(static_cast<size_t>(code - '1'));
        pixels[{static_cast<int>(at) * letters.width + x, y}] = {colour[0], colour[1], colour[2],
                                                                 colour[3]};
      }
  }
  return pixels;
}

// The page draws each label from a table of the text source's letters, made from the text
// source's own triangles: whatever the bytes, the style and the length, a label drawn from it
// is pixel for pixel what the label's triangles in the file paint.
TEST(LabelLetters, ALabelFromTheLettersIsWhatItsTrianglesPaint) {
  std::string every, backwards;
  for (int byte = 1; byte < 256; ++byte) {
    every += static_cast<char>(byte);
    backwards = static_cast<char>(byte) + backwards;
  }
  std::string longest;
  for (int at = 0; at < 254; ++at)
    longest += static_cast<char>(33 + at % 94);
  const std::string names[] = {"",
                               "   ",
                               "/docs/index.html?q=1",
                               every,
                               backwards,
                               longest,
                               "caf\xE9 caf\xC3\xA9 \xF0\x9F\x98\x80",
                               "tab\there\x7F\x1B[31m",
                               "</script><img src=x onerror=alert(1)>"};
  const struct {
    const char* name;
    LabelStyle style;
  } styles[] = {
      {"the viewer's: white on a black backing", {1, {1, 1, 1}, {0, 0, 0}}},
      {"no backing", {0, {1, 1, 1}, {0, 0, 0}}},
      {"colours of its own", {1, {0.2, 0.6, 0.9}, {0.5, 0.1, 0}}},
      {"one colour on a backing of the same", {1, {0.4, 0.4, 0.4}, {0.4, 0.4, 0.4}}},
  };
  for (const auto& style : styles) {
    LabelLetters letters = LabelLettersOf(style.style);
    ASSERT_GT(letters.width, 0) << style.name << ": width";
    ASSERT_GT(letters.height, 0) << style.name << ": height";
    ASSERT_EQ(letters.pixels.size(), static_cast<size_t>(255 * letters.width * letters.height))
        << style.name << ": pixels";
    EXPECT_LE(letters.colours.size(), 2u) << style.name << ": colours";
    for (const std::string& name : names) {
      std::string where = std::string(style.name) + ", '" + name.substr(0, 30) + "'";
      Pixels want = SourcePixels(name, style.style), got = LetterPixels(letters, name);
      EXPECT_EQ(got.size(), want.size()) << where << ": pixels shown";
      static const char* channels[4] = {"red", "green", "blue", "alpha"};
      for (const auto& [at, colour] : want) {
        auto found = got.find(at);
        ASSERT_NE(found, got.end())
            << where << ": pixel " << at.first << "," << at.second << " is clear";
        for (size_t c = 0; c < 4; ++c)
          ASSERT_EQ(found->second[c], colour[c])
              << where << ": pixel " << at.first << "," << at.second << ", " << channels[c];
      }
    }
  }
}

// ---- The scene the files are written from ---------------------------------------------------

// The props' own numbers, read back from each prop before it is released: the sphere on the
// node, the label beside it, the line between two nodes' centres in the source's colour.
TEST(GraphScene, EachPropReadBackBeforeItIsReleased) {
  ScratchFolder folder;
  folder.Write("referer_final_b.txt", ThreeNodeGraph);
  GraphScene scene = LoadGraphScene(folder.path, 1, nullptr);
  ASSERT_EQ(scene.nodes.size(), 3u);
  const struct {
    const char* name;
    double centre[3];
  } nodes[] = {{"a", {-10, 1, -6}}, {"b", {-3, 8, 7}}, {"c", {4, 0, -4}}};
  for (size_t i = 0; i < 3; ++i) {
    const SceneNode& node = scene.nodes[i];
    SCOPED_TRACE(nodes[i].name);
    EXPECT_EQ(node.name, nodes[i].name) << "name";
    EXPECT_EQ(node.labelText, nodes[i].name) << "label text";
    for (int axis = 0; axis < 3; ++axis) {
      EXPECT_EQ(node.sphereCentre[axis], nodes[i].centre[axis]) << "sphere centre " << axis;
      EXPECT_EQ(node.sphereColour[axis], node.colour[axis]) << "sphere colour " << axis;
      EXPECT_EQ(node.labelScale[axis], 0.05) << "label scale " << axis;
    }
    EXPECT_EQ(node.sphere.radius, 1.0) << "radius";
    EXPECT_EQ(node.sphere.thetaResolution, 16) << "theta resolution";
    EXPECT_EQ(node.labelMatrix[3], nodes[i].centre[0] + 0.5) << "label x";
    EXPECT_EQ(node.labelMatrix[7], nodes[i].centre[1]) << "label y";
    EXPECT_EQ(node.labelBox[0], nodes[i].centre[0] + 0.5) << "label box's low x";
  }
  const struct { int32_t source, destination; } edges[] = {{0, 1}, {1, 2}};
  ASSERT_EQ(scene.edges.size(), 2u);
  for (size_t e = 0; e < 2; ++e) {
    const SceneEdge& edge = scene.edges[e];
    EXPECT_EQ(edge.source, edges[e].source) << "edge " << e << ": source";
    EXPECT_EQ(edge.destination, edges[e].destination) << "edge " << e << ": destination";
    for (int axis = 0; axis < 3; ++axis) {
      EXPECT_EQ(edge.from[axis], nodes[edge.source].centre[axis]) << "edge " << e << " from";
      EXPECT_EQ(edge.to[axis], nodes[edge.destination].centre[axis]) << "edge " << e << " to";
      EXPECT_EQ(edge.colour[axis], scene.nodes[edge.source].colour[axis]) << "edge " << e;
    }
  }
  // The bounds hold every sphere whole: sixteen sides reach 0.9945 of the radius across and
  // the whole radius at the poles, along z.
  EXPECT_NEAR(scene.bounds[0], -10.9945219, 1e-6) << "low x, a's sphere";
  EXPECT_NEAR(scene.bounds[1], 4.9945219, 1e-6) << "high x, c's sphere";
  EXPECT_EQ(scene.bounds[4], -7) << "low z, a's sphere";
  EXPECT_EQ(scene.bounds[5], 8) << "high z, b's sphere";
}

// The load is told the sizes once the file is read, before the props; an empty graph has
// bounds that hold nothing, and its camera stays where the toolkit puts a new one.
TEST(GraphScene, TellsItsSizesAndFitsNoCameraToNothing) {
  const struct {
    const char* graph;
    size_t nodes, edges;
  } cases[] = {{"3\na\nb\nc\n2\na\nb\nb\nc\n", 3, 2},
               {"2\na\nb\n3\na\nnobody\nb\na\na\na\n", 2, 2},
               {"0\n0\n", 0, 0}};
  for (const auto& c : cases) {
    ScratchFolder folder;
    folder.Write("referer_final_b.txt", c.graph);
    size_t toldNodes = 99, toldEdges = 99;
    GraphScene scene = LoadGraphScene(folder.path, 1, nullptr, [&](size_t nodes, size_t edges) {
      toldNodes = nodes;
      toldEdges = edges;
    });
    EXPECT_EQ(toldNodes, c.nodes) << c.graph;
    EXPECT_EQ(toldEdges, c.edges) << c.graph;
    EXPECT_EQ(scene.nodes.size(), c.nodes) << c.graph;
    EXPECT_EQ(scene.edges.size(), c.edges) << c.graph;
    if (c.nodes == 0) {
      EXPECT_GT(scene.bounds[0], scene.bounds[1]) << "bounds of nothing";
      EXPECT_EQ(scene.camera.position[2], 1) << "the toolkit's own camera";
    }
  }
}

} // namespace
