// graphview-referers: log lines, names, the graph it writes, and the viewer reading it back.
#include "captured_output.h"
#include "case_name.h"
#include "child_process.h"
#include "graph_load.h"
#include "referers/log_formats.h"
#include "referers/page_names.h"
#include "referers/status_filter.h"
#include "referers/weighted_graph.h"
#include "scratch_folder.h"

#include <vtkNew.h>
#include <vtkPropCollection.h>
#include <vtkRenderer.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <set>
#include <string>
#include <vector>

namespace {

// ---- Log lines -------------------------------------------------------------------------

struct LineCase {
  const char* name;
  std::string line;
  bool parses;
  std::string target;
  int status;
  std::string referer;
};

const LineCase lineCases[] = {
    {"apache combined",
     R"(203.0.113.9 - - [22/Dec/2026:06:00:00 +0000] "GET /index.html HTTP/1.1" 200 5120 "https://www.google.com/search?q=graphs" "Mozilla/5.0")",
     true, "/index.html", 200, "https://www.google.com/search?q=graphs"},
    {"nginx combined, no referer",
     R"(198.51.100.7 - alice [22/Dec/2026:06:00:01 +0100] "POST /api/v1/items?id=3 HTTP/2.0" 301 0 "-" "curl/8.0")",
     true, "/api/v1/items?id=3", 301, "-"},
    {"escaped quotes in the user agent",
     R"(192.0.2.1 - - [x] "GET /a HTTP/1.0" 404 12 "http://example.org/b" "say \"hi\"")", true,
     "/a", 404, "http://example.org/b"},
    {"escaped quote in the referer",
     R"(192.0.2.1 - - [x] "GET /a HTTP/1.0" 200 12 "http://example.org/\"q\"" "-")", true, "/a",
     200, "http://example.org/\"q\""},
    {"HTTP/0.9 request without protocol", R"(h - - [t] "GET /old" 200 1 "-" "-")", true, "/old",
     200, "-"},
    {"nginx's \\xHH escapes",
     R"(h - - [t] "GET /\x22q\x22/caf\xC3\xA9 HTTP/1.1" 200 1 "http://e.example/\x5C" "-")", true,
     "/\"q\"/caf\xC3\xA9", 200, "http://e.example/\\"},
    {"Apache's lower-case \\xhh and \\\"",
     R"(h - - [t] "GET /\"q\"/caf\xc3\xa9 HTTP/1.1" 200 1 "-" "-")", true, "/\"q\"/caf\xC3\xA9",
     200, "-"},
    {"a backslash that escapes nothing stays", R"(h - - [t] "GET /a\qb\x4 HTTP/1.1" 200 1 "-" "-")",
     true, "/a\\qb\\x4", 200, "-"},
    {"absolute target, as to a proxy",
     R"(h - - [t] "GET http://example.org/x?y HTTP/1.1" 200 1 "-" "-")", true,
     "http://example.org/x?y", 200, "-"},
    {"no user agent (common format plus referer)", R"(h - - [t] "GET /a HTTP/1.1" 200 1 "-")", true,
     "/a", 200, "-"},
    {"common format, no referer", R"(h - - [t] "GET /a HTTP/1.1" 200 1)", false, "", 0, ""},
    {"TLS handshake bytes", R"(h - - [t] "\x16\x03\x01\x00\xCA" 400 157 "-" "-")", false, "", 0,
     ""},
    {"request of a single dash", R"(h - - [t] "-" 408 0 "-" "-")", false, "", 0, ""},
    {"asterisk target", R"(h - - [t] "OPTIONS * HTTP/1.1" 200 0 "-" "-")", false, "", 0, ""},
    {"status not three digits", R"(h - - [t] "GET /a HTTP/1.1" 20 1 "-" "-")", false, "", 0, ""},
    {"status with a letter", R"(h - - [t] "GET /a HTTP/1.1" 2x0 1 "-" "-")", false, "", 0, ""},
    {"unterminated request", R"(h - - [t] "GET /a HTTP/1.1 200 1 "-" "-")", false, "", 0, ""},
    {"no time", R"(h - - "GET /a HTTP/1.1" 200 1 "-" "-")", false, "", 0, ""},
    {"empty line", "", false, "", 0, ""},
    {"garbage", "\x01\x02 not a log line", false, "", 0, ""},
};

