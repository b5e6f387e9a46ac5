#include "snapshot/scene_export.h"

#include "text/utf8.h"

#include <vtkCellArray.h>
#include <vtkDataArray.h>
#include <vtkMath.h>
#include <vtkMatrix4x4.h>
#include <vtkNew.h>
#include <vtkPointData.h>
#include <vtkPoints.h>
#include <vtkPolyData.h>
#include <vtkSphereSource.h>
#include <vtkTextSource.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <map>
#include <tuple>
#include <unordered_map>
#include <utility>
#include <vector>

namespace snapshot {

// ---- Text and colour -----------------------------------------------------------------------

std::string NameText(const std::string& bytes) {
  std::string text;
  for (size_t at = 0; at < bytes.size();) {
    size_t length = Utf8CharacterAt(bytes, at);
    if (length == 0) {
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "\\x%02X", static_cast<unsigned char>(bytes[at]));
      text += escaped;
      length = 1;
    } else {
      text.append(bytes, at, length);
    }
    at += length;
  }
  return text;
}

double LinearFromSrgb(double c) {
  return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
}

SceneFormat SceneFormatFor(const std::string& path) {
  std::string end = path.size() >= 4 ? path.substr(path.size() - 4) : "";
  std::transform(end.begin(), end.end(), end.begin(), ::tolower);
  return end == ".glb" ? SceneFormat::Binary : SceneFormat::Text;
}

namespace {

// ---- The file's one buffer and its JSON ------------------------------------------------------

constexpr int FloatComponents = 5126;
constexpr int UnsignedByteComponents = 5121;
constexpr int UnsignedShortComponents = 5123;
constexpr int UnsignedIntComponents = 5125;
constexpr int ArrayBuffer = 34962;
constexpr int ElementArrayBuffer = 34963;
constexpr int TrianglesMode = 4;
constexpr int LinesMode = 1;

// One JSON object's text, written member by member in the order of its keys, which is the
// order jsoncpp gives them: by their bytes.
class JsonObject {
public:
  JsonObject& Key(const char* key) {
    text += text.size() == 1 ? "\"" : ",\"";
    text += key;
    text += "\":";
    return *this;
  }
  JsonObject& Integer(const char* key, long long value) {
    Key(key).text += std::to_string(value);
    return *this;
  }
  JsonObject& Number(const char* key, double value) {
    Key(key).text += GltfJsonNumber(value);
    return *this;
  }
  JsonObject& String(const char* key, const std::string& value) {
    Key(key).text += GltfJsonString(value);
    return *this;
  }
  JsonObject& Numbers(const char* key, const double* values, int count) {
    Key(key).text += '[';
    for (int i = 0; i < count; ++i) {
      if (i > 0)
        text += ',';
      text += GltfJsonNumber(values[i]);
    }
    text += ']';
    return *this;
  }
  JsonObject& Raw(const char* key, const std::string& json) {
    Key(key).text += json;
    return *this;
  }
  // The object's text, closed.
  std::string Close() { return std::move(text) + "}"; }

private:
  std::string text = "{";
};

// The elements of one JSON array, kept open so that more can be added.
struct JsonArray {
  std::string text;
  int count = 0;

  // Adds `json` as the next element; returns its index.
  int Add(const std::string& json) {
    if (count > 0)
      text += ',';
    text += json;
    return count++;
  }
  std::string Closed() const { return "[" + text + "]"; }
};

// Gathers the binary data of every accessor into the one buffer, each view aligned to four
// bytes, and the JSON arrays that describe them and the rest of the scene. The JSON is text
// from the start: a tree of it would hold most of the export's memory.
class GltfFile {
public:
  // Adds `count` elements of `type` ("VEC3", "SCALAR"...) made of `components` from `bytes`
  // as one view and one accessor, with bounds when `low` and `high` are given (three each);
  // returns the accessor.
  int AddAccessor(const void* bytes, size_t size, int components, const char* type, size_t count,
                  int target, bool normalized = false, const float* low = nullptr,
                  const float* high = nullptr) {
    return AddAccessorOf(AddView(bytes, size, target), components, type, count, normalized, low,
                         high);
  }

  // Adds `bytes` to the buffer as one view, aligned to four bytes; returns the view. A view of
  // points that several accessors read says the bytes of each point, its `stride`, as glTF asks
  // of it; 0 leaves it out.
  int AddView(const void* bytes, size_t size, int target, int stride = 0) {
    while (buffer.size() % 4 != 0)
      buffer.push_back('\0');
    JsonObject view;
    view.Integer("buffer", 0)
        .Integer("byteLength", static_cast<long long>(size))
        .Integer("byteOffset", static_cast<long long>(buffer.size()));
    if (stride > 0)
      view.Integer("byteStride", stride);
    int index = bufferViews.Add(view.Integer("target", target).Close());
    buffer.append(static_cast<const char*>(bytes), size);
    return index;
  }

