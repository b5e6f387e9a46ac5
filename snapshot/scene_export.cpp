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
#include <vtk_jsoncpp.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <map>
#include <memory>
#include <sstream>
#include <vector>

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

// Gathers the binary data of every accessor into the one buffer, each view aligned to four
// bytes, and the JSON that describes them.
class GltfFile {
public:
  Json::Value json;

  // Adds `count` elements of `type` ("VEC3", "SCALAR"...) made of `components` from `bytes`
  // as one view and one accessor; returns the accessor.
  int AddAccessor(const void* bytes, size_t size, int components, const char* type, size_t count,
                  int target, bool normalized = false) {
    while (buffer.size() % 4 != 0)
      buffer.push_back('\0');
    Json::Value view;
    view["buffer"] = 0;
    view["byteOffset"] = static_cast<Json::UInt64>(buffer.size());
    view["byteLength"] = static_cast<Json::UInt64>(size);
    view["target"] = target;
    buffer.append(static_cast<const char*>(bytes), size);
    json["bufferViews"].append(view);
    Json::Value accessor;
    accessor["bufferView"] = json["bufferViews"].size() - 1;
    accessor["componentType"] = components;
    accessor["count"] = static_cast<Json::UInt64>(count);
    accessor["type"] = type;
    if (normalized)
      accessor["normalized"] = true;
    json["accessors"].append(accessor);
    return static_cast<int>(json["accessors"].size() - 1);
  }

  // Positions, with the bounds glTF requires of them.
  int AddPositions(const std::vector<float>& xyz) {
    int accessor = AddAccessor(xyz.data(), xyz.size() * sizeof(float), FloatComponents, "VEC3",
                               xyz.size() / 3, ArrayBuffer);
    Json::Value low(Json::arrayValue), high(Json::arrayValue);
    for (int axis = 0; axis < 3; ++axis) {
      float lowest = xyz.empty() ? 0 : xyz[axis], highest = lowest;
      for (size_t i = axis; i < xyz.size(); i += 3) {
        lowest = std::min(lowest, xyz[i]);
        highest = std::max(highest, xyz[i]);
      }
      low.append(lowest);
      high.append(highest);
    }
    json["accessors"][accessor]["min"] = low;
    json["accessors"][accessor]["max"] = high;
    return accessor;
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
    Json::Value material;
    Json::Value factor(Json::arrayValue);
    for (int i = 0; i < 3; ++i)
      factor.append(LinearFromSrgb(colour[i]));
    factor.append(1.0);
    material["pbrMetallicRoughness"]["baseColorFactor"] = factor;
    // The toolkit's default surface: diffuse only, no specular highlight.
    material["pbrMetallicRoughness"]["metallicFactor"] = 0.0;
    material["pbrMetallicRoughness"]["roughnessFactor"] = 1.0;
    // The toolkit draws both faces of every polygon; the labels face away from the camera
    // of the first frame.
    material["doubleSided"] = true;
    if (!lit) {
      material["extensions"]["KHR_materials_unlit"] = Json::objectValue;
      usesUnlit = true;
    }
    json["materials"].append(material);
    int index = static_cast<int>(json["materials"].size() - 1);
    materials[key] = index;
    return index;
  }

  // A mesh of one primitive, each combination made once.
  int Mesh(int positions, int normals, int colours, int indices, int material, int mode) {
    std::array<int, 6> key = {positions, normals, colours, indices, material, mode};
    auto found = meshes.find(key);
    if (found != meshes.end())
      return found->second;
    Json::Value primitive;
    primitive["attributes"]["POSITION"] = positions;
    if (normals >= 0)
      primitive["attributes"]["NORMAL"] = normals;
    if (colours >= 0)
      primitive["attributes"]["COLOR_0"] = colours;
    if (indices >= 0)
      primitive["indices"] = indices;
    primitive["material"] = material;
    primitive["mode"] = mode;
    Json::Value mesh;
    mesh["primitives"].append(primitive);
    json["meshes"].append(mesh);
    int index = static_cast<int>(json["meshes"].size() - 1);
    meshes[key] = index;
    return index;
  }

  int AddNode(Json::Value node) {
    json["nodes"].append(std::move(node));
    return static_cast<int>(json["nodes"].size() - 1);
  }

  std::string buffer;
  bool usesUnlit = false;

private:
  std::map<std::array<double, 4>, int> materials;
  std::map<std::array<int, 6>, int> meshes;
};

Json::Value Vector(const double* v, int count) {
  Json::Value values(Json::arrayValue);
  for (int i = 0; i < count; ++i)
    values.append(v[i]);
  return values;
}

// ---- Shared meshes ---------------------------------------------------------------------------

