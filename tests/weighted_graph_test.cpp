// The graph of pages and referers as it is written: the order of the nodes, the edges once
// each, and the cuts of -n and -e.
#include "captured_output.h"
#include "referers/page_names.h"
#include "referers/weighted_graph.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

using namespace referers;

namespace {

// The graph file that `graph` writes within `limits`, and what it says it wrote.
std::string WrittenWithin(const WeightedGraph& graph, const GraphLimits& limits,
                          WrittenGraph* written) {
  std::FILE* out = std::tmpfile();
  EXPECT_TRUE(graph.Write(out, limits, written));
  std::string bytes = ReadWholeStream(out);
  std::fclose(out);
  return bytes;
}

// The same with only the `top` heaviest nodes kept (0: all).
std::string Written(const WeightedGraph& graph, int64_t top = 0) {
  GraphLimits limits;
  limits.nodes = top;
  WrittenGraph written;
  return WrittenWithin(graph, limits, &written);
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

TEST(WeightedGraph, TheEdgeCutKeepsTheHeaviestEdges) {
  WeightedGraph graph;
  graph.Add("/a", "/b", 5);
  graph.Add("/a", "/c", 1);
  graph.Add("/b", "/c", 3);
  GraphLimits limits;
  limits.edges = 2;
  WrittenGraph written;
  // Weights: /a 6, /b 3 (requests), /c referred 4 but never requested. Edges: /b->/a 5,
  // /c->/b 3 kept; /c->/a 1 dropped. Every node stays.
  EXPECT_EQ(WrittenWithin(graph, limits, &written), "3\n/a\n/c\n/b\n2\n/c\n/b\n/b\n/a\n");
  EXPECT_EQ(written.nodes, 3);
  EXPECT_EQ(written.pages, 3);
  EXPECT_EQ(written.otherSites, 0);
  EXPECT_EQ(written.edges, 2);
}

// The summary counts pages and other sites by their names: a protocol-relative referer's
// site ("//evil.example") is another site, a page whose path starts "//" is a page.
TEST(WeightedGraph, OtherSitesAreCountedByTheirNames) {
  WeightedGraph graph;
  graph.Add("/a", "//evil.example");
  graph.Add("//a/b", "https://www.example.com");
  graph.Add("shop.example/", "");
  WrittenGraph written;
  WrittenWithin(graph, GraphLimits(), &written);
  EXPECT_EQ(written.pages, 3);
  EXPECT_EQ(written.otherSites, 2);
}

} // namespace