  // An accessor of the first `count` elements of view `view`, as AddAccessor describes them.
  int AddAccessorOf(int view, int components, const char* type, size_t count, bool normalized,
                    const float* low, const float* high) {
    JsonObject accessor;
    accessor.Integer("bufferView", view)
        .Integer("componentType", components)
        .Integer("count", static_cast<long long>(count));
    if (low != nullptr && high != nullptr) {
      const double lowest[3] = {low[0], low[1], low[2]}, highest[3] = {high[0], high[1], high[2]};
      accessor.Numbers("max", highest, 3).Numbers("min", lowest, 3);
    }
    if (normalized)
      accessor.Raw("normalized", "true");
    return accessors.Add(accessor.String("type", type).Close());
  }

  // Positions, with the bounds glTF requires of them.
  int AddPositions(const std::vector<float>& xyz) {
    float low[3], high[3];
    for (int axis = 0; axis < 3; ++axis) {
      low[axis] = xyz.empty() ? 0 : xyz[axis];
      high[axis] = low[axis];
      for (size_t i = axis; i < xyz.size(); i += 3) {
        low[axis] = std::min(low[axis], xyz[i]);
        high[axis] = std::max(high[axis], xyz[i]);
      }
    }
    return AddAccessor(xyz.data(), xyz.size() * sizeof(float), FloatComponents, "VEC3",
                       xyz.size() / 3, ArrayBuffer, false, low, high);
  }

  // Vertex indices, as 16-bit numbers when they fit.
  int AddIndices(const std::vector<uint32_t>& indices, size_t vertices) {
    if (vertices <= 65535) {
      std::vector<uint16_t> small(indices.begin(), indices.end());
      return AddAccessor(small.data(), small.size() * 2, UnsignedShortComponents, "SCALAR",
                         small.size(), ElementArrayBuffer);
    }
    return AddAccessor(indices.data(), indices.size() * 4, UnsignedIntComponents, "SCALAR",
                       indices.size(), ElementArrayBuffer);
  }

  // A material of one colour (sRGB, 0 to 1), lit as the spheres are or unlit, each made once.
  int Material(const double colour[3], bool lit) {
    std::array<double, 4> key = {colour[0], colour[1], colour[2], lit ? 1.0 : 0.0};
    auto found = materials.find(key);
    if (found != materials.end())
      return found->second;
    const double factor[4] = {LinearFromSrgb(colour[0]), LinearFromSrgb(colour[1]),
                              LinearFromSrgb(colour[2]), 1.0};
    // The toolkit draws both faces of every polygon; the labels face away from the camera
    // of the first frame.
    JsonObject material;
    material.Raw("doubleSided", "true");
    if (!lit) {
      material.Raw("extensions", "{\"KHR_materials_unlit\":{}}");
      usesUnlit = true;
    }
    // The toolkit's default surface: diffuse only, no specular highlight.
    material.Raw("pbrMetallicRoughness", JsonObject()
                                             .Numbers("baseColorFactor", factor, 4)
                                             .Number("metallicFactor", 0.0)
                                             .Number("roughnessFactor", 1.0)
                                             .Close());
    int index = materialList.Add(material.Close());
    materials[key] = index;
    return index;
  }

  // A mesh of one primitive, each combination made once.
  int Mesh(int positions, int normals, int colours, int indices, int material, int mode) {
    std::array<int, 6> key = {positions, normals, colours, indices, material, mode};
    auto found = meshes.find(key);
    if (found != meshes.end())
      return found->second;
    int index =
        AddMesh("[" + Primitive(positions, normals, colours, indices, material, mode) + "]");
    meshes[key] = index;
    return index;
  }

  // A mesh of the primitives `primitives` (their JSON array); returns its index.
  int AddMesh(const std::string& primitives) {
    return meshList.Add("{\"primitives\":" + primitives + "}");
  }

  // The JSON of one primitive; -1 leaves a member out.
  static std::string Primitive(int positions, int normals, int colours, int indices, int material,
                               int mode) {
    JsonObject attributes;
    if (colours >= 0)
      attributes.Integer("COLOR_0", colours);
    if (normals >= 0)
      attributes.Integer("NORMAL", normals);
    attributes.Integer("POSITION", positions);
    JsonObject primitive;
    primitive.Raw("attributes", attributes.Close());
    if (indices >= 0)
      primitive.Integer("indices", indices);
    primitive.Integer("material", material).Integer("mode", mode);
    return primitive.Close();
  }

  // Adds a node, the text of its object; returns its index.
  int AddNode(const std::string& node) { return nodes.Add(node); }

  // The whole JSON text: the members that are there, in the order of their keys.
  std::string Json(const std::string& asset, const std::string& cameras, const std::string& buffers,
                   const std::string& roots) const {
    JsonObject json;
    if (accessors.count > 0)
      json.Raw("accessors", accessors.Closed());
    json.Raw("asset", asset);
    if (bufferViews.count > 0)
      json.Raw("bufferViews", bufferViews.Closed());
    if (!buffers.empty())
      json.Raw("buffers", buffers);
    json.Raw("cameras", cameras);
    if (usesUnlit)
      json.Raw("extensionsUsed", "[\"KHR_materials_unlit\"]");
    if (materialList.count > 0)
      json.Raw("materials", materialList.Closed());
    if (meshList.count > 0)
      json.Raw("meshes", meshList.Closed());
    json.Raw("nodes", nodes.Closed());
    json.Integer("scene", 0);
    json.Raw("scenes", "[{\"nodes\":" + roots + "}]");
    return json.Close();
  }

