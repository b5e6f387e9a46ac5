// The whole load, in-process: a real graph file, a seeded generator and a real renderer.
#include "captured_output.h"
#include "case_name.h"
#include "graph_load.h"
#include "scratch_folder.h"

#include <vtkNew.h>
#include <vtkPropCollection.h>
#include <vtkRenderer.h>

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>
#include <vector>

namespace {

struct LoadResult {
  std::string report;
  int props = 0;
};

// Loads `graph` with the generator seeded with `seed`, and returns the report and the number
// of props.
LoadResult Load(const std::string& graph, uint32_t seed = 1) {
  vtkNew<vtkRenderer> renderer;
  LoadResult result;
  result.report = LoadGraph(graph, renderer, seed);
  result.props = renderer->GetViewProps()->GetNumberOfItems();
  return result;
}

// With seed 1 the first three nodes sit here, whatever their names.
std::string At0(const std::string& name) {
  return name + "; x = -10; y = 1; z = -6\n";
}
std::string At1(const std::string& name) {
  return name + "; x = -3; y = 8; z = 7\n";
}
std::string At2(const std::string& name) {
  return name + "; x = 4; y = 0; z = -4\n";
}

struct LoadCase {
  const char* name;
  std::string graph;
  std::string report;
  int props; // two per node, one per drawn edge
};

const std::string A255(255, 'n');

const LoadCase loadCases[] = {
    {"three nodes and two edges", "3\na\nb\nc\n2\na\nb\nb\nc\n",
     At0("a") + At1("b") + At2("c") + At0("Source = a") + At1("Dest = b") + At1("Source = b") +
         At2("Dest = c"),
     8},
    {"CR LF line ends read the same", "3\r\na\r\nb\r\nc\r\n2\r\na\r\nb\r\nb\r\nc\r\n",
     At0("a") + At1("b") + At2("c") + At0("Source = a") + At1("Dest = b") + At1("Source = b") +
         At2("Dest = c"),
     8},
    {"an empty file", "", "", 0},
    {"counts with blanks and trailing words", " \t2 nodes\na\nb\n1 edge\na\nb\n",
     At0("a") + At1("b") + At0("Source = a") + At1("Dest = b"), 5},
    {"a count that begins with a word", "nodes 2\na\nb\n", "", 0},
    {"a plus sign", "+1\nz\n0\n", At0("z"), 2},
    {"a sign then a blank", "- 1\nz\n", "", 0},
    {"2^32 + 3 nodes reads as 3", "4294967299\na\nb\nc\n0\n", At0("a") + At1("b") + At2("c"), 6},
    {"2^31 nodes reads as none", "2147483648\na\n", "", 0},
    {"a negative node count: no nodes, every edge unresolved", "-3\n2\n\n\n\n\n", "", 0},
    {"a third name is read as the edge count", "2\na\nb\n1st\nb\na\n",
     At0("a") + At1("b") + At1("Source = b") + At0("Dest = a"), 5},
    {"a third name that is a word: no edges", "2\na\nb\nc\na\nb\n", At0("a") + At1("b"), 4},
    {"a lone CR stays in the name and must match", "2\na\r\r\na\n2\na\na\r\r\n",
     At0("a\r") + At1("a") + At1("Source = a") + At0("Dest = a\r"), 5},
    {"0x1A ends the file inside a name", "3\na\nb\x1Ax\nc\n2\na\nb\n",
     At0("a") + At1("b") + At2(""), 6},
    {"a 255-byte name, then an empty line", "2\n" + A255 + "\nz\n", At0(A255) + At1(""), 4},
    {"a 300-byte name gives two nodes", "2\n" + std::string(300, 'q') + "\n0\n",
     At0(std::string(255, 'q')) + At1(std::string(45, 'q')), 4},
    {"no final line feed", "1\nlast\n1\nlast\nlast",
     At0("last") + At0("Source = last") + At0("Dest = last"), 3},
    {"the file ends in the names: empty names, no edges", "3\na\n", At0("a") + At1("") + At2(""),
     6},
    {"the file ends in the edges: empty names match no node", "2\na\nb\n3\na\nb\n",
     At0("a") + At1("b") + At0("Source = a") + At1("Dest = b"), 5},
    {"past the end, empty names find an empty node", "2\na\n\n2\na\n",
     At0("a") + At1("") + At0("Source = a") + At1("Dest = ") + At1("Source = ") + At1("Dest = "),
     6},
    {"an edge naming no node is skipped, the next still read", "2\na\nb\n3\na\nX\nY\nb\nb\na\n",
     At0("a") + At1("b") + At1("Source = b") + At0("Dest = a"), 5},
    {"duplicate names: edges take the first", "3\nd\nd\ne\n1\ne\nd\n",
     At0("d") + At1("d") + At2("e") + At2("Source = e") + At0("Dest = d"), 7},
    {"self-edge", "1\nself\n1\nself\nself\n",
     At0("self") + At0("Source = self") + At0("Dest = self"), 3},
    {"an edge listed twice gives two lines", "2\na\nb\n2\na\nb\na\nb\n",
     At0("a") + At1("b") + At0("Source = a") + At1("Dest = b") + At0("Source = a") +
         At1("Dest = b"),
     6},
    {"lines after the last edge are never read", "1\na\n0\n5\nb\n", At0("a"), 2},
};

class LoadCases : public testing::TestWithParam<LoadCase> {};

TEST_P(LoadCases, ReportAndProps) {
  const LoadCase& c = GetParam();
  LoadResult result = Load(c.graph);
  EXPECT_EQ(result.report, c.report) << c.name;
  EXPECT_EQ(result.props, c.props) << c.name;
}

INSTANTIATE_TEST_SUITE_P(Graphs, LoadCases, testing::ValuesIn(loadCases),
                         [](const auto& info) { return CaseName(info.param.name); });

TEST(LoadScene, ANulInsideANameEndsItsText) {
  const char graph[] = "2\nab\0cd\nx\n1\nab\nx\n";
  LoadResult result = Load(std::string(graph, sizeof graph - 1));
  EXPECT_EQ(result.report, At0("ab") + At1("x") + At0("Source = ab") + At1("Dest = x"));
}

TEST(LoadScene, AMissingFileIsCreatedEmptyAndLoadsNothing) {
  ScratchFolder folder;
  vtkNew<vtkRenderer> renderer;
  std::string report = LoadFolder(folder.path, renderer);
  EXPECT_EQ(report, "");
  EXPECT_EQ(renderer->GetViewProps()->GetNumberOfItems(), 0);
  struct stat status;
  ASSERT_EQ(stat(folder.Path("referer_final_b.txt").c_str(), &status), 0);
  EXPECT_EQ(status.st_size, 0);
  EXPECT_EQ(status.st_mode & 0077, 0u) << "readable and writable by the owner alone";
}

TEST(LoadScene, ADirectoryOfThatNameLoadsNothing) {
  ScratchFolder folder;
  ASSERT_EQ(mkdir(folder.Path("referer_final_b.txt").c_str(), 0700), 0);
  vtkNew<vtkRenderer> renderer;
  EXPECT_EQ(LoadFolder(folder.path, renderer), "");
  EXPECT_EQ(renderer->GetViewProps()->GetNumberOfItems(), 0);
}

TEST(LoadScene, ANodeCountTooLargeForMemoryLoadsNothing) {
  LoadResult result = Load("2147483647\na\nb\n1\na\nb\n");
  EXPECT_EQ(result.report, "");
  EXPECT_EQ(result.props, 0);
}

TEST(LoadScene, AHugeEdgeCountPastTheEndOfTheFileEndsPromptly) {
  // Two billion edges that can only read empty names, which no node has: the test's time
  // limit catches a load that walks through them one by one.
  LoadResult result = Load("1\na\n2000000000\n");
  EXPECT_EQ(result.report, At0("a"));
  EXPECT_EQ(result.props, 2);
}

// The position part of each report line: what follows the name.
std::vector<std::string> Positions(const std::string& report) {
  std::vector<std::string> positions;
  for (const std::string& line : SplitLines(report))
    positions.push_back(line.substr(line.rfind("; x = ")));
  return positions;
}

TEST(LoadScene, TheLayoutDependsOnlyOnTheSeedAndTheNodeOrder) {
  std::vector<std::string> withEdges = Positions(Load("3\nx\ny\nz\n2\nx\ny\ny\nz\n", 12345).report);
  std::vector<std::string> otherNames = Positions(Load("3\n/\n/a\n/b\n0\n", 12345).report);
  ASSERT_EQ(withEdges.size(), 7u);
  ASSERT_EQ(otherNames.size(), 3u);
  for (size_t i = 0; i < 3; ++i)
    EXPECT_EQ(otherNames[i], withEdges[i]) << "node " << i;
}

} // namespace
