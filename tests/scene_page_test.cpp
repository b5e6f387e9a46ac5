// The page graphview-snapshot writes, built in the test's process: the names as data that no
// byte of theirs can end, the pieces it is made of, and the nodes it describes.
#include "scratch_folder.h"
#include "snapshot/page_assets.h"
#include "snapshot/scene_export.h"
#include "snapshot/scene_page.h"
#include "three_node_graph.h"

#include <gtest/gtest.h>
#include <vtk_jsoncpp.h>

#include <filesystem>
#include <memory>
#include <string>

using namespace snapshot;

namespace {

struct JsonCase {
  std::string bytes;
  std::string json;
};

TEST(PageText, NamesAsJsonInAsciiAlone) {
  const JsonCase cases[] = {
      {"", "\"\""},
      {"https://x/a?b=c", "\"https://x/a?b=c\""},
      {"</script>", "\"\\u003c/script\\u003e\""},
      {"<!--", "\"\\u003c!--\""},
      {"\" onmouseover=\"", "\"\\\" onmouseover=\\\"\""},
      {"'x'", "\"\\u0027x\\u0027\""},
      {"a&amp;b", "\"a\\u0026amp;b\""},
      {"back\\slash", "\"back\\\\slash\""},
      {"${x}{{y}}", "\"${x}{{y}}\""},
      {"tab\tdel\x7f", "\"tab\\u0009del\\u007f\""},
      {"\xe2\x80\xa8\xe2\x80\xa9", "\"\\u2028\\u2029\""},       // line and paragraph separators
      {"caf\xc3\xa9", "\"caf\\u00e9\""},                        // two bytes
      {"\xf0\x9f\x98\x80", "\"\\ud83d\\ude00\""},               // past the basic plane
      {"\xff", "\"\\\\xFF\""},                                  // never UTF-8
      {"\xc0\xaf", "\"\\\\xC0\\\\xAF\""},                       // overlong
      {"\xed\xa0\x80", "\"\\\\xED\\\\xA0\\\\x80\""},            // a surrogate
      {"\xe2\x80", "\"\\\\xE2\\\\x80\""},                       // cut short
      {"\xf4\x90\x80\x80", "\"\\\\xF4\\\\x90\\\\x80\\\\x80\""}, // past U+10FFFF
      {std::string("nul\0after", 9), "\"nul\\u0000after\""},
  };
  for (const JsonCase& c : cases) {
    std::string json = JsonString(c.bytes);
    EXPECT_EQ(json, c.json) << "name '" << c.bytes << "'";
    // What the page reads back is the name as the scene file names its nodes.
    Json::Value value;
    std::string problem;
    std::unique_ptr<Json::CharReader> reader(Json::CharReaderBuilder().newCharReader());
    ASSERT_TRUE(reader->parse(json.data(), json.data() + json.size(), &value, &problem))
        << "name '" << c.bytes << "': " << problem;
    EXPECT_EQ(value.asString(), NameText(c.bytes)) << "name '" << c.bytes << "'";
  }
}

TEST(PageText, LabelBytesAsJsonACharacterEach) {
  const JsonCase cases[] = {
      {"", "\"\""},
      {"/docs/a?b=c", "\"/docs/a?b=c\""},
      {"</script>", "\"\\u003c/script\\u003e\""},
      {"'&\"\\", "\"\\u0027\\u0026\\\"\\\\\""},
      {"caf\xc3\xa9", "\"caf\\u00c3\\u00a9\""},                 // UTF-8, byte by byte
      {"\xff\x80\x01\x7f", "\"\\u00ff\\u0080\\u0001\\u007f\""}, // no character of UTF-8
      {std::string("nul\0", 4), "\"nul\\u0000\""},
  };
  for (const JsonCase& c : cases)
    EXPECT_EQ(JsonBytes(c.bytes), c.json) << "text '" << c.bytes << "'";
}

TEST(PageText, Base64AsRfc4648Gives) {
  const std::pair<const char*, const char*> cases[] = {
      {"", ""},
      {"f", "Zg=="},
      {"fo", "Zm8="},
      {"foo", "Zm9v"},
      {"foob", "Zm9vYg=="},
      {"fooba", "Zm9vYmE="},
      {"foobar", "Zm9vYmFy"},
      {"\xff\xfe\xfd", "//79"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(Base64(c.first), c.second) << "'" << c.first << "'";
}

TEST(PageText, TheHashThatAllowsAScript) {
  EXPECT_EQ(HashSource(""), "'sha256-47DEQpj8HBSa+/TImW+5JCeuQeRkm5NMpJWZG3hSuFU='");
  EXPECT_EQ(HashSource("abc"), "'sha256-ungWv48Bz+pBQUDeXa4iI7ADYaOWF3qctBD/YfIAFa0='");
}

// A copy of the three.js files the page takes in a scratch folder, the controls' text
// replaced by `controls`, and a glTF loader that the page does not take.
void WriteLibraries(const ScratchFolder& folder, const std::string& controls) {
  std::filesystem::create_directories(folder.Path("examples/js/loaders"));
  std::filesystem::create_directories(folder.Path("examples/js/controls"));
  folder.Write("three.min.js", "var THREE = {};");
  folder.Write("examples/js/loaders/GLTFLoader.js", "THREE.GLTFLoader = 1;");
  folder.Write("examples/js/controls/OrbitControls.js", controls);
}

TEST(PageLibraries, ReadInOrderAndRefusedWhereTheyWouldEndTheScript) {
  const struct {
    const char* controls;
    bool taken;
  } cases[] = {
      {"THREE.OrbitControls = 1;", true}, {"var a = '<script>';", true},
      {"var a = '</script>';", false},    {"var a = '</SCRIPT >';", false},
      {"var a = '<!--';", false},
  };
  for (const auto& c : cases) {
    ScratchFolder folder;
    WriteLibraries(folder, c.controls);
    std::string scripts, error;
    EXPECT_EQ(ReadPageLibraries(folder.path, &scripts, &error), c.taken) << c.controls;
    if (c.taken)
      EXPECT_EQ(scripts, std::string("var THREE = {};\n;\n") + c.controls + "\n;\n");
    else
      EXPECT_NE(error.find("would end the page's script"), std::string::npos) << error;
  }
  ScratchFolder empty;
  std::string scripts, error;
  EXPECT_FALSE(ReadPageLibraries(empty.path, &scripts, &error));
  EXPECT_NE(error.find("libjs-three"), std::string::npos) << error;
}

// The text between the page's last "<script>" and its end tag: the script that runs.
std::string RunningScript(const std::string& page) {
  size_t start = page.rfind("<script>") + 8;
  return page.substr(start, page.rfind("</script>") - start);
}

TEST(ScenePage, ItsOnlyScriptIsTheOneItsPolicyAllows) {
  std::vector<PageNode> nodes(2);
  nodes[0].name = "</script><script>alert(1)</script>";
  nodes[1].name = "<!--<img src=x onerror=alert(1)>";
  std::string page =
      MakeScenePage("glTF scene bytes", nodes, {{0, 1}, {1, 0}}, {}, 0, "var THREE = {};\n;\n");
  for (const PageNode& node : nodes)
    EXPECT_EQ(page.find(node.name), std::string::npos) << node.name;
  size_t scripts = 0;
  for (size_t at = page.find("<script"); at != std::string::npos; at = page.find("<script", at + 1))
    ++scripts;
  EXPECT_EQ(scripts, 3u); // the data, the scene and the one that runs
  EXPECT_EQ(page.find("<!--"), std::string::npos);
  EXPECT_EQ(page.find("<img"), std::string::npos);
  EXPECT_NE(page.find("script-src " + HashSource(RunningScript(page)) + ";"), std::string::npos);
  EXPECT_NE(page.find("default-src 'none'"), std::string::npos);
  EXPECT_NE(page.find(">" + Base64("glTF scene bytes") + "</script>"), std::string::npos);
  // The edges follow the nodes in the page's data, as pairs of the nodes' places.
  EXPECT_NE(page.find("],\n\"edges\":[[0,1],[1,0]]}</script>"), std::string::npos);
  EXPECT_NE(page.find("2 nodes, 2 edges at "), std::string::npos);
}

TEST(ScenePage, ItsScriptParsesNoTextAsMarkupOrCode) {
  // The browser tests show that names stay text where the page shows them today; this keeps
  // every way of reading a string as markup or as code out of the page's own script.
  const std::string script = PageScript;
  for (const char* way :
       {"innerHTML", "outerHTML", "insertAdjacentHTML", "document.write", "DOMParser",
        "createContextualFragment", "eval(", "Function(", "setTimeout(", "setInterval(", "RegExp("})
    EXPECT_EQ(script.find(way), std::string::npos) << way;
}

TEST(ScenePage, TheNodesPlacedCountedAndLabelledAsTheViewerDoes) {
  ScratchFolder folder;
  folder.Write("referer_final_b.txt", ThreeNodeGraph);
  GraphScene scene = LoadGraphScene(folder.path, 1, nullptr);
  std::vector<PageNode> nodes = PageNodesOf(scene);
  std::vector<PageEdge> edges = PageEdgesOf(scene);
  ASSERT_EQ(nodes.size(), 3u);
  // The edges by their nodes' places, in file order.
  ASSERT_EQ(edges.size(), 2u);
  EXPECT_EQ(std::make_pair(edges[0].source, edges[0].destination), std::make_pair(0, 1));
  EXPECT_EQ(std::make_pair(edges[1].source, edges[1].destination), std::make_pair(1, 2));
  const struct {
    const char* name;
    float centre[3];
    int32_t in, out;
  } expected[] = {{"a", {-10, 1, -6}, 0, 1}, {"b", {-3, 8, 7}, 1, 1}, {"c", {4, 0, -4}, 1, 0}};
  for (size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(nodes[i].name, expected[i].name);
    for (int axis = 0; axis < 3; ++axis)
      EXPECT_EQ(nodes[i].centre[axis], expected[i].centre[axis])
          << expected[i].name << " axis " << axis;
    EXPECT_EQ(nodes[i].edgesIn, expected[i].in) << expected[i].name << ": in";
    EXPECT_EQ(nodes[i].edgesOut, expected[i].out) << expected[i].name << ": out";
    // The label starts beside the sphere along +x and lies in the node's plane.
    EXPECT_DOUBLE_EQ(nodes[i].labelBox[0], expected[i].centre[0] + 0.5) << expected[i].name;
    EXPECT_GT(nodes[i].labelBox[1], nodes[i].labelBox[0]) << expected[i].name;
    EXPECT_DOUBLE_EQ(nodes[i].labelBox[4], expected[i].centre[2]) << expected[i].name;
    EXPECT_DOUBLE_EQ(nodes[i].labelBox[5], expected[i].centre[2]) << expected[i].name;
  }
}

// The page is made from the scene its scene file is written from, not from a reading of its
// own: a graph file changed after the load changes neither.
TEST(ScenePage, ItsNodesAreTheLoadedScenesWhateverTheFileSaysLater) {
  ScratchFolder folder;
  folder.Write("referer_final_b.txt", ThreeNodeGraph);
  GraphScene scene = LoadGraphScene(folder.path, 1, nullptr);
  folder.Write("referer_final_b.txt", "2\nx\ny\n1\ny\nx\n");
  std::vector<PageNode> nodes = PageNodesOf(scene);
  const struct {
    const char* name;
    int32_t in, out;
  } expected[] = {{"a", 0, 1}, {"b", 1, 1}, {"c", 1, 0}};
  ASSERT_EQ(nodes.size(), 3u);
  for (size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(nodes[i].name, expected[i].name) << "node " << i << ": name";
    EXPECT_EQ(nodes[i].edgesIn, expected[i].in) << expected[i].name << ": in";
    EXPECT_EQ(nodes[i].edgesOut, expected[i].out) << expected[i].name << ": out";
    for (int axis = 0; axis < 3; ++axis)
      EXPECT_EQ(nodes[i].centre[axis], scene.nodes[i].centre[axis])
          << expected[i].name << ": centre axis " << axis;
  }
}

// The page has each label's text and the letters of each style beside the nodes: the text
// only where the page cannot have its bytes back from the name.
TEST(ScenePage, EachLabelsTextWhereTheNameDoesNotGiveIt) {
  const struct {
    const char* what;
    std::string name, labelText;
    size_t style;
    const char* text; // the node's text in the page's data, or null for none
  } cases[] = {
      {"printable", "/a.html", "/a.html", 0, nullptr},
      {"UTF-8", "caf\xc3\xa9", "caf\xc3\xa9", 0, nullptr},
      {"the empty name", "", "", 0, nullptr},
      {"no UTF-8", "caf\xe9", "caf\xe9", 0, "\"text\":\"caf\\u00e9\""},
      {"a surrogate", "\xed\xa0\x80", "\xed\xa0\x80", 0, "\"text\":\"\\u00ed\\u00a0\\u0080\""},
      {"a text of its own", std::string("a\0b", 3), "a", 0, "\"text\":\"a\""},
      {"a second style", "/b", "/b", 1, nullptr},
  };
  std::vector<PageNode> nodes;
  for (const auto& c : cases) {
    PageNode node;
    node.name = c.name;
    node.labelText = c.labelText;
    node.labelStyle = c.style;
    nodes.push_back(node);
  }
  LabelLetters letters;
  letters.width = 2;
  letters.height = 1;
  letters.pixels = "12";
  letters.colours = {{0, 0, 0, 255}, {255, 255, 255, 255}};
  std::string page = MakeScenePage("scene", nodes, {}, {letters, letters}, 0, "");
  size_t from = page.find("\"nodes\":[");
  ASSERT_NE(from, std::string::npos);
  for (const auto& c : cases) {
    size_t start = page.find("\n{\"name\":", from);
    size_t end = page.find('}', start);
    ASSERT_NE(end, std::string::npos) << c.what;
    std::string node = page.substr(start, end - start);
    from = end;
    if (c.text == nullptr)
      EXPECT_EQ(node.find("\"text\":"), std::string::npos) << c.what << ": " << node;
    else
      EXPECT_NE(node.find(c.text), std::string::npos) << c.what << ": " << node;
    EXPECT_EQ(node.find("\"style\":1") != std::string::npos, c.style == 1) << c.what << ": style";
  }
  EXPECT_NE(page.find("\"letters\":[\n{\"width\":2,\"height\":1,\"colours\":[[0,0,0,255],[255,255,"
                      "255,255]],\"pixels\":\"12\"},\n{"),
            std::string::npos)
      << "the letters";
}

} // namespace