  std::string buffer;
  bool usesUnlit = false;

private:
  JsonArray accessors, bufferViews, materialList, meshList, nodes;
  std::map<std::array<double, 4>, int> materials;
  std::map<std::array<int, 6>, int> meshes;
};

// ---- Shared meshes ---------------------------------------------------------------------------

// A triangle mesh's data: positions, optional normals and colours, indices.
struct Geometry {
  int positions = -1;
  int normals = -1;
  int colours = -1;
  int indices = -1;
};

// The colour scalars of `data`'s points, if it has them, or null.
vtkDataArray* ColourScalars(vtkPolyData* data) {
  vtkDataArray* scalars = data->GetPointData()->GetScalars();
  return scalars != nullptr && scalars->GetNumberOfComponents() >= 3 ? scalars : nullptr;
}

// Point `i`'s colour of the sRGB bytes `scalars` as glTF's linear RGBA bytes, into `rgba`
// (four bytes); opaque where the scalars have no alpha.
void LinearColourBytes(vtkDataArray* scalars, vtkIdType i, uint8_t* rgba) {
  for (int c = 0; c < 4; ++c) {
    double value = c < scalars->GetNumberOfComponents() ? scalars->GetComponent(i, c) : 255;
    double linear = c < 3 ? LinearFromSrgb(value / 255.0) : value / 255.0;
    rgba[c] = static_cast<uint8_t>(std::lround(linear * 255.0));
  }
}

// The polygons of `data` as triangles (fans), with its normals and its colour scalars, if
// any; the colours as glTF's linear RGBA bytes.
Geometry AddPolygons(GltfFile* file, vtkPolyData* data) {
  Geometry geometry;
  vtkIdType count = data->GetNumberOfPoints();
  std::vector<float> xyz;
  xyz.reserve(static_cast<size_t>(count) * 3);
  for (vtkIdType i = 0; i < count; ++i) {
    double p[3];
    data->GetPoint(i, p);
    xyz.insert(xyz.end(),
               {static_cast<float>(p[0]), static_cast<float>(p[1]), static_cast<float>(p[2])});
  }
  geometry.positions = file->AddPositions(xyz);
  if (vtkDataArray* normals = data->GetPointData()->GetNormals()) {
    std::vector<float> n;
    for (vtkIdType i = 0; i < count; ++i) {
      double v[3];
      normals->GetTuple(i, v);
      n.insert(n.end(),
               {static_cast<float>(v[0]), static_cast<float>(v[1]), static_cast<float>(v[2])});
    }
    geometry.normals =
        file->AddAccessor(n.data(), n.size() * 4, FloatComponents, "VEC3", count, ArrayBuffer);
  }
  if (vtkDataArray* scalars = ColourScalars(data)) {
    std::vector<uint8_t> rgba(static_cast<size_t>(count) * 4);
    for (vtkIdType i = 0; i < count; ++i)
      LinearColourBytes(scalars, i, &rgba[4 * static_cast<size_t>(i)]);
    geometry.colours = file->AddAccessor(rgba.data(), rgba.size(), UnsignedByteComponents, "VEC4",
                                         count, ArrayBuffer, true);
  }
  std::vector<uint32_t> indices;
  vtkCellArray* polys = data->GetPolys();
  vtkNew<vtkIdList> cell;
  for (polys->InitTraversal(); polys->GetNextCell(cell);)
    for (vtkIdType k = 1; k + 1 < cell->GetNumberOfIds(); ++k)
      indices.insert(indices.end(),
                     {static_cast<uint32_t>(cell->GetId(0)), static_cast<uint32_t>(cell->GetId(k)),
                      static_cast<uint32_t>(cell->GetId(k + 1))});
  geometry.indices = file->AddIndices(indices, static_cast<size_t>(count));
  return geometry;
}

// The sphere of `shape` at the origin: every node's sphere is this mesh, moved.
Geometry SphereGeometry(GltfFile* file, const SphereShape& shape) {
  vtkNew<vtkSphereSource> sphere;
  sphere->SetRadius(shape.radius);
  sphere->SetThetaResolution(shape.thetaResolution);
  sphere->SetPhiResolution(shape.phiResolution);
  sphere->SetStartTheta(shape.startTheta);
  sphere->SetEndTheta(shape.endTheta);
  sphere->SetStartPhi(shape.startPhi);
  sphere->SetEndPhi(shape.endPhi);
  sphere->SetLatLongTessellation(shape.latLongTessellation);
  sphere->SetCenter(0, 0, 0);
  sphere->Update();
  return AddPolygons(file, sphere->GetOutput());
}

// The text source draws a label as rectangles of its letters' pixels, each rectangle with
// four points of its own, at whole numbers of its own units and in the foreground's or the
// background's colour: among all the labels, few points are distinct. The labels share one
// set of points, each distinct point (its place and its colour) once, and each label is one
// primitive of its own triangles, indices into that set: one draw a label whatever its length,
// every point where the text source put it, and a label costs the file its triangles alone.
//
// The set is in the order of the points' x, then y, z and colour, and each label's primitive
// takes its first points up to the last one the label uses: since every label starts at x = 0,
// those are the points within the label's own width, so that the bounds glTF gives each
// primitive are the label's own, as a client's culling and framing want them.

// A label point: x, y and z, then the linear RGBA bytes in one word.
using LabelPoint = std::tuple<float, float, float, uint32_t>;

// A label point's hash, from the bits of its four words: the set is looked up once for each
// point of every label.
struct LabelPointHash {
  size_t operator()(const LabelPoint& point) const {
    uint32_t words[4];
    std::memcpy(&words[0], &std::get<0>(point), 4);
    std::memcpy(&words[1], &std::get<1>(point), 4);
    std::memcpy(&words[2], &std::get<2>(point), 4);
    words[3] = std::get<3>(point);
    uint64_t hash = 1469598103934665603ull; // FNV-1a, a word at a time
    for (uint32_t word : words)
      hash = (hash ^ word) * 1099511628211ull;
    return static_cast<size_t>(hash ^ (hash >> 32));
  }
};

// What makes two labels draw the same: their text and the text source's style.
using LabelKey = std::pair<std::string, std::array<double, 7>>;

LabelKey LabelKeyOf(const SceneNode& node) {
  const LabelStyle& style = node.labelStyle;
  return {node.labelText,
          {1.0 * style.backing, style.foreground[0], style.foreground[1], style.foreground[2],
           style.background[0], style.background[1], style.background[2]}};
}

// The text source's output for `text` in `style`, each point as a label point; calls
// `triangle` with each triangle (the fans of its rectangles, as the toolkit draws them), as
// the indices of its three points among those.
template <typename Triangle>
std::vector<LabelPoint> LabelOf(const std::string& text, const LabelStyle& style,
                                const Triangle& triangle) {
  vtkNew<vtkTextSource> source;
  source->SetText(text.c_str());
  source->SetBacking(style.backing);
  source->SetForegroundColor(style.foreground[0], style.foreground[1], style.foreground[2]);
  source->SetBackgroundColor(style.background[0], style.background[1], style.background[2]);
  source->Update();
  vtkPolyData* data = source->GetOutput();
  vtkDataArray* scalars = ColourScalars(data);
  std::vector<LabelPoint> points;
  points.reserve(static_cast<size_t>(data->GetNumberOfPoints()));
  // A label has two colours: each is made linear once.
  std::map<std::array<double, 4>, uint32_t> linear;
  for (vtkIdType i = 0; i < data->GetNumberOfPoints(); ++i) {
    double p[3];
    data->GetPoint(i, p);
    uint32_t colour = 0xFFFFFFFF;
    if (scalars != nullptr) {
      std::array<double, 4> own = {255, 255, 255, 255};
      for (int c = 0; c < 4 && c < scalars->GetNumberOfComponents(); ++c)
        own[static_cast<size_t>(c)] = scalars->GetComponent(i, c);
      auto [found, added] = linear.emplace(own, 0);
      if (added) {
        uint8_t rgba[4];
        LinearColourBytes(scalars, i, rgba);
        std::memcpy(&found->second, rgba, 4);
      }
      colour = found->second;
    }
    points.emplace_back(static_cast<float>(p[0]), static_cast<float>(p[1]),
                        static_cast<float>(p[2]), colour);
  }
  vtkCellArray* polys = data->GetPolys();
  vtkNew<vtkIdList> cell;
  for (polys->InitTraversal(); polys->GetNextCell(cell);)
    for (vtkIdType k = 1; k + 1 < cell->GetNumberOfIds(); ++k)
      triangle(cell->GetId(0), cell->GetId(k), cell->GetId(k + 1));
  return points;
}

// The labels' meshes, one for each distinct label of the scene, each of one primitive of the
// shared points: for each of `scene`'s nodes, its label's mesh, or -1 where the label draws
// nothing (glTF has no accessor of no elements). The set of points is known once every label
// has been drawn, and the labels' indices only then, so each label is drawn twice rather than
// holding every label's triangles at once. A label's indices are 16-bit numbers where its
// points fit them, as they always do with the toolkit's font: every letter at every place of
// names of the longest (255 bytes) makes 62,732 points.
std::vector<int> AddLabelMeshes(GltfFile* file, const GraphScene& scene) {
  std::map<LabelKey, size_t> distinct; // each distinct label's place in `first`
  std::vector<size_t> first;           // the node each distinct label was first met at
  std::vector<size_t> labelOf;         // each node's label's place in `first`
  std::unordered_map<LabelPoint, uint32_t, LabelPointHash> points; // each point's index
  auto none = [](vtkIdType, vtkIdType, vtkIdType) {};
  for (size_t n = 0; n < scene.nodes.size(); ++n) {
    auto [found, added] = distinct.emplace(LabelKeyOf(scene.nodes[n]), first.size());
    if (added) {
      first.push_back(n);
      for (const LabelPoint& point :
           LabelOf(scene.nodes[n].labelText, scene.nodes[n].labelStyle, none))
        points.emplace(point, 0);
    }
    labelOf.push_back(found->second);
  }
  std::vector<int> meshes(scene.nodes.size(), -1);
  if (points.empty())
    return meshes;

  // The points in their order, and the bounds of each run of them from the first.
  std::vector<LabelPoint> order;
  order.reserve(points.size());
  for (const auto& found : points)
    order.push_back(found.first);
  std::sort(order.begin(), order.end());
  std::vector<float> xyz;
  std::vector<uint32_t> colours;
  std::vector<std::array<float, 6>> bounds; // low x, y, z, high x, y, z of points 0 to i
  for (const LabelPoint& point : order) {
    points[point] = static_cast<uint32_t>(colours.size());
    const float at[3] = {std::get<0>(point), std::get<1>(point), std::get<2>(point)};
    std::array<float, 6> box = {at[0], at[1], at[2], at[0], at[1], at[2]};
    if (!bounds.empty())
      for (int axis = 0; axis < 3; ++axis) {
        box[axis] = std::min(bounds.back()[axis], at[axis]);
        box[3 + axis] = std::max(bounds.back()[3 + axis], at[axis]);
      }
    bounds.push_back(box);
    xyz.insert(xyz.end(), at, at + 3);
    colours.push_back(std::get<3>(point));
  }
  int positionView = file->AddView(xyz.data(), xyz.size() * sizeof(float), ArrayBuffer, 12);
  int colourView = file->AddView(colours.data(), colours.size() * 4, ArrayBuffer, 4);
  // The letters carry their own colours; the material only keeps lights off them.
  const double white[3] = {1, 1, 1};
  int material = file->Material(white, false);
  std::map<size_t, std::pair<int, int>> runs; // the accessors of the first points, by count
  std::vector<int> meshOf;
  for (size_t node : first) {
    std::vector<uint32_t> triangles;
    std::vector<uint32_t> own;
    for (const LabelPoint& point :
         LabelOf(scene.nodes[node].labelText, scene.nodes[node].labelStyle,
                 [&](vtkIdType a, vtkIdType b, vtkIdType c) {
                   triangles.insert(triangles.end(),
                                    {static_cast<uint32_t>(a), static_cast<uint32_t>(b),
                                     static_cast<uint32_t>(c)});
                 }))
      own.push_back(points.at(point));
    if (triangles.empty()) {
      meshOf.push_back(-1);
      continue;
    }
    uint32_t last = 0;
    for (uint32_t& corner : triangles) {
      corner = own[corner];
      last = std::max(last, corner);
    }
    size_t count = last + 1;
    auto run = runs.find(count);
    if (run == runs.end()) {
      const std::array<float, 6>& box = bounds[last];
      run =
          runs.emplace(count,
                       std::make_pair(file->AddAccessorOf(positionView, FloatComponents, "VEC3",
                                                          count, false, box.data(), box.data() + 3),
                                      file->AddAccessorOf(colourView, UnsignedByteComponents,
                                                          "VEC4", count, true, nullptr, nullptr)))
              .first;
    }
    meshOf.push_back(file->Mesh(run->second.first, -1, run->second.second,
                                file->AddIndices(triangles, count), material, TrianglesMode));
  }
  for (size_t n = 0; n < scene.nodes.size(); ++n)
    meshes[n] = meshOf[labelOf[n]];
  return meshes;
}

} // namespace

