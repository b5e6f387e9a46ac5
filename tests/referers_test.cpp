// graphview-referers run on a small log, and the viewer reading back the graph it writes.
#include "child_process.h"
#include "graph_load.h"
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

// ---- The viewer reads it back ---------------------------------------------------------------

// Loads the graph file of `folder` with the viewer's own loader and returns the report.
std::string LoadWithViewer(const std::string& folder, int* props) {
  // The renderer lives only for this call, so the prop count is copied out through `props` before
  // the return. `props` must point to a real int, as it is written without a check.
  vtkNew<vtkRenderer> renderer;
  std::string report = LoadFolder(folder, renderer);
  *props = renderer->GetViewProps()->GetNumberOfItems();
  return report;
}

// Runs the program; returns its exit status and fills `error` with its standard error.
int RunReferers(const std::string& folder, const std::string& arguments, std::string* error) {
  // Standard output is collected here but dropped; a test that wants it redirects it to a file
  // within `arguments`.
  std::string output;
  // The program macro is a string literal joined to the space at compile time. The arguments go
  // through a shell, so `>` and `<` work in them, and file names are relative to `folder`.
  ChildEnd end =
      RunShellCommand(folder, GRAPHVIEW_REFERERS_PROGRAM " " + arguments, 60, &output, error);
  // A program ended by a signal gives -1, which matches neither 0 nor 2, so a crash can't pass for
  // an expected exit status.
  return end.signal == 0 ? end.status : -1;
}

// The tests' expected counts are worked out from these lines, so a change here means recounting
// them. Seven lines are requests and one is garbage. The 404 is dropped by default while the 304
// is kept, leaving six requests for five different pages, as /blog/ is asked for twice. The "-"
// referer adds no edge. The last line has no newline at its end, yet must still be counted.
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
  // The whole text is compared, so any change to the program's messages must be made here too. The
  // five edges are google to /, / to /blog/, /blog/ to post-1, / to /about and post-1 to /blog/.
  EXPECT_EQ(error, "graphview-referers: access.log: 8 lines, in the combined log format (Apache "
                   "httpd, nginx): 7 requests, 1 malformed\n"
                   "graphview-referers: site example.org (named)\n"
                   "graphview-referers: 6 requests counted, 1 dropped by status\n"
                   "graphview-referers: 6 nodes (5 pages, 1 other site) and 5 edges written to "
                   "referer_final_b.txt\n");
  std::string graph = ReadFile(folder.Path("referer_final_b.txt"));
  EXPECT_EQ(graph.find('\r'), std::string::npos) << "a CR would change a name";
  // The log's path holds both a written %0D and a raw CR. The first stays as it is, and the
  // newlines around the name make sure the entire line matches.
  EXPECT_NE(graph.find("\n/a%0Db%0Dc\n"), std::string::npos) << "the CR is written as %0D";
  int props = 0;
  std::string report = LoadWithViewer(folder.path, &props);
  // Each node accounts for two props and each edge for one: 2 * 6 + 5 = 17.
  EXPECT_EQ(props, 2 * 6 + 5) << "every node drawn and every edge found:\n" << report;
  // Every line of the report is a node line, or the source and destination of a drawn edge.
  size_t lines = 0;
  for (char byte : report)
    lines += byte == '\n';
  // Six node lines and two lines for each of five edges make 16.
  EXPECT_EQ(lines, 6u + 2 * 5u);
}

TEST(GraphviewReferers, GuessesTheSiteFromItsOwnPages) {
  ScratchFolder folder;
  folder.Write("access.log", SampleLog);
  std::string error;
  // Without -H the program has to work out the site itself. In the sample, example.org is the
  // referer's host in five requests and google in one.
  ASSERT_EQ(RunReferers(folder.path, "-o - access.log > out.txt", &error), 0) << error;
  ASSERT_EQ(RunReferers(folder.path, "-H example.org -o same.txt access.log", &error), 0) << error;
  EXPECT_EQ(ReadFile(folder.Path("out.txt")), ReadFile(folder.Path("same.txt")));
}

TEST(GraphviewReferers, ReadsCompressedLogsAndStandardInput) {
  ScratchFolder folder;
  folder.Write("access.log", SampleLog);
  std::string error;
  // -k keeps access.log beside the .gz file; the plain and standard input runs below still need
  // it.
  ASSERT_EQ(std::system(("gzip -k '" + folder.Path("access.log") + "'").c_str()), 0);
  ASSERT_EQ(RunReferers(folder.path, "-H example.org -o plain.txt access.log", &error), 0);
  ASSERT_EQ(RunReferers(folder.path, "-H example.org -o gz.txt access.log.gz", &error), 0);
  // With no file named, the log is read from standard input.
  ASSERT_EQ(RunReferers(folder.path, "-H example.org -o stdin.txt < access.log", &error), 0);
  EXPECT_EQ(ReadFile(folder.Path("gz.txt")), ReadFile(folder.Path("plain.txt")));
  EXPECT_EQ(ReadFile(folder.Path("stdin.txt")), ReadFile(folder.Path("plain.txt")));
}

TEST(GraphviewReferers, StatusesQueriesAndTheTopCut) {
  ScratchFolder folder;
  folder.Write("access.log", SampleLog);
  std::string error;
  ASSERT_EQ(RunReferers(folder.path, "-H example.org -s 404 -o - access.log > out.txt", &error), 0);
  // The graph is a node count, the names, an edge count, then a source and a destination line per
  // edge. Here / is a node only because it is the referer of /missing; its own request has status
  // 200 and isn't counted.
  EXPECT_EQ(ReadFile(folder.Path("out.txt")), "2\n/\n/missing\n1\n/\n/missing\n");
  ASSERT_EQ(RunReferers(folder.path, "-H example.org -n 2 -o - access.log > top.txt", &error), 0);
  // Only the edge with both ends among the two kept nodes remains.
  EXPECT_EQ(ReadFile(folder.Path("top.txt")), "2\n/blog/\n/\n1\n/\n/blog/\n")
      << "/blog/ has two requests; of the pages with one, / comes first by name";
}

TEST(GraphviewReferers, LeavesNoTemporaryFileAndRefusesBadOptions) {
  ScratchFolder folder;
  folder.Write("access.log", SampleLog);
  std::string error;
  ASSERT_EQ(RunReferers(folder.path, "access.log", &error), 0);
  // The shell's `test` exits with 0 only if the folder holds two entries. This must run before the
  // --help call below, which adds help.txt.
  ASSERT_EQ(std::system(("test $(ls '" + folder.path + "' | wc -l) -eq 2").c_str()), 0)
      << "only the log and the graph file";
  EXPECT_EQ(RunReferers(folder.path, "--top 0 access.log", &error), 2);
  // A number followed by other characters is refused as a whole, not read as 2.
  EXPECT_EQ(RunReferers(folder.path, "--status 2x access.log", &error), 2);
  EXPECT_EQ(RunReferers(folder.path, "--bogus", &error), 2);
  // This looks at the message of the --bogus run, so it has to stay ahead of the next call, which
  // is given the same string.
  EXPECT_NE(error.find("unknown option --bogus"), std::string::npos) << error;
  EXPECT_EQ(RunReferers(folder.path, "missing.log", &error), 2);
  // Help is a success, and its text goes to standard output, which is why the redirect catches it.
  EXPECT_EQ(RunReferers(folder.path, "--help > help.txt", &error), 0);
  EXPECT_NE(ReadFile(folder.Path("help.txt")).find("Usage: graphview-referers"), std::string::npos);
}

} // namespace
