// graphview-referers on logs as logrotate leaves them: compressed by gzip, bzip2, xz or zstd,
// in several parts, with text appended, cut short or damaged. Every archive is made here by
// the compressor itself, from a log the generator writes.
#include "child_process.h"
#include "graph_readback.h"
#include "scratch_folder.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <ostream>
#include <poll.h>
#include <set>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

// Far more than any run here takes: a run that hangs fails instead of holding up the suite.
constexpr double TimeLimit = 60;

struct Result {
  int status = -1; // the exit status; -1 when it did not exit
  std::string error;
};

// Runs `command` with the shell in `folder`: its exit status and standard error.
Result RunShell(const ScratchFolder& folder, const std::string& command) {
  std::string output, error;
  ChildEnd end = RunShellCommand(folder.path, command, TimeLimit, &output, &error);
  Result result;
  result.status = end.signal == 0 ? end.status : -1;
  result.error = error;
  return result;
}

// Runs the program in `folder` through the shell, which sees `arguments` as written.
Result RunIn(const ScratchFolder& folder, const std::string& arguments) {
  return RunShell(folder, GRAPHVIEW_REFERERS_PROGRAM " " + arguments);
}

// Runs a shell command in `folder`; true when it succeeded.
bool Shell(const ScratchFolder& folder, const std::string& command) {
  return RunShell(folder, command).status == 0;
}