LabelLetters LabelLettersOf(const LabelStyle& style) {
  std::string every;
  for (int byte = 1; byte < 256; ++byte)
    every += static_cast<char>(byte);
  constexpr int Bytes = 255;
  auto none = [](vtkIdType, vtkIdType, vtkIdType) {};
  // The cells' size from the letters on their backing, which covers each cell whole.
  LabelStyle backed = style;
  backed.backing = 1;
  float right = 0, top = 0;
  for (const LabelPoint& point : LabelOf(every, backed, none)) {
    right = std::max(right, std::get<0>(point));
    top = std::max(top, std::get<1>(point));
  }
  LabelLetters letters;
  letters.width = static_cast<int>(std::lround(right / Bytes));
  letters.height = static_cast<int>(std::lround(top));
  size_t across = static_cast<size_t>(letters.width) * Bytes;
  size_t rows = static_cast<size_t>(letters.height);

  // Each pixel whose middle a triangle covers, or lies on an edge of, in the colour of the
  // triangle's first point, later triangles over earlier, as a client fills them: the
  // triangles halve rectangles at whole units, so that each pixel is one rectangle's or none's.
  std::vector<std::array<uint32_t, 3>> triangles;
  std::vector<LabelPoint> points =
      LabelOf(every, style, [&](vtkIdType a, vtkIdType b, vtkIdType c) {
        triangles.push_back(
            {static_cast<uint32_t>(a), static_cast<uint32_t>(b), static_cast<uint32_t>(c)});
      });
  std::vector<uint32_t> painted(across * rows);
  std::vector<bool> covered(across * rows);
  for (const auto& triangle : triangles) {
    double x[3], y[3];
    for (int k = 0; k < 3; ++k) {
      x[k] = std::get<0>(points[triangle[k]]);
      y[k] = std::get<1>(points[triangle[k]]);
    }
    double area = (x[1] - x[0]) * (y[2] - y[0]) - (y[1] - y[0]) * (x[2] - x[0]);
    if (area == 0)
      continue;
    auto low = [](const double* v) { return std::floor(std::min({v[0], v[1], v[2]})); };
    auto high = [](const double* v) { return std::ceil(std::max({v[0], v[1], v[2]})); };
    for (double row = std::max(0.0, low(y)); row < std::min<double>(rows, high(y)); ++row)
      for (double column = std::max(0.0, low(x)); column < std::min<double>(across, high(x));
           ++column) {
        double px = column + 0.5, py = row + 0.5;
        bool inside = true;
        for (int k = 0; k < 3 && inside; ++k) {
          int next = (k + 1) % 3;
          double side = ((x[next] - x[k]) * (py - y[k]) - (y[next] - y[k]) * (px - x[k])) / area;
          inside = side >= -1e-6;
        }
        if (!inside)
          continue;
        size_t at = static_cast<size_t>(row) * across + static_cast<size_t>(column);
        painted[at] = std::get<3>(points[triangle[0]]);
        covered[at] = true;
      }
  }

  // Cell by cell, in the order of the bytes, each pixel as the code of its colour.
  letters.pixels.reserve(across * rows);
  for (size_t cell = 0; cell < Bytes; ++cell)
    for (size_t row = 0; row < rows; ++row)
      for (size_t column = 0; column < static_cast<size_t>(letters.width); ++column) {
        size_t at = row * across + cell * static_cast<size_t>(letters.width) + column;
        if (!covered[at]) {
          letters.pixels += '0';
          continue;
        }
        std::array<uint8_t, 4> rgba;
        std::memcpy(rgba.data(), &painted[at], 4);
        auto known = std::find(letters.colours.begin(), letters.colours.end(), rgba);
        if (known == letters.colours.end())
          known = letters.colours.insert(known, rgba);
        letters.pixels += static_cast<char>('1' + (known - letters.colours.begin()));
      }
  return letters;
}

