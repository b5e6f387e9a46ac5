// graphview-referers run as a user runs it, on the inputs and outputs that went wrong before:
// names the viewer misreads, outputs it must not replace, failed writes, empty or damaged
// input, the site it guesses, and what it prints.
#include "child_process.h"
#include "graph_load.h"
#include "graph_readback.h"
#include "referers/page_names.h"
#include "scratch_folder.h"

#include <vtkNew.h>
#include <vtkPropCollection.h>
#include <vtkRenderer.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <set>
#include <string>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <thread>
#include <unistd.h>
#include <vector>

using namespace referers;

namespace {

// ---- Running it ---------------------------------------------------------------------------

struct Result {
  int status = -1; // the exit status; -1 when it did not exit
  std::string error;
};

// Far more than any run here takes: a run that hangs fails instead of holding up the suite.
constexpr double TimeLimit = 60;

Result ResultOf(const ChildEnd& end, const std::string& error) {
  Result result;
  result.status = end.signal == 0 ? end.status : -1;
  result.error = error;
  return result;
}

// Runs the program in `folder` through the shell, which sees `arguments` as written.
Result RunIn(const ScratchFolder& folder, const std::string& arguments) {
  std::string output, error;
  ChildEnd end = RunShellCommand(folder.path, GRAPHVIEW_REFERERS_PROGRAM " " + arguments, TimeLimit,
                                 &output, &error);
  return ResultOf(end, error);
}

// Starts the program in `folder` with descriptors 0 and 1 as given (-1: closed) and SIGPIPE
// ignored, as services run.
ChildProcess Start(const ScratchFolder& folder, const std::vector<std::string>& arguments,
                   int input, int output) {
  ChildSetup setup;
  setup.command = {GRAPHVIEW_REFERERS_PROGRAM};
  setup.command.insert(setup.command.end(), arguments.begin(), arguments.end());
  setup.folder = folder.path;
  setup.catchOutput = false;
  setup.inChild = [input, output] {
    std::signal(SIGPIPE, SIG_IGN);
    for (auto [from, to] : {std::pair<int, int>{input, 0}, {output, 1}}) {
      if (from < 0)
        close(to);
      else if (from != to)
        dup2(from, to);
    }
  };
  ChildProcess child;
  StartChild(setup, &child);
  return child;
}

Result Finish(ChildProcess* child) {
  ChildEnd end = WaitForChild(child, TimeLimit);
  return ResultOf(end, child->error);
}

bool Has(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

std::vector<std::string> FolderNames(const std::string& path) {
  std::vector<std::string> names;
  if (DIR* folder = opendir(path.c_str())) {
    while (dirent* entry = readdir(folder))
      if (std::string(entry->d_name) != "." && std::string(entry->d_name) != "..")
        names.push_back(entry->d_name);
    closedir(folder);
  }
  return names;
}

// ---- Logs ---------------------------------------------------------------------------------

// One request in the combined format.
std::string Line(const std::string& target, const std::string& referer = "-",
                 const std::string& status = "200") {
  return "203.0.113.9 - - [22/Dec/2026:06:00:00 +0000] \"GET " + target + " HTTP/1.1\" " + status +
         " 512 \"" + referer + "\" \"UA\"\n";
}

const std::string SmallLog = Line("/", "https://www.google.com/") +
                             Line("/about", "https://example.org/") +
                             Line("/blog/", "https://example.org/about");
const std::string SmallGraph = "4\n/\n/about\n/blog/\nhttps://www.google.com\n"
                               "3\n/\n/about\n/about\n/blog/\nhttps://www.google.com\n/\n";

// ---- Names the viewer reads back whole -------------------------------------------------

// Loads the folder's graph file with the viewer's loader: the props it made.
int ViewerProps(const ScratchFolder& folder) {
  vtkNew<vtkRenderer> renderer;
  LoadFolder(folder.path, renderer);
  return renderer->GetViewProps()->GetNumberOfItems();
}

struct LongNameCase {
  size_t length;  // of the page's whole name
  bool keepQuery; // the name's length is in its query, which -q keeps
};

class LongNames : public testing::TestWithParam<LongNameCase> {};

// A page of the given length, its referer of the same length plus one, and a third page that
// both refer to: every node and edge must come back.
TEST_P(LongNames, EveryNodeAndEdgeComesBack) {
  const LongNameCase& c = GetParam();
  auto name = [&](char fill, size_t length) {
    return c.keepQuery ? "/q?" + std::string(length - 3, fill)
                       : "/" + std::string(length - 1, fill);
  };
  std::string page = name('a', c.length), referer = name('b', c.length + 1);
  ScratchFolder folder;
  folder.Write("access.log", Line(page, "https://example.org" + referer) +
                                 Line(referer, "https://example.org/") +
                                 Line("/", "https://example.org" + page) +
                                 Line("/", "https://example.org" + referer));
  Result run =
      RunIn(folder, std::string("-H example.org ") + (c.keepQuery ? "-q " : "") + "access.log");
  ASSERT_EQ(run.status, 0) << run.error;
  ReadBackGraph graph = ReadGraphBack(folder.Path("referer_final_b.txt"));
  std::set<std::string> expected{"/", SafeNodeName(page), SafeNodeName(referer)};
  EXPECT_EQ(std::set<std::string>(graph.names.begin(), graph.names.end()), expected);
  for (const std::string& written : graph.names)
    EXPECT_LE(written.size(), 254u);
  EXPECT_EQ(graph.edges.size(), 4u);
  EXPECT_TRUE(graph.restIsEmpty);
  EXPECT_EQ(ViewerProps(folder), 2 * 3 + 4) << "every node drawn and every edge found";
}

INSTANTIATE_TEST_SUITE_P(
    Lengths, LongNames,
    testing::Values(LongNameCase{253, false}, LongNameCase{254, false}, LongNameCase{255, false},
                    LongNameCase{256, false}, LongNameCase{300, false}, LongNameCase{1000, false},
                    LongNameCase{253, true}, LongNameCase{254, true}, LongNameCase{255, true},
                    LongNameCase{256, true}, LongNameCase{300, true}, LongNameCase{1000, true}),
    [](const auto& info) {
      return std::to_string(info.param.length) + (info.param.keepQuery ? "_with_query" : "");
    });

TEST(GraphviewReferersNames, LongNamesSharingTheirFirst300BytesStayApart) {
  std::string shared = "/" + std::string(299, 's');
  ScratchFolder folder;
  folder.Write("access.log", Line(shared + "1", "https://example.org/") +
                                 Line(shared + "2", "https://example.org" + shared + "1") +
                                 Line("/", "https://example.org" + shared + "2"));
  ASSERT_EQ(RunIn(folder, "-H example.org access.log").status, 0);
  ReadBackGraph graph = ReadGraphBack(folder.Path("referer_final_b.txt"));
  ASSERT_EQ(graph.names.size(), 3u);
  EXPECT_EQ(std::set<std::string>(graph.names.begin(), graph.names.end()).size(), 3u);
  EXPECT_EQ(graph.edges.size(), 3u);
  EXPECT_EQ(ViewerProps(folder), 2 * 3 + 3);
}

// ---- What it writes to, and what it leaves alone --------------------------------------------

TEST(GraphviewReferersOutput, ALinkIsFollowedAndStaysALink) {
  ScratchFolder folder;
  folder.Write("access.log", SmallLog);
  ASSERT_EQ(mkdir(folder.Path("graphs").c_str(), 0700), 0);
  folder.Write("graphs/site.txt", "old");
  ASSERT_EQ(symlink("graphs/site.txt", folder.Path("link.txt").c_str()), 0);
  ASSERT_EQ(RunIn(folder, "-o link.txt access.log").status, 0);
  struct stat link;
  ASSERT_EQ(lstat(folder.Path("link.txt").c_str(), &link), 0);
  EXPECT_TRUE(S_ISLNK(link.st_mode)) << "the link was replaced by a file";
  EXPECT_EQ(ReadFile(folder.Path("graphs/site.txt")), SmallGraph);
  EXPECT_EQ(FolderNames(folder.Path("graphs")), std::vector<std::string>{"site.txt"})
      << "no temporary file left beside the target";
}

TEST(GraphviewReferersOutput, ALinkToAFileYetToBeMadeMakesIt) {
  ScratchFolder folder;
  folder.Write("access.log", SmallLog);
  ASSERT_EQ(symlink("made.txt", folder.Path("link.txt").c_str()), 0);
  ASSERT_EQ(RunIn(folder, "-o link.txt access.log").status, 0);
  struct stat link;
  ASSERT_EQ(lstat(folder.Path("link.txt").c_str(), &link), 0);
  EXPECT_TRUE(S_ISLNK(link.st_mode));
  EXPECT_EQ(ReadFile(folder.Path("made.txt")), SmallGraph);
}

TEST(GraphviewReferersOutput, AnExistingFileKeepsItsMode) {
  ScratchFolder folder;
  folder.Write("access.log", SmallLog);
  for (mode_t mode : {0600, 0640, 0604}) {
    folder.Write("graph.txt", "old");
    ASSERT_EQ(chmod(folder.Path("graph.txt").c_str(), mode), 0);
    ASSERT_EQ(RunIn(folder, "-o graph.txt access.log").status, 0);
    struct stat file;
    ASSERT_EQ(stat(folder.Path("graph.txt").c_str(), &file), 0);
    EXPECT_EQ(file.st_mode & 07777, mode);
    EXPECT_EQ(ReadFile(folder.Path("graph.txt")), SmallGraph);
  }
}

TEST(GraphviewReferersOutput, ADeviceIsWrittenAndStaysADevice) {
  ScratchFolder folder;
  folder.Write("access.log", SmallLog);
  // The null device, made here rather than the system's own.
  if (mknod(folder.Path("null").c_str(), S_IFCHR | 0666, makedev(1, 3)) != 0)
    GTEST_SKIP() << "making a device node needs root: " << std::strerror(errno);
  ASSERT_EQ(RunIn(folder, "-o null access.log").status, 0);
  struct stat device;
  ASSERT_EQ(lstat(folder.Path("null").c_str(), &device), 0);
  EXPECT_TRUE(S_ISCHR(device.st_mode)) << "the device became a regular file";
}

TEST(GraphviewReferersOutput, AFifoIsWrittenDirectly) {
  ScratchFolder folder;
  folder.Write("access.log", SmallLog);
  ASSERT_EQ(mkfifo(folder.Path("fifo").c_str(), 0600), 0);
  std::string command = "cd '" + folder.path + "' && timeout 10 cat fifo > read.txt & cd '" +
                        folder.path +
                        "' && " GRAPHVIEW_REFERERS_PROGRAM " -o fifo access.log 2>/dev/null; "
                        "status=$?; wait; exit $status";
  ASSERT_EQ(std::system(command.c_str()), 0);
  EXPECT_EQ(ReadFile(folder.Path("read.txt")), SmallGraph);
  struct stat fifo;
  ASSERT_EQ(lstat(folder.Path("fifo").c_str(), &fifo), 0);
  EXPECT_TRUE(S_ISFIFO(fifo.st_mode));
}

TEST(GraphviewReferersOutput, AnInputIsNeverTheOutput) {
  ScratchFolder folder;
  folder.Write("same.log", SmallLog);
  ASSERT_EQ(symlink("same.log", folder.Path("alias.txt").c_str()), 0);
  for (const char* arguments : {"-o same.log same.log", "-o alias.txt same.log",
                                "-o same.log - < same.log", "-o - same.log >> same.log"}) {
    Result run = RunIn(folder, arguments);
    EXPECT_EQ(run.status, 2) << arguments;
    EXPECT_TRUE(Has(run.error, "one of the logs read")) << arguments << ": " << run.error;
    EXPECT_EQ(ReadFile(folder.Path("same.log")), SmallLog) << arguments;
  }
}

TEST(GraphviewReferersOutput, ALongOutputNameFits) {
  ScratchFolder folder;
  folder.Write("access.log", SmallLog);
  std::string name(250, 'g');
  Result run = RunIn(folder, "-o " + name + " access.log");
  ASSERT_EQ(run.status, 0) << run.error;
  EXPECT_EQ(ReadFile(folder.Path(name)), SmallGraph);
}

// A file is written when its user could write it as cp or a shell redirection would, and then
// keeps its owner and mode; otherwise it is refused and kept as it was. Root may write any
// file, a read-only one of its own too, as its shell does.
TEST(GraphviewReferersOutput, AFileTheUserMayNotWriteIsKept) {
  if (geteuid() != 0)
    GTEST_SKIP() << "acting as two users takes root";
  const uid_t nobody = 65534;
  const std::string asNobody = "setpriv --reuid=65534 --regid=65534 --clear-groups ";
  {
    std::string output, error;
    if (RunShellCommand("/", asNobody + GRAPHVIEW_REFERERS_PROGRAM " --version", TimeLimit, &output,
                        &error)
            .status != 0)
      GTEST_SKIP() << "the user nobody cannot run the program where it was built: " << error;
  }
  struct {
    const char* name;
    bool byNobody;     // run by the user nobody, else by root
    mode_t folderMode; // of the folder the file is in
    bool nobodysFile;  // the file is nobody's, else root's
    mode_t fileMode;
    bool written;
  } cases[] = {
      {"its own file made read-only", true, 0777, true, 0444, false},
      {"another user's file in a shared folder", true, 0777, false, 0644, false},
      {"another user's file in a sticky shared folder", true, 01777, false, 0644, false},
      {"another user's file that it may write", true, 0777, false, 0666, true},
      {"its own file", true, 0777, true, 0640, true},
      {"its own file in a folder it may not write", true, 0755, true, 0644, true},
      {"root's own read-only file", false, 0755, false, 0444, true},
  };
  for (const auto& c : cases) {
    ScratchFolder folder;
    ASSERT_EQ(chmod(folder.path.c_str(), 0755), 0);
    folder.Write("access.log", SmallLog);
    ASSERT_EQ(mkdir(folder.Path("shared").c_str(), 0700), 0);
    ASSERT_EQ(chmod(folder.Path("shared").c_str(), c.folderMode), 0);
    uid_t owner = c.nobodysFile ? nobody : 0;
    for (const char* name : {"shared/graph.txt", "shared/shell.txt"}) {
      folder.Write(name, "old");
      ASSERT_EQ(chown(folder.Path(name).c_str(), owner, owner), 0);
      ASSERT_EQ(chmod(folder.Path(name).c_str(), c.fileMode), 0);
    }
    std::string user = c.byNobody ? asNobody : "";
    // What the shell does with the same file.
    std::string output, error;
    ChildEnd shell = RunShellCommand(folder.path, user + "sh -c ': > shared/shell.txt'", TimeLimit,
                                     &output, &error);
    EXPECT_EQ(shell.status == 0, c.written) << c.name << ": the shell differs";

    ChildEnd end = RunShellCommand(
        folder.path, user + GRAPHVIEW_REFERERS_PROGRAM " -o shared/graph.txt access.log", TimeLimit,
        &output, &error);
    Result run = ResultOf(end, error);
    struct stat file;
    ASSERT_EQ(stat(folder.Path("shared/graph.txt").c_str(), &file), 0) << c.name;
    EXPECT_EQ(file.st_uid, owner) << c.name << ": the file changed hands";
    EXPECT_EQ(file.st_mode & 07777, c.fileMode) << c.name;
    if (c.written) {
      EXPECT_EQ(run.status, 0) << c.name << ": " << run.error;
      EXPECT_EQ(ReadFile(folder.Path("shared/graph.txt")), SmallGraph) << c.name;
    } else {
      EXPECT_EQ(run.status, 2) << c.name << ": " << run.error;
      EXPECT_TRUE(Has(run.error, "cannot write shared/graph.txt: Permission denied"))
          << c.name << ": " << run.error;
      EXPECT_EQ(ReadFile(folder.Path("shared/graph.txt")), "old") << c.name;
    }
    EXPECT_EQ(FolderNames(folder.Path("shared")).size(), 2u) << c.name << ": a file left behind";
  }
}

// ---- Failed writes --------------------------------------------------------------------------

TEST(GraphviewReferersWriteFailure, EveryFailedWriteExits2NamingWhatFailed) {
  ScratchFolder folder;
  folder.Write("access.log", SmallLog);
  folder.Write("file", "");
  // The full device, made here: every write to it fails with ENOSPC. Making it needs root;
  // without it, the rows that write to it are left out, and the test says so.
  bool full = mknod(folder.Path("full").c_str(), S_IFCHR | 0666, makedev(1, 7)) == 0;
  struct {
    const char* arguments;
    const char* named;
  } cases[] = {
      {"-o full access.log", "cannot write full: No space left on device"},
      {"-o - access.log > full", "cannot write standard output: No space left on device"},
      {"-o - access.log >&-", "cannot write standard output: Bad file descriptor"},
      {"-o missing/graph.txt access.log", "in missing: No such file or directory"},
      {"-o file/graph.txt access.log", "in file: Not a directory"},
      {"-o . access.log", "cannot write .: Is a directory"},
      {"--help > full", "cannot write standard output: No space left on device"},
      {"--version >&-", "cannot write standard output: Bad file descriptor"},
  };
  for (const auto& c : cases) {
    if (!full && Has(c.arguments, "full"))
      continue;
    Result run = RunIn(folder, c.arguments);
    EXPECT_EQ(run.status, 2) << c.arguments << ": " << run.error;
    EXPECT_TRUE(Has(run.error, c.named)) << c.arguments << ": " << run.error;
    EXPECT_FALSE(Has(run.error, "written to")) << c.arguments << ": no summary of success";
  }
  if (!full)
    GTEST_SKIP() << "making a device node needs root: the rows that write to the full device "
                    "were left out";
}

TEST(GraphviewReferersWriteFailure, APipeWhoseReaderHasGone) {
  ScratchFolder folder;
  folder.Write("access.log", SmallLog);
  int ends[2];
  ASSERT_EQ(pipe(ends), 0);
  close(ends[0]);
  ChildProcess child = Start(folder, {"-o", "-", "access.log"}, -1, ends[1]);
  close(ends[1]);
  Result run = Finish(&child);
  EXPECT_EQ(run.status, 2) << run.error;
  EXPECT_TRUE(Has(run.error, "cannot write standard output: Broken pipe")) << run.error;
}

TEST(GraphviewReferersWriteFailure, AnInterruptLeavesNoTemporaryFile) {
  ScratchFolder folder;
  // A graph big enough that writing it takes a while: many pages, each referred by another.
  std::string log;
  for (int i = 0; i < 200000; ++i)
    log += Line("/page/" + std::to_string(i), "https://example.org/page/" + std::to_string(i + 1));
  folder.Write("access.log", log);
  folder.Write("graph.txt", "the old graph");
  for (int signal : {SIGTERM, SIGINT, SIGHUP}) {
    ChildProcess child =
        Start(folder, {"-H", "example.org", "-o", "graph.txt", "access.log"}, -1, -1);
    // Wait for the temporary file, then interrupt.
    const std::set<std::string> known{"access.log", "graph.txt"};
    auto temporary = [&] {
      for (const std::string& name : FolderNames(folder.path))
        if (known.count(name) == 0)
          return name;
      return std::string();
    };
    bool seen = false;
    for (int i = 0; i < 20000 && !seen; ++i) {
      seen = !temporary().empty();
      if (!seen)
        std::this_thread::sleep_for(std::chrono::microseconds(500));
    }
    kill(child.pid, signal);
    ChildEnd end = WaitForChild(&child, TimeLimit);
    if (!seen || end.signal == 0)
      GTEST_SKIP() << "the write ended before it could be interrupted";
    EXPECT_EQ(temporary(), "") << "temporary file left";
    EXPECT_EQ(ReadFile(folder.Path("graph.txt")), "the old graph");
  }
}

// ---- Nothing to read, and damage ------------------------------------------------------------

TEST(GraphviewReferersInput, NothingReadWritesNothing) {
  ScratchFolder folder;
  folder.Write("empty.log", "");
  folder.Write("other.log", "this is not\na log of any kind\n");
  folder.Write("one.log", "not a log\n");
  folder.Write("access.log", Line("/", "-") + Line("/a", "-"));
  folder.Write("statuses.log", Line("/", "-", "404") + Line("/a", "-", "500"));
  folder.Write("status.log", Line("/", "-", "404"));
  struct {
    const char* arguments;
    const char* said;
  } cases[] = {
      {"< empty.log", "nothing written: no line was read"},
      {"empty.log", "nothing written: no line was read"},
      {"one.log", "nothing written: the one line read is not a request in a format it reads"},
      {"other.log", "none of the 2 lines read is a request in a format it reads"},
      {"--format combined other.log", "in the combined log format"},
      // A format named wrongly: the hint is to let the format be detected.
      {"-f w3c access.log",
       "none of the 2 lines read is a request in the W3C extended log format (IIS, CloudFront); "
       "without --format, each log's format is detected"},
      {"statuses.log", "none of the 2 requests has a status that --status counts"},
      {"status.log", "the one request read has no status that --status counts"},
  };
  for (const auto& c : cases) {
    folder.Write("referer_final_b.txt", SmallGraph);
    Result run = RunIn(folder, c.arguments);
    EXPECT_EQ(run.status, 2) << c.arguments;
    EXPECT_TRUE(Has(run.error, c.said)) << c.arguments << ": " << run.error;
    EXPECT_EQ(ReadFile(folder.Path("referer_final_b.txt")), SmallGraph) << c.arguments;
  }
}

TEST(GraphviewReferersInput, ATerminalOnStandardInputGetsTheUsage) {
  int terminal = posix_openpt(O_RDWR | O_NOCTTY);
  ASSERT_GE(terminal, 0);
  ASSERT_EQ(grantpt(terminal), 0);
  ASSERT_EQ(unlockpt(terminal), 0);
  int user = open(ptsname(terminal), O_RDWR | O_NOCTTY);
  ASSERT_GE(user, 0);
  ScratchFolder folder;
  ChildProcess child = Start(folder, {}, user, -1);
  close(user);
  // Without the check it waits for input: end it after a while.
  ChildEnd end = WaitForChild(&child, 5);
  Result run = ResultOf(end, child.error);
  close(terminal);
  EXPECT_EQ(run.status, 2);
  EXPECT_TRUE(Has(run.error, "Usage: graphview-referers")) << run.error;
  EXPECT_TRUE(FolderNames(folder.path).empty()) << "nothing made";
}

TEST(GraphviewReferersInput, ACutShortArchiveKeepsTheLinesBeforeTheDamage) {
  ScratchFolder folder;
  std::string log;
  for (int i = 0; i < 5000; ++i)
    log += Line("/page/" + std::to_string(i % 50),
                "https://example.org/page/" + std::to_string(i % 7));
  folder.Write("access.log", log);
  ASSERT_EQ(std::system(("gzip '" + folder.Path("access.log") + "'").c_str()), 0);
  std::string archive = ReadFile(folder.Path("access.log.gz"));
  folder.Write("access.log.gz", archive.substr(0, archive.size() / 2));
  folder.Write("whole.log", Line("/whole"));
  Result run = RunIn(folder, "-H example.org access.log.gz whole.log");
  EXPECT_EQ(run.status, 1) << run.error;
  EXPECT_TRUE(Has(run.error, "access.log.gz is damaged after line ")) << run.error;
  ReadBackGraph graph = ReadGraphBack(folder.Path("referer_final_b.txt"));
  EXPECT_GT(graph.names.size(), 10u) << "the lines before the damage are in the graph";
  EXPECT_TRUE(std::count(graph.names.begin(), graph.names.end(), "/whole") == 1)
      << "the next log is read too";
}

TEST(GraphviewReferersInput, ANulStaysInItsOwnLine) {
  ScratchFolder folder;
  std::string withNul = Line("/a");
  withNul[withNul.find("/a") + 1] = '\0';
  folder.Write("access.log", withNul + Line("/b") + Line("/c").insert(0, ""));
  Result run = RunIn(folder, "-H example.org -o - access.log > out.txt");
  ASSERT_EQ(run.status, 0) << run.error;
  EXPECT_TRUE(Has(run.error, "access.log: 3 lines")) << run.error;
  std::string graph = ReadFile(folder.Path("out.txt"));
  EXPECT_TRUE(Has(graph, "\n/b\n")) << graph;
  EXPECT_TRUE(Has(graph, "\n/c\n")) << graph;
}

// A pipe (a fifo, `<(…)`) can be read once only: a counts file given through one is merged
// as it is read, however many jobs read the other logs, and the graph is that of the counts'
// log read as a log.
TEST(GraphviewReferersInput, CountsThroughAPipeAreReadOnceWhateverTheJobs) {
  for (const char* jobs : {"-j 1", "-j 4"}) {
    ScratchFolder folder;
    folder.Write("a.log", SmallLog);
    folder.Write("b.log", Line("/about", "https://www.example.org/blog/"));
    ASSERT_EQ(RunIn(folder, "--counts -o a.counts a.log").status, 0) << jobs;
    ASSERT_EQ(RunIn(folder, "-j 1 -o expected.txt a.log b.log").status, 0) << jobs;
    ASSERT_EQ(mkfifo(folder.Path("pipe").c_str(), 0600), 0) << std::strerror(errno);
    // The writer gives up after a while, so that a run which opens the pipe twice fails
    // rather than waits.
    Result run = RunIn(folder, "-o graph.txt " + std::string(jobs) +
                                   " pipe b.log & timeout 10 cp a.counts pipe; wait $!");
    ASSERT_EQ(run.status, 0) << jobs << ": " << run.error;
    EXPECT_EQ(ReadFile(folder.Path("graph.txt")), ReadFile(folder.Path("expected.txt"))) << jobs;
  }
}

// ---- The site, and what the summary says ---------------------------------------------------

// Half the referers are a search engine's.
std::string LandingLog() {
  std::string log;
  for (int i = 0; i < 6; ++i)
    log += Line("/", "https://www.google.com/search?q=" + std::to_string(i));
  return log + Line("/offer", "https://www.example.org/") +
         Line("/buy", "https://www.example.org/offer");
}

TEST(GraphviewReferersSite, GuessedFromEvidenceAndSaid) {
  ScratchFolder folder;
  folder.Write("access.log", LandingLog());
  Result guessed = RunIn(folder, "-o guessed.txt access.log");
  ASSERT_EQ(guessed.status, 0) << guessed.error;
  EXPECT_TRUE(Has(guessed.error, "site www.example.org (guessed")) << guessed.error;
  ReadBackGraph graph = ReadGraphBack(folder.Path("guessed.txt"));
  EXPECT_EQ(graph.edges.size(), 3u);
  for (const auto& [source, destination] : graph.edges)
    EXPECT_NE(source, destination) << "no self-edge from a wrong guess";
  Result named = RunIn(folder, "-H www.example.org -o named.txt access.log");
  EXPECT_TRUE(Has(named.error, "site www.example.org (named)")) << named.error;
  EXPECT_EQ(ReadFile(folder.Path("named.txt")), ReadFile(folder.Path("guessed.txt")));
}

TEST(GraphviewReferersSite, NamedHostsAsUsersWriteThem) {
  ScratchFolder folder;
  folder.Write("access.log", LandingLog());
  ASSERT_EQ(RunIn(folder, "-H www.example.org -o plain.txt access.log").status, 0);
  for (const char* host : {"https://www.example.org", "www.example.org:443", "www.example.org.",
                           "WWW.Example.ORG", "https://www.example.org/offer"}) {
    Result run = RunIn(folder, std::string("-H '") + host + "' -o named.txt access.log");
    EXPECT_EQ(run.status, 0) << host;
    EXPECT_FALSE(Has(run.error, "matched no referer")) << host << ": " << run.error;
    EXPECT_EQ(ReadFile(folder.Path("named.txt")), ReadFile(folder.Path("plain.txt"))) << host;
  }
  Result typo = RunIn(folder, "-H www.exmaple.org -o - access.log > typo.txt");
  EXPECT_EQ(typo.status, 0);
  EXPECT_TRUE(Has(typo.error, "warning: --host www.exmaple.org matched no referer")) << typo.error;
}

TEST(GraphviewReferersSite, WhatTheLogSaysIsPrintedSafely) {
  ScratchFolder folder;
  std::string evil = "https://evil\x1b]0;owned\x07.example/";
  folder.Write("access.log", Line("/", evil) + Line("/a", evil + "b") + Line("/b", "-"));
  Result run = RunIn(folder, "-o - access.log > out.txt");
  ASSERT_EQ(run.status, 0) << run.error;
  EXPECT_EQ(run.error.find('\x1b'), std::string::npos) << run.error;
  EXPECT_EQ(run.error.find('\x07'), std::string::npos) << run.error;
  EXPECT_TRUE(Has(run.error, "\\x1B]0;owned\\x07")) << run.error;
}

// A referer without a scheme ("//host/path", which only a forged request sends) is its host's,
// another site, and never a page of this one, named or guessed.
TEST(GraphviewReferersSite, ARefererWithoutASchemeIsAnotherSite) {
  ScratchFolder folder;
  folder.Write("access.log", SmallLog + Line("/", "//evil.example/x") +
                                 Line("/blog/", "//www.example.org/about"));
  for (const char* arguments : {"-o - access.log", "-H example.org -o - access.log"}) {
    Result run = RunIn(folder, std::string(arguments) + " > graph.txt");
    ASSERT_EQ(run.status, 0) << arguments << ": " << run.error;
    EXPECT_EQ(ReadFile(folder.Path("graph.txt")),
              "5\n/\n/blog/\n//evil.example\n/about\nhttps://www.google.com\n"
              "4\n/\n/about\n//evil.example\n/\n/about\n/blog/\nhttps://www.google.com\n/\n")
        << arguments;
    EXPECT_TRUE(Has(run.error, "5 nodes (3 pages, 2 other sites)")) << arguments << run.error;
  }
}

TEST(GraphviewReferersSite, TheSummaryCountsPagesOtherSitesAndDroppedRequests) {
  ScratchFolder folder;
  folder.Write("access.log", Line("/", "https://www.google.com/") +
                                 Line("/a", "https://example.org/") + Line("/gone", "-", "404") +
                                 Line("/closed", "https://example.org/", "000"));
  Result run = RunIn(folder, "-H example.org access.log");
  ASSERT_EQ(run.status, 0) << run.error;
  // A 000 (the client left before an answer) is a request whose status is outside the list,
  // not a malformed line.
  EXPECT_TRUE(Has(run.error, "4 requests, 0 malformed")) << run.error;
  EXPECT_TRUE(Has(run.error, "3 nodes (2 pages, 1 other site) and 2 edges")) << run.error;
  EXPECT_TRUE(Has(run.error, "2 requests counted, 2 dropped by status")) << run.error;
}

TEST(GraphviewReferersSite, AGraphTooBigToTurnSmoothlyIsSaid) {
  ScratchFolder folder;
  std::string log;
  for (int i = 0; i < 1200; ++i)
    log += Line("/" + std::to_string(i), "https://example.org/" + std::to_string(i / 2));
  folder.Write("access.log", log);
  // Each row: the options, and what the warning says (nothing for a graph small enough).
  struct {
    const char* options;
    std::vector<std::string> said;
  } cases[] = {
      {"",
       {"1200 nodes and 1199 edges are more than the viewer turns smoothly (a frame in 0.1 s at "
        "most, measured up to 150 nodes and 750 edges drawing in software)",
        "-n 150 keeps the 150 heaviest nodes, -e 750 the 750 heaviest edges",
        "at 1200 nodes some 146 of them will share a grid point with another node, inside its "
        "sphere (some 2 at 150)"}},
      {"-e 700",
       {"1200 nodes and 700 edges are more", "-n 150 keeps the 150 heaviest nodes",
        "some 146 of them"}},
      {"-n 150 -e 100", {}},
  };
  for (const auto& c : cases) {
    Result run = RunIn(folder, std::string("-H example.org ") + c.options + " access.log");
    ASSERT_EQ(run.status, 0) << c.options << ": " << run.error;
    for (const std::string& said : c.said)
      EXPECT_TRUE(Has(run.error, said)) << c.options << ": " << run.error;
    // -e is suggested only when there are too many edges.
    EXPECT_EQ(Has(run.error, "-e 750"), std::string(c.options).empty())
        << c.options << ": " << run.error;
    if (c.said.empty()) {
      EXPECT_FALSE(Has(run.error, "smoothly") || Has(run.error, "grid point"))
          << c.options << ": " << run.error;
    }
  }
  ReadBackGraph graph = ReadGraphBack(folder.Path("referer_final_b.txt"));
  EXPECT_EQ(graph.names.size(), 150u);
  EXPECT_LE(graph.edges.size(), 100u);
}

// ---- One odd line does not flip the graph ----------------------------------------------------

// SmallLog with its client fields rewritten by `client` (from "203.0.113.9 - -" to what it
// returns), on every line or on the last one only.
std::string WithClientFields(const std::string& client, bool everyLine) {
  std::string log = SmallLog;
  const std::string usual = "203.0.113.9 - -";
  for (size_t at = everyLine ? 0 : log.rfind(usual);
       (at = log.find(usual, at)) != std::string::npos; at += client.size())
    log.replace(at, usual.size(), client);
  return log;
}

// What proxies, load balancers and logged-in users put in the client fields of a combined log:
// read as the combined lines they are, or at worst as lines whose host says nothing, the
// graph and the site are those of the usual log, with or without --host.
TEST(GraphviewReferersOddLines, TheGraphAndTheSiteStayThoseOfTheLog) {
  struct {
    const char* name;
    std::string client;
    bool everyLine;
    const char* format; // of the file's summary line, when more than the combined format
  } cases[] = {
      {"two addresses from a chain of proxies", "10.0.0.1, 203.0.113.9 - -", false, ""},
      {"three addresses", "10.0.0.1, 10.0.0.2, 203.0.113.9 - -", false, ""},
      {"a logged-in user's name with a space", "203.0.113.9 - John Smith", false, ""},
      {"X-Forwarded-For before the client on every line", "198.51.100.7 10.0.0.1 - -", true, ""},
      {"an X-Forwarded-For list before the client", "198.51.100.7, 10.0.0.2 10.0.0.1 - -", true,
       ""},
      {"IPv6 X-Forwarded-For before the client", "2001:db8::7 10.0.0.1 - -", false, ""},
      {"a stray line with a host first", "other.example:80 203.0.113.9 - -", false,
       "; 1 of them in the combined log format with the host first (Apache httpd's "
       "other_vhosts_access.log, nginx with $host)"},
  };
  for (const auto& c : cases) {
    ScratchFolder folder;
    folder.Write("access.log", WithClientFields(c.client, c.everyLine));
    Result run = RunIn(folder, "-o guessed.txt access.log");
    ASSERT_EQ(run.status, 0) << c.name << ": " << run.error;
    EXPECT_EQ(ReadFile(folder.Path("guessed.txt")), SmallGraph) << c.name << ": the graph";
    EXPECT_TRUE(Has(run.error, "site example.org (guessed")) << c.name << ": " << run.error;
    EXPECT_TRUE(Has(run.error, std::string("3 requests, 0 malformed") + c.format + "\n"))
        << c.name << ": " << run.error;
    Result named = RunIn(folder, "-H example.org -o named.txt access.log");
    ASSERT_EQ(named.status, 0) << c.name << ": " << named.error;
    EXPECT_EQ(ReadFile(folder.Path("named.txt")), SmallGraph) << c.name << ": the named graph";
    EXPECT_TRUE(Has(named.error, "3 requests counted, 0 dropped by status\n"))
        << c.name << ": " << named.error;
    EXPECT_FALSE(Has(named.error, "warning")) << c.name << ": " << named.error;
  }
}

// A format that goes on after a line (a reload from the combined format to one with the host
// first) is no odd line: its hosts name its pages, the first request's too.
TEST(GraphviewReferersOddLines, AFormatChangedAtAReloadKeepsItsHosts) {
  ScratchFolder folder;
  std::string log = SmallLog;
  for (const char* host : {"a.example", "b.example", "a.example"})
    log += std::string(host) + " 203.0.113.9 - - [22/Dec/2026:06:00:00 +0000] \"GET /x "
                               "HTTP/1.1\" 200 5 \"-\" \"UA\"\n";
  folder.Write("access.log", log);
  Result run = RunIn(folder, "-o - access.log > graph.txt");
  ASSERT_EQ(run.status, 0) << run.error;
  EXPECT_TRUE(Has(run.error, "sites a.example, b.example (the hosts")) << run.error;
  std::string graph = ReadFile(folder.Path("graph.txt"));
  EXPECT_TRUE(Has(graph, "\na.example/x\n") && Has(graph, "\nb.example/x\n")) << graph;
}

// HAProxy's "option httplog clf" leaves the combined format's referer empty and writes the
// captured headers at the end: with the Referer captured, its edges; without, its lines are
// not read, rather than pages without their edges.
TEST(GraphviewReferersOddLines, HaproxysClfLinesGiveTheirEdgesOrNothing) {
  auto line = [](const std::string& target, const std::string& captured) {
    return "203.0.113.9 - - [24/Dec/2026:06:00:00 +0000] \"GET " + target +
           " HTTP/1.1\" 200 512 \"\" \"\" 41234 123 \"www\" \"be\" \"s1\" 0 0 1 2 3 \"----\" 1 1 "
           "0 0 0 0 0 \"\" \"\"" +
           captured + "\n";
  };
  ScratchFolder folder;
  folder.Write("captured.log", line("/", " \"https://www.google.com/\" \"UA\"") +
                                   line("/about", " \"https://example.org/\" \"UA\"") +
                                   line("/blog/", " \"https://example.org/about\" \"UA\""));
  Result run = RunIn(folder, "-o graph.txt captured.log");
  ASSERT_EQ(run.status, 0) << run.error;
  EXPECT_EQ(ReadFile(folder.Path("graph.txt")), SmallGraph);
  folder.Write("uncaptured.log", line("/", "") + line("/about", ""));
  folder.Write("graph.txt", "the old graph");
  Result none = RunIn(folder, "-o graph.txt uncaptured.log");
  EXPECT_EQ(none.status, 2) << none.error;
  EXPECT_EQ(ReadFile(folder.Path("graph.txt")), "the old graph");
}

// A request sent to an address rather than a name (a health check, a scanner, a server
// reached by its address) says nothing of the site's name: only --host makes it the site.
TEST(GraphviewReferersOddLines, AnAddressIsNeverAHostOfTheSiteUnlessNamed) {
  ScratchFolder folder;
  std::string log;
  for (const char* host : {"shop.example.org", "203.0.113.5:80", "[2001:db8::5]:443"})
    log += std::string(host) + " 198.51.100.7 - - [22/Dec/2026:06:00:00 +0000] \"GET /a "
                               "HTTP/1.1\" 200 5 \"https://shop.example.org/\" \"UA\"\n";
  folder.Write("vhosts.log", log);
  Result run = RunIn(folder, "-o - vhosts.log > graph.txt");
  ASSERT_EQ(run.status, 0) << run.error;
  EXPECT_TRUE(Has(run.error, "site shop.example.org (the hosts the requests were sent to)"))
      << run.error;
  EXPECT_EQ(ReadFile(folder.Path("graph.txt")), "2\n/\n/a\n1\n/\n/a\n");
  Result named = RunIn(folder, "-H 203.0.113.5 -o - vhosts.log > named.txt");
  ASSERT_EQ(named.status, 0) << named.error;
  EXPECT_TRUE(Has(named.error, "2 requests counted, 0 dropped by status, 1 sent to other hosts"))
      << named.error;
}

// ---- The command line -------------------------------------------------------------------------

TEST(GraphviewReferersOptions, TheUsualSpellingsOfAnOption) {
  ScratchFolder folder;
  folder.Write("access.log", SmallLog);
  folder.Write("-x.log", SmallLog);
  for (const char* arguments :
       {"-oout.txt access.log", "-o out.txt access.log", "--out=out.txt access.log",
        "--out out.txt access.log", "--output=out.txt access.log", "access.log -o out.txt",
        "-o out.txt -- -x.log", "-qoout.txt access.log"}) {
    std::remove(folder.Path("out.txt").c_str());
    Result run = RunIn(folder, arguments);
    EXPECT_EQ(run.status, 0) << arguments << ": " << run.error;
    EXPECT_EQ(ReadFile(folder.Path("out.txt")), SmallGraph) << arguments;
  }
}

TEST(GraphviewReferersOptions, RefusedWithAReason) {
  ScratchFolder folder;
  folder.Write("access.log", SmallLog);
  struct {
    const char* arguments;
    const char* said;
  } cases[] = {
      {"-n 99999999999999999999 access.log", "not a number of nodes"},
      {"-n 2147483648 access.log", "not a number of nodes"},
      {"-n 12x access.log", "not a number of nodes"},
      {"--top-edges 0 access.log", "not a number of edges"},
      {"--format apache access.log", "not a log format: 'apache' (one of: combined"},
      {"-H '' access.log", "not a host name"},
      {"--bogus access.log", "unknown option --bogus"},
      {"-z access.log", "unknown option -z"},
      {"-Zq access.log", "unknown option -Z"},
      {"--keep-query=yes access.log", "option --keep-query takes no value"},
      // What the user wrote is said with its control bytes escaped.
      {"-f \"$(printf 'x\\033[31m')\" access.log", "not a log format: 'x\\x1B[31m'"},
      {"\"--$(printf '\\033')\" access.log", "unknown option --\\x1B"},
      {"access.log -o", "option -o needs a value"},
      {"access.log --output", "option --output needs a value"},
      {"missing.log", "cannot read missing.log: No such file or directory"},
      {"access.log .", "cannot read .: Is a directory"},
      {"-o '' access.log", "an empty file name for --output"},
      {"--output= access.log", "an empty file name for --output"},
  };
  for (const auto& c : cases) {
    Result run = RunIn(folder, c.arguments);
    EXPECT_EQ(run.status, 2) << c.arguments;
    EXPECT_TRUE(Has(run.error, c.said)) << c.arguments << ": " << run.error;
  }
}

TEST(GraphviewReferersOptions, AWrongOptionEndsWithTheWayToTheHelp) {
  ScratchFolder folder;
  folder.Write("access.log", SmallLog);
  const std::string hint = "\nTry 'graphview-referers --help' for more information.\n";
  for (const char* arguments : {"--bogus access.log", "access.log -o", "-n 0 access.log"}) {
    Result run = RunIn(folder, arguments);
    EXPECT_EQ(run.status, 2) << arguments;
    EXPECT_TRUE(run.error.size() > hint.size() &&
                run.error.compare(run.error.size() - hint.size(), hint.size(), hint) == 0)
        << arguments << ": " << run.error;
  }
  // A log that cannot be read is not a wrong option.
  EXPECT_FALSE(Has(RunIn(folder, "missing.log").error, "Try ")) << "missing.log";
}

} // namespace