bool Has(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

// The graph that the plain logs give, written to `graph`.
std::string PlainGraph(const ScratchFolder& folder, const std::string& logs,
                       const std::string& graph) {
  Result run = RunIn(folder, "-H example.org -o " + graph + " " + logs);
  EXPECT_EQ(run.status, 0) << logs << ": " << run.error;
  return ReadFile(folder.Path(graph));
}

// Makes a.log and b.log, 2,000 generated lines each, and ab.log, the two one after the other.
void WriteLogs(const ScratchFolder& folder) {
  ASSERT_TRUE(Shell(folder, std::string("sh ") + GRAPHVIEW_LOG_GENERATOR +
                                " combined 4000 > ab.log && head -n 2000 ab.log > a.log && "
                                "tail -n 2000 ab.log > b.log"));
}

struct Compressor {
  const char* name;    // as the summary names its data
  const char* command; // compresses standard input to standard output
  const char* part;    // what the format calls one of the parts a file may hold
};

const Compressor Compressors[] = {{"gzip", "gzip -c", "member"},
                                  {"bzip2", "bzip2 -c", "stream"},
                                  {"xz", "xz -c", "stream"},
                                  {"zstd", "zstd -q -c", "frame"}};

void PrintTo(const Compressor& compressor, std::ostream* out) {
  *out << compressor.name;
}

class EachCompressor : public testing::TestWithParam<Compressor> {};

// ---- Read by their first bytes, alone or beside other logs -------------------------------------

TEST_P(EachCompressor, IsReadWhateverItsName) {
  const Compressor& c = GetParam();
  ScratchFolder folder;
  WriteLogs(folder);
  std::string expected = PlainGraph(folder, "a.log", "expected.txt");
  std::string beside = PlainGraph(folder, "a.log b.log", "expected-beside.txt");
  ASSERT_TRUE(Shell(folder, std::string(c.command) + " < a.log > rotated.1 && cp rotated.1 "
                                                     "rotated.log.gz"));
  for (const char* logs :
       {"rotated.1", "rotated.log.gz", "- < rotated.1", "- < rotated.1 b.log", "rotated.1 b.log"}) {
    std::string arguments = std::string("-H example.org -o graph.txt ") + logs;
    Result run = RunIn(folder, arguments);
    EXPECT_EQ(run.status, 0) << c.name << ": " << logs << ": " << run.error;
    EXPECT_TRUE(Has(run.error, ": 2000 lines, in the combined log format"))
        << c.name << ": " << logs << ": " << run.error;
    bool withB = Has(logs, "b.log");
    EXPECT_TRUE(ReadFile(folder.Path("graph.txt")) == (withB ? beside : expected))
        << c.name << ": " << logs;
  }
}

// A pipe cannot be read twice: what the check read of it is kept for the lines. A log of many
// pipefuls.
TEST_P(EachCompressor, IsReadThroughAPipe) {
  const Compressor& c = GetParam();
  ScratchFolder folder;
  ASSERT_TRUE(Shell(folder, std::string("sh ") + GRAPHVIEW_LOG_GENERATOR +
                                " combined 12000 > big.log && " + c.command + " < big.log > big"));
  std::string expected = PlainGraph(folder, "big.log", "expected.txt");
  Result piped =
      RunShell(folder, "cat big | " GRAPHVIEW_REFERERS_PROGRAM " -H example.org -o piped.txt -");
  EXPECT_EQ(piped.status, 0) << c.name << ": " << piped.error;
  EXPECT_TRUE(ReadFile(folder.Path("piped.txt")) == expected) << c.name;
}

TEST_P(EachCompressor, EveryPartOfAFileIsRead) {
  const Compressor& c = GetParam();
  ScratchFolder folder;
  WriteLogs(folder);
  std::string expected = PlainGraph(folder, "ab.log", "expected.txt");
  ASSERT_TRUE(Shell(folder, std::string(c.command) + " < a.log > parts && " + c.command +
                                " < b.log >> parts"));
  Result run = RunIn(folder, "-H example.org -o graph.txt parts");
  EXPECT_EQ(run.status, 0) << c.name << ": " << run.error;
  EXPECT_TRUE(Has(run.error, "parts: 4000 lines")) << c.name << ": " << run.error;
  EXPECT_TRUE(ReadFile(folder.Path("graph.txt")) == expected) << c.name;
}

TEST_P(EachCompressor, TextAppendedAfterTheDataIsReadAndWarnedAbout) {
  const Compressor& c = GetParam();
  ScratchFolder folder;
  WriteLogs(folder);
  std::string expected = PlainGraph(folder, "ab.log", "expected.txt");
  ASSERT_TRUE(Shell(folder, std::string(c.command) + " < a.log > appended && cat b.log >> "
                                                     "appended"));
  Result run = RunIn(folder, "-H example.org -o graph.txt appended");
  EXPECT_EQ(run.status, 1) << c.name << ": " << run.error;
  EXPECT_TRUE(Has(run.error, "appended: 4000 lines")) << c.name << ": " << run.error;
  EXPECT_TRUE(Has(run.error, std::string("warning: appended holds 2000 lines of plain text after "
                                         "its ") +
                                 c.name + " data"))
      << c.name << ": " << run.error;
  EXPECT_TRUE(ReadFile(folder.Path("graph.txt")) == expected) << c.name;
}

// ---- Damage
// ---------------------------------------------------------------------------------------

// Every node of the graph file `path` is one the whole plain log names.
void ExpectNodesOfTheLog(const ScratchFolder& folder, const std::string& path,
                         const char* compressor) {
  std::string all = PlainGraph(folder, "ab.log", "all.txt");
  ReadBackGraph whole = ReadGraphBack(folder.Path("all.txt"));
  std::set<std::string> named(whole.names.begin(), whole.names.end());
  ReadBackGraph graph = ReadGraphBack(folder.Path(path));
  for (const std::string& name : graph.names)
    EXPECT_EQ(named.count(name), 1u) << compressor << ": a node no line of the log names: " << name;
}

// Bytes overwritten in the middle of the second part: the first part is read whole, nothing
// of the damaged one.
TEST_P(EachCompressor, ADamagedPartAddsNothing) {
  const Compressor& c = GetParam();
  ScratchFolder folder;
  WriteLogs(folder);
  std::string expected = PlainGraph(folder, "a.log", "expected.txt");
  ASSERT_TRUE(Shell(folder, std::string(c.command) + " < a.log > first && " + c.command +
                                " < b.log > second && cat first second > damaged"));
  std::string first = ReadFile(folder.Path("first"));
  std::string damaged = ReadFile(folder.Path("damaged"));
  size_t middle = first.size() + (damaged.size() - first.size()) / 2;
  for (size_t i = middle; i < middle + 64; ++i)
    damaged[i] = static_cast<char>(damaged[i] ^ 0x55);
  folder.Write("damaged", damaged);
  Result run = RunIn(folder, "-H example.org -o graph.txt damaged");
  EXPECT_EQ(run.status, 1) << c.name << ": " << run.error;
  EXPECT_TRUE(Has(run.error, "damaged: 2000 lines")) << c.name << ": " << run.error;
  EXPECT_TRUE(Has(run.error, "warning: damaged is damaged (")) << c.name << ": " << run.error;
  EXPECT_TRUE(Has(run.error, std::string(") in ") + c.name + " " + c.part + " 2, at byte " +
                                 std::to_string(first.size()) + " of " +
                                 std::to_string(damaged.size()) +
                                 ": of its lines, only the 2000 before it are read"))
      << c.name << ": " << run.error;
  EXPECT_TRUE(ReadFile(folder.Path("graph.txt")) == expected) << c.name;
  ExpectNodesOfTheLog(folder, "graph.txt", c.name);

  // Damage in the file's only part: none of its lines, and the log beside it is read.
  ASSERT_TRUE(Shell(folder, std::string(c.command) + " < ab.log > only"));
  std::string only = ReadFile(folder.Path("only"));
  for (size_t i = only.size() / 2; i < only.size() / 2 + 64; ++i)
    only[i] = static_cast<char>(only[i] ^ 0x55);
  folder.Write("only", only);
  std::string justB = PlainGraph(folder, "b.log", "expected-b.txt");
  Result alone = RunIn(folder, "-H example.org -o graph.txt only b.log");
  EXPECT_EQ(alone.status, 1) << c.name << ": " << alone.error;
  EXPECT_TRUE(Has(alone.error, "only: 0 lines")) << c.name << ": " << alone.error;
  EXPECT_TRUE(Has(alone.error, std::string(") in ") + c.name + " " + c.part + " 1, at byte 0 of " +
                                   std::to_string(only.size()) + ": none of its lines is read"))
      << c.name << ": " << alone.error;
  EXPECT_TRUE(ReadFile(folder.Path("graph.txt")) == justB) << c.name;
}

TEST_P(EachCompressor, ACutShortFileKeepsItsCompleteLines) {
  const Compressor& c = GetParam();
  ScratchFolder folder;
  WriteLogs(folder);
  ASSERT_TRUE(Shell(folder, std::string(c.command) + " < ab.log > whole"));
  std::string whole = ReadFile(folder.Path("whole"));
  folder.Write("cut", whole.substr(0, whole.size() * 2 / 3));
  Result run = RunIn(folder, "-H example.org -o graph.txt cut b.log");
  EXPECT_EQ(run.status, 1) << c.name << ": " << run.error;
  EXPECT_TRUE(Has(run.error, "warning: cut is damaged after line ")) << c.name << ": " << run.error;
  EXPECT_TRUE(Has(run.error, " (unexpected end of file): the lines before it are read"))
      << c.name << ": " << run.error;
  EXPECT_TRUE(Has(run.error, ", 0 malformed")) << c.name << ": no half line read";
  ExpectNodesOfTheLog(folder, "graph.txt", c.name);
}

// On many threads a compressed log is read while another thread checks it, and read again,
// checked first, when the check finds it damaged: whole, in parts, with text appended,
// damaged or cut short, alone or beside others, each gives on four threads the graph, the
// summary and the exit status that one thread gives.
TEST_P(EachCompressor, ManyJobsReadWhatOneReads) {
  const Compressor& c = GetParam();
  ScratchFolder folder;
  WriteLogs(folder);
  std::string compress = c.command;
  ASSERT_TRUE(Shell(folder, compress + " < ab.log > whole && " + compress + " < a.log > parts && " +
                                compress + " < b.log >> parts && cp parts damaged && " + compress +
                                " < a.log > appended && cat b.log >> appended"));
  std::string damaged = ReadFile(folder.Path("damaged"));
  for (size_t i = damaged.size() * 3 / 4; i < damaged.size() * 3 / 4 + 64; ++i)
    damaged[i] = static_cast<char>(damaged[i] ^ 0x55);
  folder.Write("damaged", damaged);
  std::string whole = ReadFile(folder.Path("whole"));
  folder.Write("cut", whole.substr(0, whole.size() * 2 / 3));
  for (const char* logs :
       {"whole", "parts", "appended", "damaged", "cut", "damaged whole cut b.log appended parts"})
    for (const char* options : {"-H example.org", "-S 1b"}) {
      std::string arguments = std::string(options) + " -o graph.txt " + logs;
      Result one = RunIn(folder, "-j 1 " + arguments);
      std::string oneGraph = ReadFile(folder.Path("graph.txt"));
      Result many = RunIn(folder, "-j 4 " + arguments);
      std::string where = std::string(c.name) + ": " + arguments;
      EXPECT_EQ(many.status, one.status) << where;
      EXPECT_EQ(many.error, one.error) << where;
      EXPECT_TRUE(ReadFile(folder.Path("graph.txt")) == oneGraph) << where << ": the graph";
    }
}

INSTANTIATE_TEST_SUITE_P(Compressors, EachCompressor, testing::ValuesIn(Compressors),
                         [](const auto& info) { return std::string(info.param.name); });

// The targets of the descriptors that process `pid` has open.
std::vector<std::string> OpenFiles(pid_t pid) {
  std::vector<std::string> targets;
  std::string folder = "/proc/" + std::to_string(pid) + "/fd";
  if (DIR* open = opendir(folder.c_str())) {
    while (dirent* entry = readdir(open)) {
      char target[4096];
      ssize_t length = readlink((folder + "/" + entry->d_name).c_str(), target, sizeof target - 1);
      if (length > 0)
        targets.emplace_back(target, static_cast<size_t>(length));
    }
    closedir(open);
  }
  return targets;
}

// A compressed log on a pipe is read twice from what the first reading kept: past a few MB
// that is a file in TMPDIR, removed as soon as it is made, so that memory stays flat however
// long the log and nothing is left behind, whatever ends the program.
TEST(CompressedPipe, ItsBytesAreKeptInATemporaryFileThatNobodySees) {
  ScratchFolder folder;
  ASSERT_TRUE(Shell(folder, std::string("sh ") + GRAPHVIEW_LOG_GENERATOR +
                                " combined 250000 > big.log && gzip -1 -c big.log > big.gz && "
                                "mkdir tmp"));
  std::string expected = PlainGraph(folder, "big.log", "expected.txt");
  std::string packed = ReadFile(folder.Path("big.gz"));
  ASSERT_GT(packed.size(), 5u << 20) << "more than is kept in memory";
  int ends[2];
  ASSERT_EQ(pipe(ends), 0);
  std::string temporary = folder.Path("tmp");
  ChildSetup setup;
  setup.command = {GRAPHVIEW_REFERERS_PROGRAM, "-H", "example.org", "-o", "piped.txt", "-"};
  setup.folder = folder.path;
  setup.inChild = [&] {
    setenv("TMPDIR", temporary.c_str(), 1);
    dup2(ends[0], 0);
    close(ends[0]);
    close(ends[1]);
  };
  ChildProcess child;
  ASSERT_TRUE(StartChild(setup, &child));
  close(ends[0]);
  // Half the data, which the program reads as it comes: the rest waits until it is looked at.
  size_t half = packed.size() / 2 + (1u << 20);
  for (size_t at = 0; at < half;) {
    ssize_t written = write(ends[1], packed.data() + at, half - at);
    ASSERT_GT(written, 0);
    at += static_cast<size_t>(written);
  }
  std::string kept;
  for (int i = 0; i < 400 && kept.empty(); ++i) {
    for (const std::string& target : OpenFiles(child.pid))
      if (target.rfind(temporary + "/", 0) == 0)
        kept = target;
    if (kept.empty())
      std::this_thread::sleep_for(std::chrono::milliseconds(25));
  }
  for (size_t at = half; at < packed.size();) {
    ssize_t written = write(ends[1], packed.data() + at, packed.size() - at);
    ASSERT_GT(written, 0);
    at += static_cast<size_t>(written);
  }
  close(ends[1]);
  ChildEnd end = WaitForChild(&child, TimeLimit);
  EXPECT_EQ(end.status, 0) << child.error;
  EXPECT_NE(kept, "") << "no file in TMPDIR held the compressed bytes";
  EXPECT_TRUE(Has(kept, "(deleted)")) << kept << ": the file is removed as soon as it is made";
  EXPECT_TRUE(ReadFile(folder.Path("piped.txt")) == expected);
  DIR* left = opendir(temporary.c_str());
  ASSERT_NE(left, nullptr);
  int names = 0;
  while (readdir(left) != nullptr)
    ++names;
  closedir(left);
  EXPECT_EQ(names, 2) << "only . and .. in TMPDIR";

  // A TMPDIR that cannot hold the file: the bytes stay in memory, and the log is read the same.
  Result unwritable = RunShell(folder, "cat big.gz | TMPDIR=big.log " GRAPHVIEW_REFERERS_PROGRAM
                                       " -H example.org -o memory.txt -");
  EXPECT_EQ(unwritable.status, 0) << unwritable.error;
  EXPECT_TRUE(ReadFile(folder.Path("memory.txt")) == expected);
}

// zlib hands out a member's data before it reads the check at its end: a member whose data is
// intact but whose check is not must add nothing either.
TEST(GzipCheck, AMemberWhoseCheckFailsAddsNothing) {
  ScratchFolder folder;
  WriteLogs(folder);
  std::string expected = PlainGraph(folder, "a.log", "expected.txt");
  ASSERT_TRUE(Shell(folder, "gzip -c < a.log > first && gzip -c < b.log > second"));
  std::string first = ReadFile(folder.Path("first")), second = ReadFile(folder.Path("second"));
  for (size_t from : {second.size() - 8, second.size() - 4}) { // its CRC-32, then its length
    std::string broken = second;
    broken[from] = static_cast<char>(broken[from] ^ 1);
    folder.Write("checked", first + broken);
    Result run = RunIn(folder, "-H example.org -o graph.txt checked");
    EXPECT_EQ(run.status, 1) << run.error;
    EXPECT_TRUE(Has(run.error, from == second.size() - 8 ? "(incorrect data check)"
                                                         : "(incorrect length check)"))
        << run.error;
    EXPECT_TRUE(Has(run.error, "in gzip member 2")) << run.error;
    EXPECT_TRUE(ReadFile(folder.Path("graph.txt")) == expected);
  }
}

// ---- The progress line ------------------------------------------------------------------------

// Runs the program in `folder` with standard error on a new terminal: all that the terminal
// was sent, and the exit status.
Result RunOnATerminal(const ScratchFolder& folder, const std::vector<std::string>& arguments) {
  Result result;
  int terminal = posix_openpt(O_RDWR | O_NOCTTY);
  if (terminal < 0 || grantpt(terminal) != 0 || unlockpt(terminal) != 0)
    return result;
  std::string user = ptsname(terminal);
  ChildSetup setup;
  setup.command = {GRAPHVIEW_REFERERS_PROGRAM};
  setup.command.insert(setup.command.end(), arguments.begin(), arguments.end());
  setup.folder = folder.path;
  setup.inChild = [&] {
    int error = open(user.c_str(), O_RDWR | O_NOCTTY);
    dup2(error, 2);
    close(error);
    close(terminal);
  };
  ChildProcess child;
  if (!StartChild(setup, &child)) {
    close(terminal);
    return result;
  }
  // The terminal's side gives an error once no process has it open: the program has ended.
  char bytes[4096];
  for (int waited = 0; waited < TimeLimit * 5;) {
    pollfd ready{terminal, POLLIN, 0};
    if (poll(&ready, 1, 200) == 0) {
      ++waited;
      continue;
    }
    ssize_t length = read(terminal, bytes, sizeof bytes);
    if (length <= 0)
      break;
    result.error.append(bytes, static_cast<size_t>(length));
  }
  ChildEnd end = WaitForChild(&child, TimeLimit);
  result.status = end.signal == 0 ? end.status : -1;
  close(terminal);
  return result;
}

TEST(Progress, ALongReadOnATerminalShowsOneLineThatGoesBeforeTheSummary) {
  ScratchFolder folder;
  // 110 MB of one request, over and over.
  ASSERT_TRUE(Shell(folder, "yes '203.0.113.9 - - [22/Dec/2026:06:00:00 +0000] \"GET /a HTTP/1.1\" "
                            "200 512 \"https://example.org/b\" \"Mozilla/5.0 (X11; Linux x86_64; "
                            "rv:109.0) Gecko/20100101 Firefox/115.0, and more to make it long\"' "
                            "| head -c 110000000 > big.log && printf '\\n' >> big.log"));
  ASSERT_TRUE(Shell(folder, "head -n 3 big.log > small.log"));

  Result shown = RunOnATerminal(folder, {"-H", "example.org", "-o", "graph.txt", "big.log"});
  ASSERT_EQ(shown.status, 0) << shown.error;
  size_t progress = shown.error.find("\rgraphview-referers: reading big.log: ");
  EXPECT_NE(progress, std::string::npos) << shown.error;
  EXPECT_TRUE(Has(shown.error, " of 110 MB")) << shown.error;
  // The summary comes after the line is wiped: blanks over it, back to its start.
  size_t summary = shown.error.find("graphview-referers: big.log: ");
  ASSERT_NE(summary, std::string::npos) << shown.error;
  EXPECT_GT(summary, progress);
  EXPECT_EQ(shown.error.substr(summary - 2, 2), " \r") << shown.error;
  EXPECT_EQ(shown.error.find("reading", summary), std::string::npos) << shown.error;
  EXPECT_GT(shown.error.find('\n'), summary) << "no line ended before the summary";

  // A small file that holds more than 100 MB once decompressed: the line shows once that
  // much has been decoded.
  ASSERT_TRUE(Shell(folder, "gzip -1 -c big.log > big.gz"));
  Result compressed =
      RunOnATerminal(folder, {"-j", "1", "-H", "example.org", "-o", "graph.txt", "big.gz"});
  EXPECT_EQ(compressed.status, 0) << compressed.error;
  // On one thread, its check, and then its lines.
  EXPECT_TRUE(Has(compressed.error, "\rgraphview-referers: checking big.gz: ")) << compressed.error;
  EXPECT_TRUE(Has(compressed.error, "\rgraphview-referers: reading big.gz: ")) << compressed.error;
  // On more, its lines are read while another thread checks it.
  Result atOnce =
      RunOnATerminal(folder, {"-j", "4", "-H", "example.org", "-o", "graph.txt", "big.gz"});
  EXPECT_EQ(atOnce.status, 0) << atOnce.error;
  EXPECT_TRUE(Has(atOnce.error, "\rgraphview-referers: reading big.gz: ")) << atOnce.error;
  EXPECT_TRUE(Has(atOnce.error, " of 1 MB")) << atOnce.error;

  Result small = RunOnATerminal(folder, {"-H", "example.org", "-o", "graph.txt", "small.log"});
  EXPECT_EQ(small.status, 0) << small.error;
  EXPECT_FALSE(Has(small.error, "reading")) << small.error;

  Result file = RunIn(folder, "-H example.org -o graph.txt big.log");
  EXPECT_EQ(file.status, 0) << file.error;
  EXPECT_EQ(file.error.find('\r'), std::string::npos) << file.error;
  EXPECT_FALSE(Has(file.error, "reading")) << file.error;
}

} // namespace