namespace {

// The rotation (x, y, z, w) of the rotation matrix in the upper left of `m` (row by row).
std::array<double, 4> RotationOf(const double m[16]) {
  double r[3][3];
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j)
      r[i][j] = m[4 * i + j];
  double q[4]; // w, x, y, z
  vtkMath::Matrix3x3ToQuaternion(r, q);
  double length = std::sqrt(q[0] * q[0] + q[1] * q[1] + q[2] * q[2] + q[3] * q[3]);
  return {q[1] / length, q[2] / length, q[3] / length, q[0] / length};
}

// ---- The parts of the scene ------------------------------------------------------------------

// The camera node: the viewer's camera after its fit, placed camera to world (glTF's camera
// looks down its own -z with +y up, as the toolkit's does), and planes that hold the whole
// scene however it is turned about its centre. Its lens is `cameras`, the file's one.
constexpr const char* CameraName = "graphview camera";
constexpr const char* EdgesName = "graphview edges";

int AddCamera(GltfFile* file, const GraphScene& scene, std::string* cameras) {
  const SceneCamera& camera = scene.camera;
  vtkNew<vtkMatrix4x4> cameraToWorld;
  cameraToWorld->DeepCopy(camera.viewTransform);
  cameraToWorld->Invert();

  // Every prop lies within `radius` of `centre`; turning keeps the camera's distance to the
  // focal point, which the fit put at the centre. The far plane leaves a margin, so that a
  // viewer's zoom may also move the camera back a little.
  const double* bounds = scene.bounds;
  double centre[3] = {0, 0, 0};
  double radius = 1;
  if (vtkMath::AreBoundsInitialized(bounds)) {
    double half[3];
    for (int axis = 0; axis < 3; ++axis) {
      centre[axis] = (bounds[2 * axis] + bounds[2 * axis + 1]) / 2;
      half[axis] = (bounds[2 * axis + 1] - bounds[2 * axis]) / 2;
    }
    radius = std::max(vtkMath::Norm(half), 1e-6);
  }
  double distance = std::sqrt(vtkMath::Distance2BetweenPoints(camera.position, centre));
  double nearest = distance - radius;
  double znear = nearest > 0 ? nearest / 2 : distance / 1000 + 1e-6;
  double zfar = 2 * (distance + radius);
  // A viewer that keeps these planes lets its user zoom in to read a label, a few sphere
  // radii from it: the near plane a tenth of a sphere's radius away keeps the spheres beside
  // it, and, with scenes a few hundred radii across, still leaves a 24-bit depth buffer
  // enough to tell the spheres apart.
  if (!scene.nodes.empty() && scene.nodes.front().sphere.radius > 0)
    znear = std::min(znear, scene.nodes.front().sphere.radius / 10);

  std::string perspective = JsonObject()
                                .Number("aspectRatio", 1.0)
                                .Number("yfov", vtkMath::RadiansFromDegrees(camera.viewAngle))
                                .Number("zfar", zfar)
                                .Number("znear", znear)
                                .Close();
  *cameras = "[" +
             JsonObject()
                 .String("name", CameraName)
                 .Raw("perspective", perspective)
                 .String("type", "perspective")
                 .Close() +
             "]";

  double translation[3] = {cameraToWorld->GetElement(0, 3), cameraToWorld->GetElement(1, 3),
                           cameraToWorld->GetElement(2, 3)};
  std::array<double, 4> rotation = RotationOf(cameraToWorld->GetData());
  return file->AddNode(JsonObject()
                           .Integer("camera", 0)
                           .String("name", CameraName)
                           .Numbers("rotation", rotation.data(), 4)
                           .Numbers("translation", translation, 3)
                           .Close());
}

