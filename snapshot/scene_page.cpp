#include "snapshot/scene_page.h"

#include "scene/background.h"
#include "scene/node_glyph.h"
#include "snapshot/options.h"
#include "snapshot/page_assets.h"
#include "snapshot/scene_export.h"
#include "text/utf8.h"

#include <openssl/evp.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <fstream>
#include <map>
#include <sstream>
#include <unistd.h>

namespace snapshot {

/* ---- The graph's nodes as the viewer places them --------------------------------------- */

namespace {

// What makes two labels' letters differ: the text source's style.
using StyleKey = std::array<double, 7>;

StyleKey StyleKeyOf(const LabelStyle& style) {
  return {1.0 * style.backing, style.foreground[0], style.foreground[1], style.foreground[2],
          style.background[0], style.background[1], style.background[2]};
}

// Each node's label's style as its place among the scene's distinct styles, in the order the
// nodes first have them; and those styles.
std::vector<size_t> LabelStylesOf(const GraphScene& scene, std::vector<LabelStyle>* styles) {
  std::map<StyleKey, size_t> places;
  std::vector<size_t> of;
  for (const SceneNode& node : scene.nodes) {
    auto [found, added] = places.emplace(StyleKeyOf(node.labelStyle), places.size());
    if (added && styles != nullptr)
      styles->push_back(node.labelStyle);
    of.push_back(found->second);
  }
  return of;
}

} // namespace

std::vector<PageNode> PageNodesOf(const GraphScene& scene) {
  std::vector<PageNode> nodes(scene.nodes.size());
  std::vector<size_t> styles = LabelStylesOf(scene, nullptr);
  for (size_t i = 0; i < nodes.size(); ++i) {
    const SceneNode& from = scene.nodes[i];
    PageNode& node = nodes[i];
    node.name = from.name;
    node.labelText = from.labelText;
    node.labelStyle = styles[i];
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

std::vector<LabelLetters> PageLettersOf(const GraphScene& scene) {
  std::vector<LabelStyle> styles;
  LabelStylesOf(scene, &styles);
  std::vector<LabelLetters> letters;
  for (const LabelStyle& style : styles)
    letters.push_back(LabelLettersOf(style));
  return letters;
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

std::string JsonBytes(const std::string& bytes) {
  std::string out = "\"";
  for (char c : bytes) {
    auto byte = static_cast<unsigned char>(c);
    if (byte == '"' || byte == '\\') {
      out += '\\';
      out += c;
    } else if (byte >= 0x20 && byte < 0x7F && !std::strchr("<>&'", byte)) {
      out += c;
    } else {
      AppendEscape(&out, byte);
    }
  }
  return out + "\"";
}

namespace {

// Whether the page has `bytes` back from its name as JsonString writes it, by encoding that
// in UTF-8 again: when every byte is part of a character.
bool NameGivesBytes(const std::string& bytes) {
  for (size_t at = 0; at < bytes.size();) {
    size_t length = Utf8CharacterAt(bytes, at);
    if (length == 0)
      return false;
    at += length;
  }
  return true;
}

} // namespace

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
                      const std::vector<LabelLetters>& letters, const double* bounds) {
  std::string data = "{\"background\":[" + Number(BackgroundColour[0]) + "," +
                     Number(BackgroundColour[1]) + "," + Number(BackgroundColour[2]) +
                     "],\"radius\":" + Number(SphereRadius);
  // Each style's letters: the cells' size, their colours and their pixels' codes.
  data += ",\"letters\":[";
  for (size_t i = 0; i < letters.size(); ++i) {
    const LabelLetters& style = letters[i];
    data += (i == 0 ? "\n{" : ",\n{") + std::string("\"width\":") + std::to_string(style.width) +
            ",\"height\":" + std::to_string(style.height) + ",\"colours\":[";
    for (size_t c = 0; c < style.colours.size(); ++c) {
      data += c == 0 ? "[" : ",[";
      for (size_t k = 0; k < 4; ++k)
        data += (k == 0 ? "" : ",") + std::to_string(style.colours[c][k]);
      data += "]";
    }
    data += "],\"pixels\":" + JsonString(style.pixels) + "}";
  }
  data += "]";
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
    data +=
        "],\"in\":" + std::to_string(node.edgesIn) + ",\"out\":" + std::to_string(node.edgesOut);
    // The label's text only where the name does not give it: the page takes the name's
    // UTF-8 bytes otherwise.
    if (node.labelText != node.name || !NameGivesBytes(node.name))
      data += ",\"text\":" + JsonBytes(node.labelText);
    if (node.labelStyle != 0)
      data += ",\"style\":" + std::to_string(node.labelStyle);
    data += "}";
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
                          const std::vector<PageEdge>& edges,
                          const std::vector<LabelLetters>& letters, long long second,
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
  page += "<script type=\"application/json\" id=\"graph-data\">" +
          GraphData(nodes, edges, letters, bounds) + "</script>\n";
  page += "<script type=\"application/octet-stream\" id=\"graph-scene\">" + Base64(scene) +
          "</script>\n";
  page += "<script>" + script + "</script>\n</body>\n</html>\n";
  return page;
}

} // namespace snapshot
