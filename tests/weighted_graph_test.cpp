// The graph of pages and referers as it is written: the order of the nodes, the edges once
// each, and the cuts of -n and -e.
#include "captured_output.h"
#include "referers/page_names.h"
#include "referers/weighted_graph.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <utility>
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

// Graphs gathered apart and merged all at once, their edges put into several edge tables (and
// written from them by several threads), write what one graph of all the requests writes,
// whole and within each cut. The graph has more edges than a thread writes in one run.
TEST(WeightedGraph, GraphsMergedAllAtOnceWriteTheGraphOfAll) {
  auto request = [](int i) {
    std::string page = "/p" + std::to_string(i * 7 % 211);
    std::string referer = i % 5 == 0   ? std::string()
                          : i % 5 == 1 ? "https://s" + std::to_string(i % 3) + ".example"
                                       : "/p" + std::to_string(i * 13 % 223);
    return std::make_pair(page, referer);
  };
  const int requests = 120000, apart = 4, ownFirst = 100;
  WeightedGraph all;
  for (int i = 0; i < requests; ++i)
    all.Add(request(i).first, request(i).second);
  const struct {
    const char* name;
    GraphLimits limits;
  } cuts[] = {{"whole", {0, 0}},
              {"-n 50", {50, 0}},
              {"-e 100", {0, 100}},
              {"-e 2500", {0, 2500}},
              {"-n 9 -e 7", {9, 7}}};
  for (size_t tables : {1, 2, 3, 7}) {
    WeightedGraph merged;
    std::vector<WeightedGraph> parts(apart);
    for (int i = 0; i < requests; ++i)
      (i < ownFirst ? merged : parts[size_t(i % apart)]).Add(request(i).first, request(i).second);
    std::vector<WeightedGraph*> graphs;
    for (WeightedGraph& part : parts)
      graphs.push_back(&part);
    merged.MergeAll(graphs, tables);
    for (const auto& cut : cuts) {
      WrittenGraph expected, got;
      EXPECT_EQ(WrittenWithin(merged, cut.limits, &got), WrittenWithin(all, cut.limits, &expected))
          << tables << " tables, " << cut.name << ": graph file";
      EXPECT_EQ(got.edges, expected.edges) << tables << " tables, " << cut.name << ": edges";
      EXPECT_EQ(got.nodes, expected.nodes) << tables << " tables, " << cut.name << ": nodes";
    }
    for (const WeightedGraph& part : parts)
      EXPECT_EQ(part.Edges(), 0u) << tables << " tables: a merged graph is emptied";
  }
}

// Edges handed over as lists, an edge in several lists and several times in one, beside edges
// added one by one, write what the graph of all the requests writes, whole and within each
// cut; so does a graph they are merged into. One source links to every page, so that its
// edges are ordered by marks, and the others each to a few, which are sorted.
TEST(WeightedGraph, EdgesHandedOverAsListsWriteTheGraphOfAll) {
  struct Request {
    std::string page, referer;
    int64_t requests;
  };
  std::vector<Request> requests;
  const int pages = 2000;
  for (int i = 0; i < pages; ++i)
    requests.push_back({"/p" + std::to_string(i), "/hub", 20 + i % 5});
  for (int i = 0; i < 3 * pages; ++i)
    requests.push_back({"/p" + std::to_string(i * 7 % pages),
                        i % 4 == 0 ? "https://s" + std::to_string(i % 3) + ".example"
                                   : "/p" + std::to_string(i * 13 % pages),
                        2 + i % 3});
  requests.push_back({"/hub", "", 9000});
  WeightedGraph all;
  for (const Request& request : requests)
    all.Add(request.page, request.referer, request.requests);
  const size_t added = 100, lists = 3;
  WeightedGraph listed;
  std::vector<WeightedGraph::EdgeList> handed(lists);
  for (size_t i = 0; i < requests.size(); ++i) {
    const Request& request = requests[i];
    if (i < added || request.referer.empty()) {
      listed.Add(request.page, request.referer, request.requests);
      continue;
    }
    int page = listed.Node(request.page), referer = listed.Node(request.referer);
    listed.AddToNode(page, request.requests, 0, true);
    listed.AddToNode(referer, 0, request.requests, false);
    uint64_t key = uint64_t(referer) << 32 | uint32_t(page);
    // Its requests in two entries, in two lists or twice in one.
    handed[i % lists].push_back({key, request.requests - 1});
    handed[i / 2 % lists].push_back({key, 1});
  }
  listed.TakeEdgeLists(std::move(handed));
  WeightedGraph merged;
  merged.Add("/hub", "", 1);
  merged.Merge(listed);
  WeightedGraph allAndOne;
  allAndOne.Add("/hub", "", 1);
  allAndOne.Merge(all);
  EXPECT_EQ(listed.Edges(), all.Edges()) << "edges";
  const struct {
    const char* name;
    GraphLimits limits;
  } cuts[] = {{"whole", {0, 0}},     {"-n 50", {50, 0}},      {"-n 1", {1, 0}},
              {"-e 100", {0, 100}},  {"-e 2500", {0, 2500}},  {"-e 1", {0, 1}},
              {"-n 9 -e 7", {9, 7}}, {"-e all", {0, 1000000}}};
  for (const auto& cut : cuts) {
    WrittenGraph expected, got;
    EXPECT_EQ(WrittenWithin(listed, cut.limits, &got), WrittenWithin(all, cut.limits, &expected))
        << cut.name << ": graph file";
    EXPECT_EQ(got.edges, expected.edges) << cut.name << ": edges";
    EXPECT_EQ(got.nodes, expected.nodes) << cut.name << ": nodes";
    EXPECT_EQ(WrittenWithin(merged, cut.limits, &got),
              WrittenWithin(allAndOne, cut.limits, &expected))
        << cut.name << ": graph file of the graph merged into another";
  }
}

} // namespace