// The node's sphere: the shared sphere mesh in the node's colour, moved to the sphere's centre.
int AddSphere(GltfFile* file, const SceneNode& node,
              std::map<std::array<double, 7>, Geometry>* spheres) {
  const SphereShape& source = node.sphere;
  std::array<double, 7> shape = {source.radius,
                                 source.startTheta,
                                 source.endTheta,
                                 source.startPhi,
                                 source.endPhi,
                                 1.0 * source.thetaResolution,
                                 1.0 * source.phiResolution};
  if (!spheres->count(shape))
    (*spheres)[shape] = SphereGeometry(file, source);
  const Geometry& sphere = (*spheres)[shape];
  int mesh = file->Mesh(sphere.positions, sphere.normals, -1, sphere.indices,
                        file->Material(node.sphereColour, true), TrianglesMode);
  return file->AddNode(
      JsonObject().Integer("mesh", mesh).Numbers("translation", node.sphereCentre, 3).Close());
}

// The node's label: its actor's placing of its mesh, `mesh` (none for -1).
int AddLabel(GltfFile* file, const SceneNode& node, int mesh) {
  JsonObject label;
  if (mesh >= 0)
    label.Integer("mesh", mesh);
  const double* matrix = node.labelMatrix;
  std::array<double, 4> rotation = RotationOf(matrix);
  if (rotation[3] < 1 - 1e-12)
    label.Numbers("rotation", rotation.data(), 4);
  const double* scale = node.labelScale;
  if (scale[0] != 1 || scale[1] != 1 || scale[2] != 1)
    label.Numbers("scale", scale, 3);
  double translation[3] = {matrix[3], matrix[7], matrix[11]};
  label.Numbers("translation", translation, 3);
  return file->AddNode(label.Close());
}

