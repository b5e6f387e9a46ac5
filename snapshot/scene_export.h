// The viewer's scene as a glTF 2.0 file, written from the scene of the run's one load.
#pragma once

#include "snapshot/graph_scene.h"

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace snapshot {

// The two forms of the file: binary glTF (.glb), and glTF text with its one buffer inline.
enum class SceneFormat { Binary, Text };

// Binary for a name that ends in ".glb" (in any case), text for any other.
SceneFormat SceneFormatFor(const std::string& path);

// What the file says of itself: the program that wrote it and the graph's second, also as
// a date.
struct GltfAsset {
  std::string generator; // "graphview-snapshot 1.2.3"
  long long second = 0;
  std::string date; // "YYYY-MM-DD HH:MM:SS UTC"
};

// The bytes of a glTF file in `format` of `scene`, as the viewer shows it with its clock at
// `asset.second`.
//
// The file holds one buffer and a scene that looks as the viewer's first frame does in any
// glTF viewer: the viewer's camera (camera to world, its 30 degree field of view, aspect 1,
// near and far planes that hold the whole scene from any side), each sphere one node of a
// shared sphere mesh at the node's place in the node's colour, each label one node of one mesh
// of one primitive, its triangles from a set of points that all the labels share, and every
// edge's line in one primitive of lines coloured by their points, so that a label and the edges
// each add one node and one draw. Colours are written linear, as glTF wants them; labels and
// lines are unlit (KHR_materials_unlit), as they do not change with the lights. Each node's
// sphere and label are the two unnamed children of one node named by the node's name, so that a
// client that names its objects by them meets each name once; the lines' node is named
// "graphview edges", the camera "graphview camera".
std::string SceneAsGltf(const GraphScene& scene, SceneFormat format, const GltfAsset& asset);

// What a file holds of each label: the text source's triangles, as any client draws them, or
// the label's node alone, placed, for the page, which draws the labels from a table of the
// letters (LabelLettersOf) and carries the scene's file without the letters' triangles, most
// of its bytes.
enum class LabelGeometry { Triangles, PlacingOnly };

// The same file in both forms from one build of it, the text form into `text` and the binary
// into `binary`, either of which may be null: what a run that writes a glTF file in both
// forms builds once.
void SceneAsGltfFiles(const GraphScene& scene, const GltfAsset& asset, std::string* text,
                      std::string* binary, LabelGeometry labels = LabelGeometry::Triangles);

// The text source's letters in one style of label, as the file's triangles draw them: for each
// byte a text can hold (1 to 255), the pixels of its cell, each one of the text source's units
// square. The text source puts a text's letters side by side, a cell apart, and draws each
// the same wherever it stands, so a label is its letters' cells side by side from its origin.
struct LabelLetters {
  int width = 0; // a cell, in the text source's units: its step from one letter to the next
  int height = 0;
  // The cells of bytes 1 to 255 in order, each row by row from its bottom row and each row
  // from the left, a character a pixel: '0' where the label lets what is behind it show, '1'
  // and '2' for the first and the second of `colours`.
  std::string pixels;
  // The colours the triangles give their pixels, in the order the cells first show them: the
  // label's letters' and their backing's, as glTF's linear RGBA bytes.
  std::vector<std::array<uint8_t, 4>> colours;
};

// The letters of `style`, from the text source's own triangles for every byte, made as the
// file's labels are made (see AddLabelMeshes): what the page draws its labels from.
LabelLetters LabelLettersOf(const LabelStyle& style);

// A node's name as glTF text, which is UTF-8: the bytes as they are where they are valid
// UTF-8, and each other byte as the four characters \xHH (H an upper-case hex digit).
std::string NameText(const std::string& bytes);

// ---- The file's JSON, written as text as it is made ------------------------------------------
// In the form jsoncpp's writer gave it, no indentation and nine significant digits, so that a
// scene's file stays the same bytes: each object's keys in the order of their bytes, and
// these two for its numbers and strings.

// `value` as a JSON number: "%.9g", which gives every float back exactly, with ".0" after a
// whole number so that it reads back as a real; null and ±1e+9999 for what is not finite.
std::string GltfJsonNumber(double value);

// `text` (UTF-8) as a JSON string, quotes included: the quote and the backslash escaped, the
// control bytes as \b \f \n \r \t or \u00xx, every other byte as it is.
std::string GltfJsonString(const std::string& text);

// `bytes` in base64 (RFC 4648), with padding and without line breaks: the text file's buffer
// and the page's scene and hashes.
std::string Base64(const std::string& bytes);

// The sRGB colour component `c` (0 to 1) as linear light, as glTF's colour factors are.
double LinearFromSrgb(double c);

} // namespace snapshot
