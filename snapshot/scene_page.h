// The scene as one HTML page that a browser opens from the file alone: the scene file's bytes
// without its labels' triangles, the text source's letters, from which the page draws the
// labels, three.js with its orbit controls from the system's copy, and each node's name,
// place, edge counts and label text, and the edges, for hovering, choosing and searching.
#pragma once

#include "snapshot/graph_scene.h"
#include "snapshot/scene_export.h"

#include <cstdint>
#include <string>
#include <vector>

namespace snapshot {

// What the page knows of one node besides what the scene file draws.
struct PageNode {
  std::string name; // the graph file's bytes, as they are
  float centre[3] = {};
  float colour[3] = {};    // the viewer's own, 0 to 1
  double labelBox[6] = {}; // the label's bounds in the scene: x, y and z, each low then high
  int32_t edgesIn = 0;     // edges whose destination the node is
  int32_t edgesOut = 0;
  std::string labelText; // the text its label draws, which the page draws from the letters
  size_t labelStyle = 0; // its label's style, among PageLettersOf's
};

// One edge of the graph, by the places of its two nodes in file order.
struct PageEdge {
  int32_t source = 0;
  int32_t destination = 0;
};

// The nodes of `scene` in file order, as the page knows them: each placed and coloured as in
// the scene, its label's box from its label prop, its edges counted from the scene's edges.
// The page's scene file is written from the same value, so the two cannot disagree.
std::vector<PageNode> PageNodesOf(const GraphScene& scene);

// The edges of `scene` in file order, as the page knows them.
std::vector<PageEdge> PageEdgesOf(const GraphScene& scene);

// The letters of each style of label in `scene`, in the order the nodes first have them: the
// page draws each node's label from those of its `labelStyle`.
std::vector<LabelLetters> PageLettersOf(const GraphScene& scene);

// The scripts the page runs before its own, read from the system's three.js in `folder`:
// three.js itself and its orbit controls, one after the other. Returns false, with `error`
// filled in, when one cannot be read, or holds text that would end the page's script element
// early.
bool ReadPageLibraries(const std::string& folder, std::string* scripts, std::string* error);

// The whole page: `scene` (the bytes of a binary or text glTF file, its labels placed but
// without their triangles: LabelGeometry::PlacingOnly) drawn from its own camera with `nodes`
// and `edges` beside it, each label drawn from `letters`, the graph's second `second` in its
// title, and `libraries` (from ReadPageLibraries) as its first script. `bounds`, when given,
// are the scene's bounds as the viewer's renderer takes them (x, y and z, each low then high),
// which the page's `r` fits to as the viewer's does; without them it fits to what it draws.
std::string MakeScenePage(const std::string& scene, const std::vector<PageNode>& nodes,
                          const std::vector<PageEdge>& edges,
                          const std::vector<LabelLetters>& letters, long long second,
                          const std::string& libraries, const double* bounds = nullptr);

// ---- The pieces of the page, each kept apart so that it can be tested --------------------

// `bytes` as a JSON string, quotes included, in ASCII alone: every character that is not
// printable ASCII, and < > & ' as well, written as \uXXXX, so that no name can end the
// element it sits in or be read as markup. A byte that is not part of valid UTF-8 is written
// as the four characters \xHH, as the scene file writes it.
std::string JsonString(const std::string& bytes);

// `bytes` as a JSON string, quotes included, each byte one character of that code (U+0000 to
// U+00FF), so that the page has the bytes back whatever they are: printable ASCII but for
// " \ < > & ' as it is, every other byte as \u00XX, so that no text can end the element it
// sits in or be read as markup.
std::string JsonBytes(const std::string& bytes);

// The Content-Security-Policy source that allows exactly `text` as an inline script or style:
// 'sha256-' and the base64 of its SHA-256 digest, quotes included.
std::string HashSource(const std::string& text);

} // namespace snapshot