// Every edge's line, in one node of one primitive of lines from end to end, each line in its
// colour by its two points' colours (linear, as glTF's are): one draw for them all, however
// many the edges and their colours. An edge from a node to itself, or to a node at the same
// place, draws nothing in the viewer and is left out. Returns the node, or -1 for no lines.
int AddEdges(GltfFile* file, const GraphScene& scene) {
  std::vector<float> ends, colours;
  for (const SceneEdge& edge : scene.edges) {
    if (!(vtkMath::Distance2BetweenPoints(edge.from, edge.to) > 0))
      continue;
    for (const double* end : {edge.from, edge.to})
      for (int axis = 0; axis < 3; ++axis) {
        ends.push_back(static_cast<float>(end[axis]));
        colours.push_back(static_cast<float>(LinearFromSrgb(edge.colour[axis])));
      }
  }
  if (ends.empty())
    return -1;
  int positions = file->AddPositions(ends);
  int tints = file->AddAccessor(colours.data(), colours.size() * sizeof(float), FloatComponents,
                                "VEC3", colours.size() / 3, ArrayBuffer);
  const double white[3] = {1, 1, 1};
  int mesh = file->Mesh(positions, -1, tints, -1, file->Material(white, false), LinesMode);
  return file->AddNode(JsonObject().Integer("mesh", mesh).String("name", EdgesName).Close());
}

// ---- The two forms of the file -----------------------------------------------------------------

void AppendWord(std::string* to, uint32_t word) {
  for (int i = 0; i < 4; ++i)
    to->push_back(static_cast<char>((word >> (8 * i)) & 0xFF));
}

// Binary glTF: a header, the JSON chunk padded with blanks, the binary chunk padded with
// zeros, all little-endian.
std::string GlbOf(std::string json, std::string buffer) {
  while (json.size() % 4 != 0)
    json += ' ';
  while (buffer.size() % 4 != 0)
    buffer += '\0';
  std::string glb;
  size_t length = 12 + 8 + json.size() + (buffer.empty() ? 0 : 8 + buffer.size());
  glb.reserve(length);
  AppendWord(&glb, 0x46546C67); // "glTF"
  AppendWord(&glb, 2);
  AppendWord(&glb, static_cast<uint32_t>(length));
  AppendWord(&glb, static_cast<uint32_t>(json.size()));
  AppendWord(&glb, 0x4E4F534A); // "JSON"
  glb += json;
  if (!buffer.empty()) {
    AppendWord(&glb, static_cast<uint32_t>(buffer.size()));
    AppendWord(&glb, 0x004E4942); // "BIN"
    glb += buffer;
  }
  return glb;
}

} // namespace

