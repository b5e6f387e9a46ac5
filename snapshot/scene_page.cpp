#include "snapshot/scene_page.h"

#include "scene/background.h"
#include "scene/node_glyph.h"
#include "snapshot/options.h"
#include "snapshot/page_assets.h"
#include "snapshot/scene_export.h"
#include "text/utf8.h"

#include <openssl/evp.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <fstream>
#include <sstream>
#include <unistd.h>

namespace snapshot {

/* ---- The graph's nodes as the viewer places them --------------------------------------- */

std::vector<PageNode> PageNodesOf(const GraphScene& scene) {
  std::vector<PageNode> nodes(scene.nodes.size());
  for (size_t i = 0; i < nodes.size(); ++i) {
    const SceneNode& from = scene.nodes[i];
    PageNode& node = nodes[i];
    node.name = from.name;
    std::copy(from.centre, from.centre + 3, node.centre);
    std::copy(from.colour, from.colour + 3, node.colour);
    std::copy(from.labelBox, from.labelBox + 6, node.labelBox);
  }
  for (const SceneEdge& edge : scene.edges) {
    nodes[static_cast<size_t>(edge.source)].edgesOut++;
    nodes[static_cast<size_t>(edge.destination)].edgesIn++;
  }
  return nodes;
}

std::vector<PageEdge> PageEdgesOf(const GraphScene& scene) {
  std::vector<PageEdge> edges;
  edges.reserve(scene.edges.size());
  for (const SceneEdge& edge : scene.edges)
    edges.push_back({edge.source, edge.destination});
  return edges;
}

/* ---- Text that can sit in a page without being read as markup -------------------------- */

namespace {

void AppendEscape(std::string* out, uint32_t unit) {
  char text[16];
  std::snprintf(text, sizeof text, "\\u%04x", static_cast<unsigned>(unit));
  *out += text;
}

} // namespace

std::string JsonString(const std::string& bytes) {
  std::string out = "\"";
  for (size_t at = 0; at < bytes.size();) {
    uint32_t point = 0;
    size_t length = Utf8CharacterAt(bytes, at, &point);
    if (length == 0) {
      char text[8];
      std::snprintf(text, sizeof text, "\\\\x%02X", static_cast<unsigned char>(bytes[at]));
      out += text;
      ++at;
      continue;
    }
    at += length;
    if (point == '"' || point == '\\') {
      out += '\\';
      out += static_cast<char>(point);
    } else if (point >= 0x20 && point < 0x7F && !std::strchr("<>&'", static_cast<int>(point))) {
      out += static_cast<char>(point);
    } else if (point < 0x10000) {
      AppendEscape(&out, point);
    } else {
      // Past the basic plane, JSON spells a character as its UTF-16 surrogate pair.
      AppendEscape(&out, 0xD800 + ((point - 0x10000) >> 10));
      AppendEscape(&out, 0xDC00 + ((point - 0x10000) & 0x3FF));
    }
  }
  return out + "\"";
}

std::string HashSource(const std::string& text) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  EVP_Digest(text.data(), text.size(), digest, &length, EVP_sha256(), nullptr);
  return "'sha256-" + Base64(std::string(reinterpret_cast<char*>(digest), length)) + "'";
}

/* ---- The page ---------------------------------------------------------------------------- */