// A triangle mesh's data: positions, optional normals and colours, indices.
struct Geometry {
  int positions = -1;
  int normals = -1;
  int colours = -1;
  int indices = -1;
};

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
  if (vtkDataArray* scalars = data->GetPointData()->GetScalars();
      scalars != nullptr && scalars->GetNumberOfComponents() >= 3) {
    std::vector<uint8_t> rgba;
    for (vtkIdType i = 0; i < count; ++i) {
      for (int c = 0; c < 4; ++c) {
        double value = c < scalars->GetNumberOfComponents() ? scalars->GetComponent(i, c) : 255;
        double linear = c < 3 ? LinearFromSrgb(value / 255.0) : value / 255.0;
        rgba.push_back(static_cast<uint8_t>(std::lround(linear * 255.0)));
      }
    }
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

// The text source's letter `byte` alone, at the start of a label: the source draws each
// letter from the letter alone, moved along by its place in the text, so a label is its
// letters' meshes side by side.
constexpr double LetterWidth = 9; // the text source's font, in its own units

Geometry LetterGeometry(GltfFile* file, const LabelStyle& style, unsigned char byte) {
  vtkNew<vtkTextSource> letter;
  char text[2] = {static_cast<char>(byte), '\0'};
  letter->SetText(text);
  letter->SetBacking(style.backing);
  letter->SetForegroundColor(style.foreground[0], style.foreground[1], style.foreground[2]);
  letter->SetBackgroundColor(style.background[0], style.background[1], style.background[2]);
  letter->Update();
  return AddPolygons(file, letter->GetOutput());
}

// The rotation (x, y, z, w) that turns +x onto the unit vector `d`.
std::array<double, 4> TurnXOnto(const double d[3]) {
  if (d[0] < -1 + 1e-12)
    return {0, 1, 0, 0}; // half a turn about y
  // Half-way between +x and d: the quaternion (x × d, 1 + x·d), normalized.
  std::array<double, 4> q = {0, -d[2], d[1], 1 + d[0]};
  double length = std::sqrt(q[0] * q[0] + q[1] * q[1] + q[2] * q[2] + q[3] * q[3]);
  for (double& c : q)
    c /= length;
  return q;
}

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
// scene however it is turned about its centre.
int AddCamera(GltfFile* file, const GraphScene& scene) {
  const SceneCamera& camera = scene.camera;
  vtkNew<vtkMatrix4x4> cameraToWorld;
  cameraToWorld->DeepCopy(camera.viewTransform);
  cameraToWorld->Invert();

  // Every prop lies within `radius` of `centre`; turning keeps the camera's distance to the
  // focal point, which the fit put at the centre. The planes leave a margin on both sides,
  // so that a viewer's zoom may also move the camera a little.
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

  Json::Value lens;
  lens["type"] = "perspective";
  lens["perspective"]["yfov"] = vtkMath::RadiansFromDegrees(camera.viewAngle);
  lens["perspective"]["aspectRatio"] = 1.0;
  lens["perspective"]["znear"] = znear;
  lens["perspective"]["zfar"] = zfar;
  file->json["cameras"].append(lens);

  Json::Value node;
  node["name"] = "graphview camera";
  node["camera"] = 0;
  double translation[3] = {cameraToWorld->GetElement(0, 3), cameraToWorld->GetElement(1, 3),
                           cameraToWorld->GetElement(2, 3)};
  node["translation"] = Vector(translation, 3);
  std::array<double, 4> rotation = RotationOf(cameraToWorld->GetData());
  node["rotation"] = Vector(rotation.data(), 4);
  return file->AddNode(node);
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
  Json::Value gltfNode;
  gltfNode["name"] = NameText(node.name);
  gltfNode["mesh"] = file->Mesh(sphere.positions, sphere.normals, -1, sphere.indices,
                                file->Material(node.sphereColour, true), TrianglesMode);
  gltfNode["translation"] = Vector(node.sphereCentre, 3);
  return file->AddNode(gltfNode);
}

// The node's label: its actor's placing, and one child per letter, each the shared mesh of
// that letter moved along to its place in the text.
int AddLabel(GltfFile* file, const SceneNode& node, std::map<unsigned char, int>* letters,
             int* labelMaterial) {
  if (*labelMaterial < 0) {
    // The letters carry their own colours; the material only keeps lights off them.
    const double white[3] = {1, 1, 1};
    *labelMaterial = file->Material(white, false);
  }
  Json::Value gltfNode;
  gltfNode["name"] = NameText(node.name);
  const double* matrix = node.labelMatrix;
  double translation[3] = {matrix[3], matrix[7], matrix[11]};
  gltfNode["translation"] = Vector(translation, 3);
  const double* scale = node.labelScale;
  if (scale[0] != 1 || scale[1] != 1 || scale[2] != 1)
    gltfNode["scale"] = Vector(scale, 3);
  std::array<double, 4> rotation = RotationOf(matrix);
  if (rotation[3] < 1 - 1e-12)
    gltfNode["rotation"] = Vector(rotation.data(), 4);
  const std::string& text = node.labelText;
  for (size_t at = 0; at < text.size(); ++at) {
    auto byte = static_cast<unsigned char>(text[at]);
    if (!letters->count(byte)) {
      Geometry letter = LetterGeometry(file, node.labelStyle, byte);
      (*letters)[byte] = file->Mesh(letter.positions, -1, letter.colours, letter.indices,
                                    *labelMaterial, TrianglesMode);
    }
    Json::Value child;
    child["mesh"] = (*letters)[byte];
    if (at > 0) {
      double offset[3] = {LetterWidth * static_cast<double>(at), 0, 0};
      child["translation"] = Vector(offset, 3);
    }
    gltfNode["children"].append(file->AddNode(child));
  }
  return file->AddNode(gltfNode);
}

// The edge's line: the shared segment from the origin to (1, 0, 0), stretched to the edge's
// length, turned onto its direction and moved to its first end.
int AddEdge(GltfFile* file, const GraphScene& scene, const SceneEdge& edge, int* segment) {
  if (*segment < 0) {
    std::vector<float> ends = {0, 0, 0, 1, 0, 0};
    *segment = file->AddPositions(ends);
  }
  double direction[3];
  for (int axis = 0; axis < 3; ++axis)
    direction[axis] = edge.to[axis] - edge.from[axis];
  double length = vtkMath::Normalize(direction);
  Json::Value node;
  node["name"] = NameText(scene.nodes[static_cast<size_t>(edge.source)].name) + " -> " +
                 NameText(scene.nodes[static_cast<size_t>(edge.destination)].name);
  node["mesh"] = file->Mesh(*segment, -1, -1, -1, file->Material(edge.colour, false), LinesMode);
  node["translation"] = Vector(edge.from, 3);
  if (length > 0) {
    std::array<double, 4> rotation = TurnXOnto(direction);
    if (rotation[3] < 1 - 1e-12)
      node["rotation"] = Vector(rotation.data(), 4);
  }
  // An edge from a node to itself, or to a node at the same place, draws nothing in the
  // viewer: a segment of no length.
  double stretch[3] = {length, 1, 1};
  if (length != 1)
    node["scale"] = Vector(stretch, 3);
  return file->AddNode(node);
}

// ---- The two forms of the file -----------------------------------------------------------------

std::string JsonText(const Json::Value& json) {
  Json::StreamWriterBuilder style;
  style["indentation"] = "";
  // Nine significant digits give back every float exactly.
  style["precision"] = 9;
  style["emitUTF8"] = true;
  return Json::writeString(style, json);
}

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

std::string SceneAsGltf(const GraphScene& scene, SceneFormat format, const GltfAsset& asset) {
  GltfFile file;
  Json::Value& json = file.json;
  json["asset"]["version"] = "2.0";
  json["asset"]["generator"] = asset.generator;
  json["asset"]["extras"]["second"] = static_cast<Json::Int64>(asset.second);
  json["asset"]["extras"]["date"] = asset.date;

  Json::Value roots(Json::arrayValue);
  roots.append(AddCamera(&file, scene));
  std::map<std::array<double, 7>, Geometry> spheres;
  std::map<unsigned char, int> letters;
  int labelMaterial = -1;
  for (const SceneNode& node : scene.nodes) {
    roots.append(AddSphere(&file, node, &spheres));
    roots.append(AddLabel(&file, node, &letters, &labelMaterial));
  }
  int segment = -1;
  for (const SceneEdge& edge : scene.edges)
    roots.append(AddEdge(&file, scene, edge, &segment));
  json["scene"] = 0;
  json["scenes"][0]["nodes"] = roots;
  if (file.usesUnlit)
    json["extensionsUsed"].append("KHR_materials_unlit");

  while (file.buffer.size() % 4 != 0)
    file.buffer.push_back('\0');
  if (!file.buffer.empty()) {
    json["buffers"][0]["byteLength"] = static_cast<Json::UInt64>(file.buffer.size());
    if (format == SceneFormat::Text)
      json["buffers"][0]["uri"] = "data:application/octet-stream;base64," + Base64(file.buffer);
  }
  if (format == SceneFormat::Text)
    return JsonText(json);
  return GlbOf(JsonText(json), std::move(file.buffer));
}
