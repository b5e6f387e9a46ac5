// The viewer's scene as a glTF 2.0 file, built in this process without a display.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

struct ReportStream;

// The two forms of the file: binary glTF (.glb), and glTF text with its one buffer inline.
enum class SceneFormat { Binary, Text };

// Binary for a name that ends in ".glb" (in any case), text for any other.
SceneFormat SceneFormatFor(const std::string& path);

// Told each step of the export as it starts ("loading 19 nodes and 35 edges", "building the
// glTF scene"); naming the counts reads the graph file's counts once more.
using ExportStep = std::function<void(const std::string& step)>;

// Builds the scene of the graph file in `folder` exactly as the viewer does with its clock at
// `second` (the same loader, generator and props, the camera fitted the same way) and returns
// it as the bytes of a glTF file in `format`. The report lines the load writes go to `report`,
// or nowhere when it is null. A graph file that is missing is created empty, as the viewer's
// load does; one that cannot be read gives the scene of an empty graph.
//
// The file holds one buffer and a scene that looks as the viewer's first frame does in any
// glTF viewer: the viewer's camera (camera to world, its 30 degree field of view, aspect 1,
// near and far planes that hold the whole scene from any side), each sphere one node of a
// shared sphere mesh at the node's place in the node's colour, each label one node whose
// children are the shared meshes of its letters, each edge one node of a shared line
// segment, moved and turned onto the edge. Colours are written linear, as glTF wants them;
// labels and lines are unlit (KHR_materials_unlit), as they do not change with the lights.
// Spheres and labels are named by the node's name, edges "source -> destination".
std::string SceneAsGltf(const std::string& folder, long long second, SceneFormat format,
                        ReportStream* report, const ExportStep& step = {});

// The same scene as binary glTF bytes.
std::string SceneAsGlb(const std::string& folder, long long second, ReportStream* report);

// A node's name as glTF text, which is UTF-8: the bytes as they are where they are valid
// UTF-8, and each other byte as the four characters \xHH (H an upper-case hex digit).
std::string NameText(const std::string& bytes);

// `bytes` in base64 (RFC 4648), with padding and without line breaks: the text file's buffer
// and the page's scene and hashes.
std::string Base64(const std::string& bytes);

// The sRGB colour component `c` (0 to 1) as linear light, as glTF's colour factors are.
double LinearFromSrgb(double c);