namespace {

// Whether `text` holds, in any case, a piece that would end a script element or start the
// state in which one is read differently: "</script" or "<!--".
bool EndsScript(const std::string& text) {
  std::string lower(text);
  std::transform(lower.begin(), lower.end(), lower.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return lower.find("</script") != std::string::npos || lower.find("<!--") != std::string::npos;
}

bool ReadWhole(const std::string& path, std::string* text) {
  std::ifstream file(path, std::ios::binary);
  std::ostringstream whole;
  whole << file.rdbuf();
  *text = whole.str();
  return static_cast<bool>(file) && !text->empty();
}

std::string Number(double value) {
  char text[32];
  std::snprintf(text, sizeof text, "%.9g", value);
  return text;
}

// The nodes, the edges and the viewer's settings as the page's data, a JSON object in ASCII
// alone.
std::string GraphData(const std::vector<PageNode>& nodes, const std::vector<PageEdge>& edges,
                      const double* bounds) {
  std::string data = "{\"background\":[" + Number(BackgroundColour[0]) + "," +
                     Number(BackgroundColour[1]) + "," + Number(BackgroundColour[2]) +
                     "],\"radius\":" + Number(SphereRadius);
  if (bounds != nullptr) {
    data += ",\"bounds\":[";
    for (int k = 0; k < 6; ++k)
      data += (k == 0 ? "" : ",") + Number(bounds[k]);
    data += "]";
  }
  data += ",\"nodes\":[";
  for (size_t i = 0; i < nodes.size(); ++i) {
    const PageNode& node = nodes[i];
    data += i == 0 ? "\n{" : ",\n{";
    data += "\"name\":" + JsonString(node.name);
    data += ",\"at\":[" + Number(node.centre[0]) + "," + Number(node.centre[1]) + "," +
            Number(node.centre[2]) + "]";
    // The colour as the screen shows it, in levels of 0 to 255.
    data += ",\"colour\":[" + std::to_string(static_cast<int>(node.colour[0] * 255 + 0.5f)) + "," +
            std::to_string(static_cast<int>(node.colour[1] * 255 + 0.5f)) + "," +
            std::to_string(static_cast<int>(node.colour[2] * 255 + 0.5f)) + "]";
    data += ",\"label\":[";
    for (int k = 0; k < 6; ++k)
      data += (k == 0 ? "" : ",") + Number(node.labelBox[k]);
    data += "],\"in\":" + std::to_string(node.edgesIn) +
            ",\"out\":" + std::to_string(node.edgesOut) + "}";
  }
  data += "],\n\"edges\":[";
  for (size_t i = 0; i < edges.size(); ++i)
    data += (i == 0 ? "[" : ",[") + std::to_string(edges[i].source) + "," +
            std::to_string(edges[i].destination) + "]";
  return data + "]}";
}

} // namespace

bool ReadPageLibraries(const std::string& folder, std::string* scripts, std::string* error) {
  scripts->clear();
  // The page reads its scene file itself, so three.js's glTF loader is not among them.
  for (const char* part : {"three.min.js", "examples/js/controls/OrbitControls.js"}) {
    std::string path = folder + "/" + part, text;
    if (!ReadWhole(path, &text)) {
      *error = "cannot read " + path + " (three.js, from the libjs-three package)";
      return false;
    }
    if (EndsScript(text)) {
      *error = path + " holds text that would end the page's script early";
      return false;
    }
    // A newline and a semicolon, so that one file's last statement cannot run into the next.
    *scripts += text + "\n;\n";
  }
  return true;
}

std::string MakeScenePage(const std::string& scene, const std::vector<PageNode>& nodes,
                          const std::vector<PageEdge>& edges, long long second,
                          const std::string& libraries, const double* bounds) {
  std::string script = libraries + PageScript;
  std::string summary = std::to_string(nodes.size()) +
                        (nodes.size() == 1 ? " node, " : " nodes, ") +
                        std::to_string(edges.size()) + (edges.size() == 1 ? " edge" : " edges") +
                        " at " + DateOf(second);

  // The page loads nothing and sends nothing: only its own script and style run, and the
  // scene and the names are data inside it.
  std::string policy = "default-src 'none'; script-src " + HashSource(script) + "; style-src " +
                       HashSource(PageStyle) + "; base-uri 'none'; form-action 'none'";
  std::string page;
  page.reserve(scene.size() / 3 * 4 + script.size() + 65536);
  page += "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n";
  page += "<meta http-equiv=\"Content-Security-Policy\" content=\"" + policy + "\">\n";
  page += "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n";
  page += "<meta name=\"generator\" content=\"graphview-snapshot\">\n";
  page += "<title>graphview: " + summary + "</title>\n";
  page += std::string("<style>") + PageStyle + "</style>\n</head>\n<body>\n";
  page += "<div id=\"panel\"><div id=\"find\"><input id=\"search\" type=\"search\" "
          "placeholder=\"Find a node by name\" autocomplete=\"off\" spellcheck=\"false\" "
          "aria-label=\"Find a node by name\"><button id=\"fit\" type=\"button\" title=\"r\">fit"
          "</button><button id=\"first\" type=\"button\" title=\"f\">first frame</button></div>"
          "<ul id=\"results\"></ul></div>\n";
  // The chosen node: its name, and whom it links to and who links to it, each a button that
  // chooses that node.
  page += "<div id=\"node\" hidden><div id=\"node-name\"></div><div id=\"node-counts\"></div>"
          "<h2 id=\"links-to-title\"></h2><ul id=\"links-to\"></ul>"
          "<h2 id=\"linked-from-title\"></h2><ul id=\"linked-from\"></ul></div>\n";
  page += "<div id=\"tip\" role=\"status\" hidden></div>\n";
  page += "<div id=\"status\">" + summary + "</div>\n";
  page += "<div id=\"help\"><span id=\"help-text\">drag: turn &middot; right drag: pan "
          "&middot; wheel: zoom &middot; click: choose &middot; r: fit &middot; f: first frame"
          "</span></div>\n";
  page += "<script type=\"application/json\" id=\"graph-data\">" + GraphData(nodes, edges, bounds) +
          "</script>\n";
  page += "<script type=\"application/octet-stream\" id=\"graph-scene\">" + Base64(scene) +
          "</script>\n";
  page += "<script>" + script + "</script>\n</body>\n</html>\n";
  return page;
}

} // namespace snapshot