// A graph of more edges than several rounds of runs of lines, written on one thread or while
// the next round is put together on others, writes what the graph added edge by edge writes.
TEST(WeightedGraph, ManyRoundsOfLinesWriteTheSameOnAnyThreads) {
  const int sources = 420, destinations = 400;
  auto name = [](const char* kind, int i) { return std::string(kind) + std::to_string(i); };
  WeightedGraph all;
  for (int s = 0; s < sources; ++s)
    for (int d = 0; d < destinations; ++d)
      all.Add(name("/d", d), name("/s", s), 1 + (s + d) % 3);
  const std::string expected = Written(all);
  for (size_t lists : {1, 2, 3, 8}) {
    WeightedGraph listed;
    std::vector<WeightedGraph::EdgeList> handed(lists);
    for (int s = 0; s < sources; ++s)
      for (int d = 0; d < destinations; ++d) {
        int page = listed.Node(name("/d", d)), referer = listed.Node(name("/s", s));
        int64_t requests = 1 + (s + d) % 3;
        listed.AddToNode(page, requests, 0, true);
        listed.AddToNode(referer, 0, requests, false);
        handed[size_t(s * destinations + d) % lists].push_back(
            {uint64_t(referer) << 32 | uint32_t(page), requests});
      }
    listed.TakeEdgeLists(std::move(handed));
    EXPECT_EQ(Written(listed), expected) << lists << " lists: graph file";
  }
}

namespace {

// A stream with room for `room` bytes that then refuses more, as a full disk or a reader gone
// away does, keeping what it took. It has no descriptor, as a pipe's hints find none.
struct RoomedStream {
  std::string taken;
  size_t room = 0;
};

ssize_t TakeWhileRoom(void* cookie, const char* bytes, size_t size) {
  RoomedStream& stream = *static_cast<RoomedStream*>(cookie);
  size_t left = stream.room - stream.taken.size();
  if (left == 0 && size > 0)
    return -1;
  size = std::min(size, left);
  stream.taken.append(bytes, size);
  return static_cast<ssize_t>(size);
}

} // namespace

// The lines of a graph of many runs of edges, written on one thread or on many to a stream that
// refuses more at some point (in the names, in the first run of edges, further on, at the last
// byte, or never): the write says whether all of it went out, what went out is the file's start
// in order, and the work to be done beside the writing is started once, whatever happened.
TEST(WeightedGraph, AWriteRefusedPartwaySaysSoOnAnyThreads) {
  const int sources = 420, destinations = 400;
  auto name = [](const char* kind, int i) { return std::string(kind) + std::to_string(i); };
  WeightedGraph all;
  for (int s = 0; s < sources; ++s)
    for (int d = 0; d < destinations; ++d)
      all.Add(name("/d", d), name("/s", s), 1);
  const std::string expected = Written(all);
  const size_t size = expected.size();
  for (size_t lists : {1, 2, 8}) {
    WeightedGraph listed;
    std::vector<WeightedGraph::EdgeList> handed(lists);
    for (int s = 0; s < sources; ++s)
      for (int d = 0; d < destinations; ++d) {
        int page = listed.Node(name("/d", d)), referer = listed.Node(name("/s", s));
        listed.AddToNode(page, 1, 0, true);
        listed.AddToNode(referer, 0, 1, false);
        handed[size_t(s + d) % lists].push_back({uint64_t(referer) << 32 | uint32_t(page), 1});
      }
    listed.TakeEdgeLists(std::move(handed));
    const GraphFileLayout layout = listed.Layout(GraphLimits());
    for (size_t room : {size_t(0), size_t(100), size / 3, size * 2 / 3, size - 1, size}) {
      const std::string what = std::to_string(lists) + " lists, room for " + std::to_string(room) +
                               " of " + std::to_string(size) + " bytes";
      RoomedStream stream;
      stream.room = room;
      std::FILE* out = fopencookie(&stream, "w", {nullptr, TakeWhileRoom, nullptr, nullptr});
      ASSERT_NE(out, nullptr);
      int started = 0;
      bool written = WeightedGraph::WriteLayout(out, layout, [&] { ++started; });
      written = std::fflush(out) == 0 && written;
      std::fclose(out);
      EXPECT_EQ(written, room >= size) << what << ": said written";
      EXPECT_EQ(stream.taken, expected.substr(0, stream.taken.size())) << what << ": bytes";
      if (room >= size) {
        EXPECT_EQ(stream.taken.size(), size) << what << ": bytes taken";
      }
      EXPECT_EQ(started, 1) << what << ": work beside the writing started";
    }
  }
}