std::string Base64(const std::string& bytes) {
  static const char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  out.reserve((bytes.size() + 2) / 3 * 4);
  size_t at = 0;
  for (; at + 3 <= bytes.size(); at += 3) {
    uint32_t group = static_cast<unsigned char>(bytes[at]) << 16 |
                     static_cast<unsigned char>(bytes[at + 1]) << 8 |
                     static_cast<unsigned char>(bytes[at + 2]);
    out += alphabet[group >> 18];
    out += alphabet[(group >> 12) & 63];
    out += alphabet[(group >> 6) & 63];
    out += alphabet[group & 63];
  }
  if (at < bytes.size()) {
    uint32_t group = static_cast<unsigned char>(bytes[at]) << 16;
    if (at + 1 < bytes.size())
      group |= static_cast<unsigned char>(bytes[at + 1]) << 8;
    out += alphabet[group >> 18];
    out += alphabet[(group >> 12) & 63];
    out += at + 1 < bytes.size() ? alphabet[(group >> 6) & 63] : '=';
    out += '=';
  }
  return out;
}

void SceneAsGltfFiles(const GraphScene& scene, const GltfAsset& asset, std::string* text,
                      std::string* binary, LabelGeometry labelGeometry) {
  GltfFile file;
  JsonArray roots;
  std::string cameras;
  roots.Add(std::to_string(AddCamera(&file, scene, &cameras)));
  std::map<std::array<double, 7>, Geometry> spheres;
  std::vector<int> labels = labelGeometry == LabelGeometry::Triangles
                                ? AddLabelMeshes(&file, scene)
                                : std::vector<int>(scene.nodes.size(), -1);
  // Each node's sphere and label under one parent of the node's name, the one object a
  // client names so: named both, a client would rename one of them.
  for (size_t n = 0; n < scene.nodes.size(); ++n) {
    const SceneNode& node = scene.nodes[n];
    int sphere = AddSphere(&file, node, &spheres);
    int label = AddLabel(&file, node, labels[n]);
    roots.Add(std::to_string(file.AddNode(
        JsonObject()
            .Raw("children", "[" + std::to_string(sphere) + "," + std::to_string(label) + "]")
            .String("name", NameText(node.name))
            .Close())));
  }
  if (int edges = AddEdges(&file, scene); edges >= 0)
    roots.Add(std::to_string(edges));

  std::string assetJson =
      JsonObject()
          .Raw("extras",
               JsonObject().String("date", asset.date).Integer("second", asset.second).Close())
          .String("generator", asset.generator)
          .String("version", "2.0")
          .Close();
  while (file.buffer.size() % 4 != 0)
    file.buffer.push_back('\0');
  // The two forms differ only in the buffer's member: the text form carries the buffer in it.
  auto buffers = [&](SceneFormat format) {
    if (file.buffer.empty())
      return std::string();
    JsonObject buffer;
    buffer.Integer("byteLength", static_cast<long long>(file.buffer.size()));
    if (format == SceneFormat::Text)
      buffer.String("uri", "data:application/octet-stream;base64," + Base64(file.buffer));
    return "[" + buffer.Close() + "]";
  };
  std::string rootList = roots.Closed();
  if (text != nullptr)
    *text = file.Json(assetJson, cameras, buffers(SceneFormat::Text), rootList);
  if (binary != nullptr) {
    std::string json = file.Json(assetJson, cameras, buffers(SceneFormat::Binary), rootList);
    *binary = GlbOf(std::move(json), std::move(file.buffer));
  }
}

std::string SceneAsGltf(const GraphScene& scene, SceneFormat format, const GltfAsset& asset) {
  std::string bytes;
  SceneAsGltfFiles(scene, asset, format == SceneFormat::Text ? &bytes : nullptr,
                   format == SceneFormat::Binary ? &bytes : nullptr);
  return bytes;
}

// ---- JSON as jsoncpp writes it -------------------------------------------------------------

std::string GltfJsonNumber(double value) {
  if (!std::isfinite(value))
    return std::isnan(value) ? "null" : value < 0 ? "-1e+9999" : "1e+9999";
  char text[40];
  std::snprintf(text, sizeof text, "%.9g", value);
  std::string number = text;
  // A whole number keeps a decimal point, so that it reads back as a real.
  if (number.find_first_of(".e") == std::string::npos)
    number += ".0";
  return number;
}

std::string GltfJsonString(const std::string& text) {
  std::string quoted = "\"";
  for (char c : text) {
    switch (c) {
    case '"':
      quoted += "\\\"";
      break;
    case '\\':
      quoted += "\\\\";
      break;
    case '\b':
      quoted += "\\b";
      break;
    case '\f':
      quoted += "\\f";
      break;
    case '\n':
      quoted += "\\n";
      break;
    case '\r':
      quoted += "\\r";
      break;
    case '\t':
      quoted += "\\t";
      break;
    default:
      if (static_cast<unsigned char>(c) < 0x20) {
        char escaped[8];
        std::snprintf(escaped, sizeof escaped, "\\u%04x", static_cast<unsigned>(c));
        quoted += escaped;
      } else {
        // Every other byte as it is: the file is UTF-8, and NameText has made the names so.
        quoted += c;
      }
    }
  }
  return quoted + "\"";
}

} // namespace snapshot