class LogLines : public testing::TestWithParam<LineCase> {};

TEST_P(LogLines, Parse) {
  const LineCase& c = GetParam();
  LogRequest request;
  bool parsed = MakeLogReader(LogFormat::Combined)->Read(c.line, &request) == LineKind::Request;
  ASSERT_EQ(parsed, c.parses) << c.name;
  if (!c.parses)
    return;
  EXPECT_EQ(request.target, c.target) << c.name;
  EXPECT_EQ(request.status, c.status) << c.name;
  EXPECT_EQ(request.referer, c.referer) << c.name;
}

INSTANTIATE_TEST_SUITE_P(Cases, LogLines, testing::ValuesIn(lineCases),
                         [](const auto& info) { return CaseName(info.param.name); });

// ---- Names -------------------------------------------------------------------------------

TEST(PageName, Table) {
  NameRules plain;
  NameRules keep;
  keep.keepQuery = true;
  struct {
    const char* target;
    bool keepQuery;
    const char* page;
  } cases[] = {
      {"/index.html", false, "/index.html"},
      {"/search?q=a", false, "/search"},
      {"/search?q=a", true, "/search?q=a"},
      {"/page#part", false, "/page"},
      {"/page?x#part", true, "/page?x"},
      {"http://Example.org:8080/x?y", false, "/x"},
      {"http://example.org", false, "/"},
      // One page, one name: percent-encoding as RFC 3986 normalises it, and dot segments.
      {"/a%7Eb", false, "/a~b"},
      {"/caf%c3%a9.html", false, "/caf%C3%A9.html"},
      {"/a%2fb", false, "/a%2Fb"},
      {"/%41%2D%5f%2e%7e%30", false, "/A-_.~0"},
      {"/50%", false, "/50%25"},
      {"/bad%g1%4", false, "/bad%25g1%254"},
      {"/%%61", false, "/%25a"},
      {"/y?", true, "/y"},
      {"/y?a%3db", true, "/y?a%3Db"},
      {"/y?#frag", true, "/y"},
      {"/shop/../cart", false, "/cart"},
      {"/a/./b/.", false, "/a/b/"},
      {"/../../x", false, "/x"},
      {"/a/%2E%2E/b", false, "/b"},
      {"/a/..b/c", false, "/a/..b/c"},
      {"/x/..?q=/../", true, "/?q=/../"},
      {"./a", false, "/a"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(PageName(c.target, c.keepQuery ? keep : plain), c.page) << c.target;
}

TEST(RefererName, Table) {
  NameRules rules;
  rules.siteHosts = {"www.example.org", "example.org"};
  struct {
    const char* referer;
    const char* node;
  } cases[] = {
      {"-", ""},
      {"", ""},
      {"https://www.example.org/blog/?page=2", "/blog/"},
      {"http://EXAMPLE.org:80/about", "/about"},
      {"https://www.example.org", "/"},
      {"https://user@www.example.org/x", "/x"},
      {"https://www.google.com/search?q=example", "https://www.google.com"},
      {"android-app://com.google.android.gm/", "android-app://com.google.android.gm"},
      {"/relative/path?x", "/relative/path"},
      {"not a url", ""},
      {"https://www.example.org/a%7eb/%c3%a9", "/a~b/%C3%A9"},
      {"https://www.example.org/a/../b", "/b"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(RefererName(c.referer, rules), c.node) << c.referer;
}

TEST(SafeNodeName, EncodesBytesThatWouldBreakALine) {
  struct {
    std::string name;
    std::string written;
  } cases[] = {
      {"/plain", "/plain"},
      {std::string("/a\nb"), "/a%0Ab"},
      {std::string("/a\rb"), "/a%0Db"},
      {std::string("/a\0b", 4), "/a%00b"},
      {std::string("/a\x1A"
                   "b"),
       "/a%1Ab"},
      {std::string("/tab\there"), "/tab%09here"},
      {std::string("/caf\xC3\xA9"), "/caf\xC3\xA9"}, // UTF-8 stays as it is
  };
  for (const auto& c : cases)
    EXPECT_EQ(SafeNodeName(c.name), c.written) << c.written;
}

TEST(SafeNodeName, ShortensLongNamesSoTheyStayDistinct) {
  std::string base = "/" + std::string(300, 'a');
  std::string first = SafeNodeName(base + "1");
  std::string second = SafeNodeName(base + "2");
  EXPECT_EQ(first.size(), 254u);
  EXPECT_EQ(second.size(), 254u);
  EXPECT_NE(first, second);
  EXPECT_EQ(first.substr(0, 237), base.substr(0, 237));
  EXPECT_EQ(SafeNodeName(base + "1"), first) << "the same name always gives the same text";
  EXPECT_EQ(SafeNodeName(std::string(254, 'b')).size(), 254u) << "254 bytes are kept whole";
  EXPECT_EQ(SafeNodeName(std::string(255, 'b')).size(), 254u) << "255 bytes are one too many";
  // Encoding can push a name past 254 bytes, and a cut never splits a %XX code.
  std::string encoded = SafeNodeName("/" + std::string(235, 'c') + std::string(10, '\n'));
  EXPECT_LT(encoded.size(), 254u) << "cut before the code that would be split";
  EXPECT_EQ(encoded.find("%0~"), std::string::npos);
  EXPECT_EQ(encoded.find("%~"), std::string::npos);
}

TEST(StatusFilter, Table) {
  struct {
    const char* list;
    bool valid;
    std::vector<int> accepted, refused;
  } cases[] = {
      {"2xx,3xx", true, {200, 299, 301, 399}, {199, 400, 404, 500}},
      {"200", true, {200}, {201, 304}},
      {"200-204,304", true, {200, 204, 304}, {205, 303}},
      {"5XX", true, {500, 599}, {499}},
      {"", false, {}, {}},
      {"2x", false, {}, {}},
      {"abc", false, {}, {}},
      {"300-200", false, {}, {}},
      {"0xx", false, {}, {}},
      // 000, no answer sent, is in no class: it counts when named, alone or in a range.
      {"000", true, {0}, {200, 100}},
      {"000,2xx", true, {0, 200}, {100, 300}},
      {"000-099", true, {0, 99}, {100}},
  };
  for (const auto& c : cases) {
    StatusFilter filter;
    ASSERT_EQ(ParseStatusFilter(c.list, &filter), c.valid) << c.list;
    for (int status : c.accepted)
      EXPECT_TRUE(filter.Accepts(status)) << c.list << " " << status;
    for (int status : c.refused)
      EXPECT_FALSE(filter.Accepts(status)) << c.list << " " << status;
  }
}

// ---- The graph it writes --------------------------------------------------------------------

std::string Written(const WeightedGraph& graph, int64_t top = 0) {
  std::FILE* out = std::tmpfile();
  WrittenGraph written;
  GraphLimits limits;
  limits.nodes = top;
  EXPECT_TRUE(graph.Write(out, limits, &written));
  std::string bytes = ReadWholeStream(out);
  std::fclose(out);
  return bytes;
}

TEST(WeightedGraph, MostRequestedFirstAndEachEdgeOnce) {
  WeightedGraph graph;
  graph.Add("/", "");
  graph.Add("/", "https://www.google.com");
  graph.Add("/about", "/");
  graph.Add("/about", "/");
  graph.Add("/", "https://www.google.com");
  graph.Add("/", "");
  // "/" has 4 requests; "/about" 2; Google referred 2, and the tie goes by name.
  EXPECT_EQ(Written(graph), "3\n/\n/about\nhttps://www.google.com\n"
                            "2\n/\n/about\nhttps://www.google.com\n/\n");
}

TEST(WeightedGraph, TheTopCutKeepsTheEdgesAmongTheKeptPages) {
  WeightedGraph graph;
  for (int i = 0; i < 3; ++i)
    graph.Add("/a", "/b");
  for (int i = 0; i < 2; ++i)
    graph.Add("/b", "/c");
  graph.Add("/c", "/a");
  // Weights: /a 3, /b 2, /c 1. Two kept: /a and /b, and only the edge between them.
  EXPECT_EQ(Written(graph, 2), "2\n/a\n/b\n1\n/b\n/a\n");
  EXPECT_EQ(Written(graph, 10), Written(graph)) << "a cut above the node count keeps all";
}

TEST(WeightedGraph, NamesThatComeOutAlikeStayDistinct) {
  WeightedGraph graph;
  std::string longName = "/" + std::string(300, 'x');
  std::string lookalike = SafeNodeName(longName); // a page whose name is the shortened text
  graph.Add(longName, "");
  graph.Add(longName, "");
  graph.Add(lookalike, "");
  std::string bytes = Written(graph);
  std::vector<std::string> lines = SplitLines(bytes);
  ASSERT_EQ(lines.size(), 4u);
  EXPECT_EQ(lines[0], "2");
  EXPECT_NE(lines[1], lines[2]);
  EXPECT_LE(lines[1].size(), 254u);
  EXPECT_LE(lines[2].size(), 254u);
}

// ---- The viewer reads it back ---------------------------------------------------------------

// Loads the graph file of `folder` with the viewer's own loader and returns the report.
std::string LoadWithViewer(const std::string& folder, int* props) {
  vtkNew<vtkRenderer> renderer;
  std::string report = LoadFolder(folder, renderer);
  *props = renderer->GetViewProps()->GetNumberOfItems();
  return report;
}

// Runs the program; returns its exit status and fills `error` with its standard error.
int RunReferers(const std::string& folder, const std::string& arguments, std::string* error) {
  std::string output;
  ChildEnd end =
      RunShellCommand(folder, GRAPHVIEW_REFERERS_PROGRAM " " + arguments, 60, &output, error);
  return end.signal == 0 ? end.status : -1;
}

const char* const SampleLog =
    "203.0.113.9 - - [22/Dec/2026:06:00:00 +0000] \"GET / HTTP/1.1\" 200 512 "
    "\"https://www.google.com/?q=x\" \"UA\"\n"
    "203.0.113.9 - - [22/Dec/2026:06:00:02 +0000] \"GET /blog/ HTTP/1.1\" 200 512 "
    "\"https://example.org/\" \"UA\"\n"
    "203.0.113.9 - - [22/Dec/2026:06:00:03 +0000] \"GET /blog/post-1.html HTTP/1.1\" 200 512 "
    "\"https://example.org/blog/\" \"UA\"\n"
    "203.0.113.9 - - [22/Dec/2026:06:00:04 +0000] \"GET /about HTTP/1.1\" 304 0 "
    "\"https://example.org/\" \"UA\"\n"
    "203.0.113.9 - - [22/Dec/2026:06:00:05 +0000] \"GET /missing HTTP/1.1\" 404 0 "
    "\"https://example.org/\" \"UA\"\n"
    "203.0.113.9 - - [22/Dec/2026:06:00:06 +0000] \"GET /a%0Db\rc HTTP/1.1\" 200 5 \"-\" \"UA\"\n"
    "\x16\x03\x01 garbage\n"
    "198.51.100.7 - - [22/Dec/2026:06:00:07 +0000] \"GET /blog/ HTTP/1.1\" 200 512 "
    "\"https://example.org/blog/post-1.html\" \"UA\"";

TEST(GraphviewReferers, TheViewerFindsEveryEdge) {
  ScratchFolder folder;
  folder.Write("access.log", SampleLog);
  std::string error;
  ASSERT_EQ(RunReferers(folder.path, "-H example.org access.log", &error), 0) << error;
  EXPECT_EQ(error, "graphview-referers: access.log: 8 lines, in the combined log format (Apache "
                   "httpd, nginx): 7 requests, 1 malformed\n"
                   "graphview-referers: site example.org (named)\n"
                   "graphview-referers: 6 requests counted, 1 dropped by status\n"
                   "graphview-referers: 6 nodes (5 pages, 1 other site) and 5 edges written to "
                   "referer_final_b.txt\n");
  std::string graph = ReadFile(folder.Path("referer_final_b.txt"));
  EXPECT_EQ(graph.find('\r'), std::string::npos) << "a CR would change a name";
  EXPECT_NE(graph.find("\n/a%0Db%0Dc\n"), std::string::npos) << "the CR is written as %0D";
  int props = 0;
  std::string report = LoadWithViewer(folder.path, &props);
  EXPECT_EQ(props, 2 * 6 + 5) << "every node drawn and every edge found:\n" << report;
  // Every line of the report is a node line, or the source and destination of a drawn edge.
  size_t lines = 0;
  for (char byte : report)
    lines += byte == '\n';
  EXPECT_EQ(lines, 6u + 2 * 5u);
}

TEST(GraphviewReferers, GuessesTheSiteFromItsOwnPages) {
  ScratchFolder folder;
  folder.Write("access.log", SampleLog);
  std::string error;
  ASSERT_EQ(RunReferers(folder.path, "-o - access.log > out.txt", &error), 0) << error;
  ASSERT_EQ(RunReferers(folder.path, "-H example.org -o same.txt access.log", &error), 0) << error;
  EXPECT_EQ(ReadFile(folder.Path("out.txt")), ReadFile(folder.Path("same.txt")));
}

TEST(GraphviewReferers, ReadsCompressedLogsAndStandardInput) {
  ScratchFolder folder;
  folder.Write("access.log", SampleLog);
  std::string error;
  ASSERT_EQ(std::system(("gzip -k '" + folder.Path("access.log") + "'").c_str()), 0);
  ASSERT_EQ(RunReferers(folder.path, "-H example.org -o plain.txt access.log", &error), 0);
  ASSERT_EQ(RunReferers(folder.path, "-H example.org -o gz.txt access.log.gz", &error), 0);
  ASSERT_EQ(RunReferers(folder.path, "-H example.org -o stdin.txt < access.log", &error), 0);
  EXPECT_EQ(ReadFile(folder.Path("gz.txt")), ReadFile(folder.Path("plain.txt")));
  EXPECT_EQ(ReadFile(folder.Path("stdin.txt")), ReadFile(folder.Path("plain.txt")));
}

TEST(GraphviewReferers, StatusesQueriesAndTheTopCut) {
  ScratchFolder folder;
  folder.Write("access.log", SampleLog);
  std::string error;
  ASSERT_EQ(RunReferers(folder.path, "-H example.org -s 404 -o - access.log > out.txt", &error), 0);
  EXPECT_EQ(ReadFile(folder.Path("out.txt")), "2\n/\n/missing\n1\n/\n/missing\n");
  ASSERT_EQ(RunReferers(folder.path, "-H example.org -n 2 -o - access.log > top.txt", &error), 0);
  EXPECT_EQ(ReadFile(folder.Path("top.txt")), "2\n/blog/\n/\n1\n/\n/blog/\n")
      << "/blog/ has two requests; of the pages with one, / comes first by name";
}

TEST(GraphviewReferers, LeavesNoTemporaryFileAndRefusesBadOptions) {
  ScratchFolder folder;
  folder.Write("access.log", SampleLog);
  std::string error;
  ASSERT_EQ(RunReferers(folder.path, "access.log", &error), 0);
  ASSERT_EQ(std::system(("test $(ls '" + folder.path + "' | wc -l) -eq 2").c_str()), 0)
      << "only the log and the graph file";
  EXPECT_EQ(RunReferers(folder.path, "--top 0 access.log", &error), 2);
  EXPECT_EQ(RunReferers(folder.path, "--status 2x access.log", &error), 2);
  EXPECT_EQ(RunReferers(folder.path, "--bogus", &error), 2);
  EXPECT_NE(error.find("unknown option --bogus"), std::string::npos) << error;
  EXPECT_EQ(RunReferers(folder.path, "missing.log", &error), 2);
  EXPECT_EQ(RunReferers(folder.path, "--help > help.txt", &error), 0);
  EXPECT_NE(ReadFile(folder.Path("help.txt")).find("Usage: graphview-referers"), std::string::npos);
}

} // namespace
