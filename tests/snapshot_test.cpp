// graphview-snapshot as a user runs it: on a virtual X server of its own or on the suite's
// display, at a fixed second, and interrupted or given a viewer that fails. After every run,
// nothing it started may still be running and nothing it wrote on the way may be left.
#include <gtest/gtest.h>

#include "child_process.h"
#include "clock/seconds_since.h"
#include "graph_load.h"
#include "layout/grid_sharing.h"
#include "layout/placement.h"
#include "layout/random.h"
#include "scratch_folder.h"
#include "three_node_graph.h"
#include "viewer_process.h"

#include <rapidjson/document.h>
#include <vtkCamera.h>
#include <vtkNew.h>
#include <vtkRenderer.h>
#include <vtkTesting.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <map>
#include <poll.h>
#include <pty.h>
#include <set>
#include <sstream>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <thread>
#include <unistd.h>

namespace {

// The second at which the baseline image was made, and the same second as a date.
constexpr long long BaselineClock = 1766361600;
constexpr const char* BaselineDate = "2025-12-22";

// The environment variable that marks every process a run starts, so that the test can find
// them in the process table among those of other programs.
constexpr const char* MarkName = "GRAPHVIEW_SNAPSHOT_TEST_RUN";

std::string NewMark() {
  static int count = 0;
  return std::to_string(getpid()) + "-" + std::to_string(++count);
}

// The processes whose environment holds the mark: id and command name.
std::vector<std::pair<pid_t, std::string>> MarkedProcesses(const std::string& mark) {
  std::vector<std::pair<pid_t, std::string>> found;
  std::string wanted = std::string(MarkName) + "=" + mark;
  DIR* proc = opendir("/proc");
  if (proc == nullptr)
    return found;
  while (dirent* entry = readdir(proc)) {
    pid_t pid = static_cast<pid_t>(std::atoi(entry->d_name));
    if (pid <= 0)
      continue;
    std::string environment = ReadFile("/proc/" + std::string(entry->d_name) + "/environ");
    std::stringstream variables(environment);
    for (std::string variable; std::getline(variables, variable, '\0');) {
      if (variable == wanted) {
        std::string name = ReadFile("/proc/" + std::string(entry->d_name) + "/comm");
        found.emplace_back(pid, name.substr(0, name.find('\n')));
        break;
      }
    }
  }
  closedir(proc);
  return found;
}

std::string Describe(const std::vector<std::pair<pid_t, std::string>>& processes) {
  std::string text;
  for (const auto& [pid, name] : processes)
    text += " " + name + " (" + std::to_string(pid) + ")";
  return text;
}

// The paths of the listening sockets in the system's table, with their inodes.
std::map<std::string, std::string> UnixSockets() {
  std::map<std::string, std::string> byInode;
  std::stringstream table(ReadFile("/proc/net/unix"));
  std::string line;
  std::getline(table, line); // the heading
  while (std::getline(table, line)) {
    std::stringstream fields(line);
    std::string slot, references, protocol, flags, type, state, inode, path;
    fields >> slot >> references >> protocol >> flags >> type >> state >> inode >> path;
    if (!path.empty() && path[0] == '/')
      byInode[inode] = path;
  }
  return byInode;
}

// What an X server that was not ended properly leaves: a lock file whose server is gone, or
// a socket in /tmp/.X11-unix that nothing listens on any more. (A server started with
// -displayfd makes no lock file, but its socket is there all the same.)
std::set<std::string> StaleXFiles() {
  std::set<std::string> stale;
  std::error_code ignored;
  for (const auto& entry : std::filesystem::directory_iterator("/tmp", ignored)) {
    std::string name = entry.path().filename().string();
    if (name.rfind(".X", 0) != 0 || name.size() < 7 || name.substr(name.size() - 5) != "-lock")
      continue;
    pid_t pid = static_cast<pid_t>(std::atol(ReadFile(entry.path().string()).c_str()));
    if (pid <= 0 || (kill(pid, 0) != 0 && errno == ESRCH))
      stale.insert(entry.path().string());
  }
  std::set<std::string> listening;
  for (const auto& [inode, path] : UnixSockets())
    listening.insert(path);
  for (const auto& entry : std::filesystem::directory_iterator("/tmp/.X11-unix", ignored))
    if (!listening.count(entry.path().string()))
      stale.insert(entry.path().string());
  return stale;
}

// Whether the X server file `path` (its socket or its lock) is left behind by a server that
// has ended: it is there and no running server owns it. Another test's server may take the
// same display number the moment it is free, making the same file its own; one that is just
// starting or ending gets two seconds to settle.
bool LeftBehind(const std::string& path) {
  for (int look = 0; look < 2; ++look) {
    if (look > 0)
      std::this_thread::sleep_for(std::chrono::seconds(2));
    if (!std::filesystem::exists(path) || !StaleXFiles().count(path))
      return false;
  }
  return true;
}

// The socket in /tmp/.X11-unix of the X server with this process id, or an empty string.
std::string XSocketOf(pid_t server) {
  std::map<std::string, std::string> sockets = UnixSockets();
  std::error_code ignored;
  std::string fds = "/proc/" + std::to_string(server) + "/fd";
  for (const auto& entry : std::filesystem::directory_iterator(fds, ignored)) {
    std::string target = std::filesystem::read_symlink(entry.path(), ignored).string();
    if (target.rfind("socket:[", 0) != 0)
      continue;
    auto found = sockets.find(target.substr(8, target.size() - 9));
    if (found != sockets.end() && found->second.rfind("/tmp/.X11-unix/X", 0) == 0)
      return found->second;
  }
  return {};
}

std::vector<std::string> FolderEntries(const std::string& folder) {
  std::vector<std::string> names;
  std::error_code ignored;
  for (const auto& entry : std::filesystem::directory_iterator(folder, ignored))
    names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

std::string Join(const std::vector<std::string>& names) {
  std::string text;
  for (const std::string& name : names)
    text += (text.empty() ? "" : " ") + name;
  return text;
}

// The program under test: the build's, or an installed or packaged copy named by
// GRAPHVIEW_TEST_SNAPSHOT.
std::string SnapshotProgram() {
  const char* program = std::getenv("GRAPHVIEW_TEST_SNAPSHOT");
  return program != nullptr && *program != '\0' ? program : GRAPHVIEW_SNAPSHOT_PROGRAM;
}

struct RunOptions {
  std::string program = SnapshotProgram();
  std::vector<std::string> arguments;
  std::string folder;      // the working directory
  bool setDisplay = false; // DISPLAY unset...
  std::string display;     // ...or set to this
  std::string temporary;   // TMPDIR
  double timeoutSeconds = 120;
  std::string outputPath;       // standard output on this file instead of the pipe...
  bool closeOutput = false;     // ...or closed
  bool errorOnTerminal = false; // standard error on a pseudo-terminal instead of a pipe
  // Called once the program has started, with its id and its processes' mark; may signal it.
  std::function<void(pid_t, const std::string&)> whileRunning;
};

struct RunResult {
  int status = -1; // the exit status, or 128 + the signal that ended it; -1: did not end
  int signal = 0;  // the signal that ended it
  std::string output;
  std::string error;
  std::string mark; // the mark of its processes
};

// Reads what a child writes on the terminal whose master end is `master`, until the child has
// ended and nothing more comes.
class TerminalReader {
public:
  explicit TerminalReader(int master) : master(master) {
    if (master >= 0)
      reader = std::thread([this] { Read(); });
  }
  // Returns everything read, once the child has ended.
  std::string Finish() {
    ended = true;
    if (reader.joinable())
      reader.join();
    return text;
  }

private:
  void Read() {
    char chunk[4096];
    for (;;) {
      pollfd wait = {master, POLLIN, 0};
      int ready = poll(&wait, 1, 100);
      if (ready > 0) {
        ssize_t got = read(master, chunk, sizeof chunk);
        if (got <= 0)
          break; // every writer's end is closed
        text.append(chunk, static_cast<size_t>(got));
      } else if (ended) {
        break;
      }
    }
  }
  int master;
  std::atomic<bool> ended{false};
  std::string text;
  std::thread reader;
};

// Runs graphview-snapshot with `options` and collects what it wrote.
RunResult RunSnapshot(const RunOptions& options) {
  RunResult result;
  result.mark = NewMark();
  // A terminal's writer writes at its slave end, its reader reads at the master end.
  int terminal[2] = {-1, -1};
  if (options.errorOnTerminal &&
      openpty(&terminal[0], &terminal[1], nullptr, nullptr, nullptr) != 0)
    return result;
  ChildSetup setup;
  setup.command = {options.program};
  setup.command.insert(setup.command.end(), options.arguments.begin(), options.arguments.end());
  setup.folder = options.folder;
  // Its processes marked with the run's mark.
  setup.inChild = [&options, &result, &terminal] {
    if (options.setDisplay)
      setenv("DISPLAY", options.display.c_str(), 1);
    else
      unsetenv("DISPLAY");
    if (!options.temporary.empty())
      setenv("TMPDIR", options.temporary.c_str(), 1);
    setenv(MarkName, result.mark.c_str(), 1);
    if (!options.outputPath.empty()) {
      int file = open(options.outputPath.c_str(), O_WRONLY);
      if (file < 0 || dup2(file, 1) < 0)
        _exit(126);
      close(file);
    } else if (options.closeOutput) {
      close(1);
    }
    if (terminal[1] >= 0) {
      dup2(terminal[1], 2);
      close(terminal[1]);
      close(terminal[0]);
    }
  };
  ChildProcess child;
  bool started = StartChild(setup, &child);
  if (terminal[1] >= 0)
    close(terminal[1]);
  TerminalReader onTerminal(terminal[0]);
  if (!started) {
    onTerminal.Finish();
    close(terminal[0]);
    return result;
  }
  if (options.whileRunning)
    options.whileRunning(child.pid, result.mark);
  ChildEnd end = WaitForChild(&child, options.timeoutSeconds);
  result.status = end.status;
  result.signal = end.signal;
  result.output = child.output;
  result.error = child.error;
  if (terminal[0] >= 0) {
    result.error = onTerminal.Finish();
    close(terminal[0]);
  }
  return result;
}

// Waits up to `seconds` for a process of the run named `name` to exist; returns its id or 0.
pid_t WaitForMarked(const std::string& mark, const std::string& name, double seconds) {
  auto start = std::chrono::steady_clock::now();
  while (SecondsSince(start) < seconds) {
    for (const auto& [pid, command] : MarkedProcesses(mark))
      if (command == name)
        return pid;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return 0;
}

// Compares `picture` with the baseline as tests/image_test.cpp does; keeps it when it differs.
void ExpectMatchesBaseline(const std::string& picture, const std::string& scratch) {
  std::string baseline = std::string(GRAPHVIEW_SOURCE_DIR) + "/tests/baselines/example_graph.png";
  vtkNew<vtkTesting> testing;
  testing->AddArgument("-V");
  testing->AddArgument(baseline.c_str());
  testing->AddArgument("-T");
  testing->AddArgument(scratch.c_str());
  std::ostringstream log;
  if (testing->RegressionTest(picture, 10.0, log) != vtkTesting::PASSED) {
    std::string kept = std::string(GRAPHVIEW_BINARY_DIR) + "/snapshot_failed.png";
    std::filesystem::copy_file(picture, kept, std::filesystem::copy_options::overwrite_existing);
    ADD_FAILURE() << picture << " differs from " << baseline << " (kept as " << kept << "):\n"
                  << log.str();
  }
}

// A folder holding the example graph, a scratch TMPDIR, and the checks after each run.
class Snapshot : public testing::Test {
protected:
  void SetUp() override { staleBefore = StaleXFiles(); }

  void WriteExample() {
    std::filesystem::copy_file(std::string(GRAPHVIEW_SOURCE_DIR) + "/examples/referer_final_b.txt",
                               folder.Path("referer_final_b.txt"));
  }

  RunResult Run(std::vector<std::string> arguments, RunOptions options = {}) {
    options.arguments = std::move(arguments);
    options.folder = folder.path;
    options.temporary = temporary.path;
    return RunSnapshot(options);
  }

  // Nothing of the run is running, no X server's lock is left, the temporary folder is
  // empty, and the graph's folder holds `files` and nothing else.
  void ExpectNothingLeft(const RunResult& run, const std::vector<std::string>& files,
                         const std::string& row = "") {
    EXPECT_EQ(Describe(MarkedProcesses(run.mark)), "") << row << ": still running";
    // Another program's X server may be starting or ending at this moment, its socket there
    // but not yet or no longer listened on: only what stays so is left behind.
    std::set<std::string> left;
    for (const std::string& file : StaleXFiles())
      if (!staleBefore.count(file))
        left.insert(file);
    if (!left.empty()) {
      std::this_thread::sleep_for(std::chrono::seconds(2));
      std::set<std::string> still = StaleXFiles();
      for (const std::string& file : left)
        EXPECT_FALSE(still.count(file)) << row << ": left " << file;
    }
    EXPECT_EQ(Join(FolderEntries(temporary.path)), "") << row << ": left in TMPDIR";
    std::vector<std::string> wanted = files;
    wanted.push_back("referer_final_b.txt");
    std::sort(wanted.begin(), wanted.end());
    EXPECT_EQ(Join(FolderEntries(folder.path)), Join(wanted)) << row << ": the folder";
  }

  ScratchFolder folder;
  ScratchFolder temporary;
  std::set<std::string> staleBefore;
};

// ---- The picture ---------------------------------------------------------------------------

TEST_F(Snapshot, OfTheExampleAtAFixedSecondMatchesTheBaseline) {
  WriteExample();
  RunResult run = Run({"--second", std::to_string(BaselineClock), "-o", "site.png"});
  ASSERT_EQ(run.status, 0) << run.error;
  ExpectMatchesBaseline(folder.Path("site.png"), temporary.path);

  vtkNew<vtkRenderer> renderer;
  EXPECT_EQ(run.output, LoadFolder(folder.path, renderer, uint32_t(BaselineClock)))
      << "the report passes through as the viewer writes it";
  // What was made, and where, comes last on standard error: the first a user sees.
  EXPECT_EQ(run.error, "graphview-snapshot: second 1766361600 (2025-12-22 00:00:00 UTC)\n"
                       "graphview-snapshot: wrote site.png\n");
  ExpectNothingLeft(run, {"site.png"});
}

// A file that does not look like a graph (a page or a log saved under the graph's name) is
// said, and still drawn as the viewer draws it; a graph is drawn without a word.
TEST_F(Snapshot, AFileThatIsNotAGraphIsSaidAndStillDrawn) {
  struct {
    const char* name;
    std::string bytes;
    std::string said; // empty: no warning
  } cases[] = {
      {"page", "<!DOCTYPE html>\n<html><body>a page</body></html>\n",
       "warning: referer_final_b.txt does not look like a graph: its first line, "
       "\"<!DOCTYPE html>\", is not a number of nodes; graphview reads it as 0 nodes and draws "
       "that"},
      {"log",
       "127.0.0.1 - - [22/Dec/2026:08:27:56 +0000] \"GET / HTTP/1.1\" 200 105 \"-\" \"curl\"\n",
       "its first line, \"127.0.0.1 - - [22/Dec/2026:08:27:56 +000...\", is not a number of nodes; "
       "graphview reads it as 127 nodes and draws that"},
      {"more nodes than lines", "5\na\nb\n0\n",
       "warning: referer_final_b.txt does not look like a graph: it says 5 nodes, but has 3 "
       "lines after the first; graphview draws the others with empty names"},
      {"a graph", ThreeNodeGraph, ""},
      {"a count with blanks", " 2 \na\nb\n0\n", ""},
      {"empty", "", ""},
  };
  for (const auto& c : cases) {
    folder.Write("referer_final_b.txt", c.bytes);
    RunResult run = Run({"-s", "1", "-o", "graph.png"});
    EXPECT_EQ(run.status, 0) << c.name << ": " << run.error;
    if (c.said.empty()) {
      EXPECT_EQ(run.error.find("warning"), std::string::npos) << c.name << ": " << run.error;
    } else {
      EXPECT_NE(run.error.find(c.said), std::string::npos) << c.name << ": " << run.error;
    }
    vtkNew<vtkRenderer> renderer;
    EXPECT_EQ(run.output, LoadFolder(folder.path, renderer, 1)) << c.name << ": as graphview";
    EXPECT_GT(ReadFile(folder.Path("graph.png")).size(), 1000u) << c.name;
    ExpectNothingLeft(run, {"graph.png"}, c.name);
    std::filesystem::remove(folder.Path("graph.png"));
    // The same from the glTF export's own reading of the file.
    RunResult exported = Run({"-s", "1", "-g", "graph.glb"});
    EXPECT_EQ(exported.status, 0) << c.name << ": " << exported.error;
    if (c.said.empty()) {
      EXPECT_EQ(exported.error.find("warning"), std::string::npos)
          << c.name << " (glTF): " << exported.error;
    } else {
      EXPECT_NE(exported.error.find(c.said), std::string::npos)
          << c.name << " (glTF): " << exported.error;
    }
    std::filesystem::remove(folder.Path("graph.glb"));
  }
}

// Nodes on a grid point that another node has too hide in its sphere: the snapshot counts
// them in the layout it draws.
TEST_F(Snapshot, NodesThatShareAGridPointAreCounted) {
  std::string graph = "1000\n";
  for (int i = 0; i < 1000; ++i)
    graph += "/page-" + std::to_string(i) + "\n";
  folder.Write("referer_final_b.txt", graph + "0\n");
  // The layout's own count of the positions it gives, seeded as the run is (its rows are in
  // random_test.cpp).
  int64_t sharing = SharingNodes(1, 1000);
  ASSERT_GT(sharing, 0);
  RunResult run = Run({"-s", "1", "--gltf", "graph.glb"});
  ASSERT_EQ(run.status, 0) << run.error;
  EXPECT_NE(run.error.find("graphview-snapshot: " + std::to_string(sharing) +
                           " of the 1000 nodes share a grid point with another node at this "
                           "second, inside its sphere\n"),
            std::string::npos)
      << run.error;
  EXPECT_EQ(run.error.substr(run.error.size() - std::strlen("wrote graph.glb\n")),
            "wrote graph.glb\n")
      << "what was made comes last: " << run.error;
  ExpectNothingLeft(run, {"graph.glb"});
}

TEST_F(Snapshot, TheSameSecondGivesTheSameBytesAnotherSecondOthers) {
  WriteExample();
  RunResult first = Run({"--second", std::to_string(BaselineClock), "-o", "first.png"});
  // The same second as a date, and the report into a file.
  RunResult again = Run({"-s", BaselineDate, "-o", "again.png", "--report", "again.txt"});
  RunResult other = Run({"--second", std::to_string(BaselineClock + 1), "-o", "other.png"});
  ASSERT_EQ(first.status, 0) << first.error;
  ASSERT_EQ(again.status, 0) << again.error;
  ASSERT_EQ(other.status, 0) << other.error;
  std::string picture = ReadFile(folder.Path("first.png"));
  EXPECT_FALSE(picture.empty());
  EXPECT_TRUE(picture == ReadFile(folder.Path("again.png"))) << "the same second, other bytes";
  EXPECT_FALSE(picture == ReadFile(folder.Path("other.png"))) << "another second, same bytes";
  EXPECT_EQ(again.output, "") << "the report went to the file";
  EXPECT_EQ(ReadFile(folder.Path("again.txt")), first.output);
  EXPECT_NE(other.output, first.output);
  EXPECT_NE(picture.find(std::string("tEXtgraphview-second\0"
                                     "1766361600",
                                     31)),
            std::string::npos)
      << "the picture keeps its second";
  ExpectNothingLeft(other, {"again.png", "again.txt", "first.png", "other.png"});
}

// Without a second, the current one is taken and said; the picture is graphview.png.
TEST_F(Snapshot, WithoutASecondTakesTheCurrentOneAndSaysIt) {
  folder.Write("referer_final_b.txt", ThreeNodeGraph);
  long long before = static_cast<long long>(std::time(nullptr));
  RunResult run = Run({});
  long long after = static_cast<long long>(std::time(nullptr));
  ASSERT_EQ(run.status, 0) << run.error;
  long long said = std::atoll(run.error.c_str() + std::strlen("graphview-snapshot: second "));
  EXPECT_GE(said, before) << run.error;
  EXPECT_LE(said, after) << run.error;
  vtkNew<vtkRenderer> renderer;
  EXPECT_EQ(run.output, LoadFolder(folder.path, renderer, uint32_t(said)))
      << "the layout of the second it said";
  ExpectNothingLeft(run, {"graphview.png"});
}

// ---- Displays -----------------------------------------------------------------------------

struct DisplayCase {
  const char* name;
  bool setDisplay;
  const char* display;
  bool refused; // said on standard error
};

class SnapshotDisplays : public Snapshot, public testing::WithParamInterface<DisplayCase> {};

TEST_P(SnapshotDisplays, WithoutAUsableDisplayUseAVirtualOne) {
  const DisplayCase& c = GetParam();
  folder.Write("referer_final_b.txt", ThreeNodeGraph);
  RunOptions options;
  options.setDisplay = c.setDisplay;
  options.display = c.display;
  RunResult run = Run({"-s", "1", "-o", "graph.png"}, options);
  EXPECT_EQ(run.status, 0) << c.name << ": " << run.error;
  EXPECT_EQ(run.output, ThreeNodeReport) << c.name;
  EXPECT_EQ(run.error.find("cannot open display") != std::string::npos, c.refused)
      << c.name << ": " << run.error;
  EXPECT_GT(ReadFile(folder.Path("graph.png")).size(), 1000u) << c.name;
  ExpectNothingLeft(run, {"graph.png"}, c.name);
}

INSTANTIATE_TEST_SUITE_P(Displays, SnapshotDisplays,
                         testing::Values(DisplayCase{"Unset", false, "", false},
                                         DisplayCase{"Empty", true, "", false},
                                         DisplayCase{"Refusing", true, ":987", true}),
                         [](const auto& info) { return std::string(info.param.name); });

// What comes from outside, a name in the environment or on the command line, is said with its
// control bytes escaped, so that it cannot send escape sequences to the user's terminal.
TEST_F(Snapshot, SaysOutsideTextWithItsControlBytesEscaped) {
  folder.Write("referer_final_b.txt", ThreeNodeGraph);
  RunOptions options;
  options.setDisplay = true;
  options.display = ":987\x1b[31m";
  RunResult run = Run({"-s", "1", "-o", "graph.png"}, options);
  EXPECT_EQ(run.status, 0) << run.error;
  EXPECT_NE(run.error.find("cannot open display \":987\\x1B[31m\"; using a virtual one"),
            std::string::npos)
      << run.error;
  RunResult refused = Run({"bad\x1b[31mname"});
  EXPECT_EQ(refused.status, 2) << refused.error;
  EXPECT_EQ(refused.error, "graphview-snapshot: no folder bad\\x1B[31mname: No such file or "
                           "directory\nTry 'graphview-snapshot --help' for more information.\n");
  for (const RunResult* said : {&run, &refused})
    EXPECT_EQ(said->error.find('\x1b'), std::string::npos) << said->error;
  ExpectNothingLeft(run, {"graph.png"});
}

// On a display that is there, the suite's, the same picture as on a virtual one of its own.
TEST_F(Snapshot, OnTheSuiteDisplayGivesThePictureOfAVirtualOne) {
  WriteExample();
  std::string display = TestDisplayName();
  ASSERT_FALSE(display.empty()) << "the suite's virtual display is not running";
  RunOptions onSuite;
  onSuite.setDisplay = true;
  onSuite.display = display;
  RunResult found = Run({"-s", std::to_string(BaselineClock), "-o", "found.png"}, onSuite);
  RunResult own = Run({"-s", std::to_string(BaselineClock), "-o", "own.png"});
  ASSERT_EQ(found.status, 0) << found.error;
  ASSERT_EQ(own.status, 0) << own.error;
  ExpectMatchesBaseline(folder.Path("found.png"), temporary.path);
  EXPECT_TRUE(ReadFile(folder.Path("found.png")) == ReadFile(folder.Path("own.png")));
  EXPECT_EQ(found.output, own.output);
  ExpectNothingLeft(found, {"found.png", "own.png"});
}

// ---- Viewers that fail, and interruptions ---------------------------------------------------

// A copy of graphview-snapshot beside a stand-in for the viewer, a shell script.
struct StandInViewer {
  explicit StandInViewer(const std::string& script) {
    std::string program = SnapshotProgram();
    std::string built = program.substr(0, program.rfind('/'));
    auto copy = std::filesystem::copy_options::overwrite_existing;
    std::filesystem::copy_file(program, folder.Path("graphview-snapshot"), copy);
    std::filesystem::copy_file(
        GRAPHVIEW_FIXED_CLOCK_LIBRARY,
        folder.Path(std::filesystem::path(GRAPHVIEW_FIXED_CLOCK_LIBRARY).filename().string()),
        copy);
    folder.Write("graphview", "#!/bin/sh\n" + script + "\n");
    chmod(folder.Path("graphview").c_str(), 0755);
  }
  std::string Program() const { return folder.Path("graphview-snapshot"); }
  ScratchFolder folder;
};

struct FailingViewer {
  const char* name;
  const char* script;
  std::vector<std::string> arguments;
  int status;
  const char* message; // part of standard error
};

class SnapshotFailingViewers : public Snapshot,
                               public testing::WithParamInterface<FailingViewer> {};

TEST_P(SnapshotFailingViewers, GiveTheirStatusAndLeaveNothing) {
  const FailingViewer& c = GetParam();
  folder.Write("referer_final_b.txt", ThreeNodeGraph);
  StandInViewer viewer(c.script);
  RunOptions options;
  options.program = viewer.Program();
  std::vector<std::string> arguments = c.arguments;
  arguments.insert(arguments.end(), {"-s", "1", "-o", "graph.png", "-g", "graph.gltf"});
  RunResult run = Run(arguments, options);
  EXPECT_EQ(run.status, c.status) << c.name << ": " << run.error;
  EXPECT_NE(run.error.find(c.message), std::string::npos) << c.name << ": " << run.error;
  EXPECT_EQ(run.output, "") << c.name << ": the stand-in writes no report";
  ExpectNothingLeft(run, {}, c.name);
}

INSTANTIATE_TEST_SUITE_P(
    Viewers, SnapshotFailingViewers,
    testing::Values(
        FailingViewer{
            "ExitsWithThree", "exit 3", {}, 3, "ended before showing a frame, with status 3"},
        FailingViewer{"DiesOfASignal", "kill -SEGV $$", {}, 128 + SIGSEGV, "by signal 11"},
        FailingViewer{"ShowsNoFrame",
                      "exec sleep 600",
                      {"--timeout", "2"},
                      124,
                      "showed no frame within 2 seconds"}),
    [](const auto& info) { return std::string(info.param.name); });

// A run that lasts says each step on one line of the terminal, rewritten, and clears it for
// its last word; on a pipe, it says nothing of its steps.
TEST_F(Snapshot, ALongRunSaysItsStepsOnATerminalAlone) {
  folder.Write("referer_final_b.txt", ThreeNodeGraph);
  StandInViewer viewer("exec sleep 600");
  const std::string step = "graphview-snapshot: graphview: loading 3 nodes and 2 edges, waiting "
                           "for its first frame...";
  // The step is wiped, blanks over it, before the last word takes its place.
  const std::string last = "\r" + std::string(step.size(), ' ') +
                           "\rgraphview-snapshot: graphview showed no frame within 3 seconds; it "
                           "was ended";
  for (bool terminal : {true, false}) {
    RunOptions options;
    options.program = viewer.Program();
    options.errorOnTerminal = terminal;
    RunResult run = Run({"-s", "1", "--timeout", "3"}, options);
    EXPECT_EQ(run.status, 124) << run.error;
    if (terminal) {
      EXPECT_NE(run.error.find("\r" + step + last), std::string::npos) << run.error;
    } else {
      EXPECT_EQ(run.error, "graphview-snapshot: second 1 (1970-01-01 00:00:01 UTC)\n"
                           "graphview-snapshot: graphview showed no frame within 3 seconds; it "
                           "was ended\n");
    }
    ExpectNothingLeft(run, {}, terminal ? "on a terminal" : "on a pipe");
  }
}

// A run whose viewer never shows a frame, sent a signal once its viewer and its X server run.
class SnapshotSignalled : public Snapshot {
protected:
  struct Signalled {
    RunResult run;
    pid_t viewer = 0;   // the stand-in viewer
    pid_t server = 0;   // the virtual X server
    std::string socket; // the X server's
  };

  Signalled RunAndSignal(int signal) {
    folder.Write("referer_final_b.txt", ThreeNodeGraph);
    StandInViewer viewer("exec sleep 600");
    RunOptions options;
    options.program = viewer.Program();
    Signalled result;
    options.whileRunning = [&](pid_t snapshot, const std::string& mark) {
      result.viewer = WaitForMarked(mark, "sleep", 60);
      result.server = WaitForMarked(mark, "Xvfb", 1);
      result.socket = result.server ? XSocketOf(result.server) : "";
      kill(snapshot, signal);
    };
    result.run = Run({"-s", "1", "-o", "graph.png", "--timeout", "100"}, options);
    return result;
  }
};

struct Interruption {
  const char* name;
  int signal;
};

class SnapshotInterrupted : public SnapshotSignalled,
                            public testing::WithParamInterface<Interruption> {};

TEST_P(SnapshotInterrupted, EndsEverythingAndThenItself) {
  const Interruption& c = GetParam();
  Signalled run = RunAndSignal(c.signal);
  ASSERT_NE(run.viewer, 0) << "the viewer never started: " << run.run.error;
  ASSERT_NE(run.server, 0) << "no virtual X server was running";
  ASSERT_FALSE(run.socket.empty()) << "the X server had no socket";
  EXPECT_EQ(run.run.signal, c.signal) << "status " << run.run.status << ": " << run.run.error;
  EXPECT_NE(kill(run.viewer, 0), 0) << "the viewer is still running";
  EXPECT_NE(kill(run.server, 0), 0) << "the X server is still running";
  EXPECT_FALSE(LeftBehind(run.socket)) << run.socket;
  std::string lock = "/tmp/.X" + run.socket.substr(std::strlen("/tmp/.X11-unix/X")) + "-lock";
  EXPECT_FALSE(LeftBehind(lock)) << lock;
  ExpectNothingLeft(run.run, {});
}

INSTANTIATE_TEST_SUITE_P(Signals, SnapshotInterrupted,
                         testing::Values(Interruption{"SIGINT", SIGINT},
                                         Interruption{"SIGTERM", SIGTERM},
                                         Interruption{"SIGHUP", SIGHUP}),
                         [](const auto& info) { return std::string(info.param.name); });

// Killed outright, it can remove nothing, but the viewer and the X server end all the same
// (the X server by itself, removing its socket).
TEST_F(SnapshotSignalled, KilledOutrightItsViewerAndServerEndAllTheSame) {
  Signalled run = RunAndSignal(SIGKILL);
  ASSERT_NE(run.viewer, 0) << "the viewer never started: " << run.run.error;
  ASSERT_NE(run.server, 0) << "no virtual X server was running";
  EXPECT_EQ(run.run.signal, SIGKILL);
  auto start = std::chrono::steady_clock::now();
  while (!MarkedProcesses(run.run.mark).empty() && SecondsSince(start) < 10)
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_EQ(Describe(MarkedProcesses(run.run.mark)), "") << "still running";
  EXPECT_FALSE(run.socket.empty() || LeftBehind(run.socket)) << run.socket;
}

// ---- Options ---------------------------------------------------------------------------------

struct BadOptions {
  const char* name;
  std::vector<std::string> arguments;
  const char* message; // part of standard error
};

class SnapshotBadOptions : public Snapshot, public testing::WithParamInterface<BadOptions> {};

TEST_P(SnapshotBadOptions, SayWhatIsWrongAndStartNothing) {
  const BadOptions& c = GetParam();
  folder.Write("referer_final_b.txt", ThreeNodeGraph);
  folder.Write("a-file", "");
  StandInViewer viewer("touch started");
  RunOptions options;
  options.program = viewer.Program();
  RunResult run = Run(c.arguments, options);
  EXPECT_EQ(run.status, 2) << c.name << ": " << run.error;
  EXPECT_NE(run.error.find(c.message), std::string::npos) << c.name << ": " << run.error;
  EXPECT_NE(run.error.find("Try 'graphview-snapshot --help'"), std::string::npos) << c.name;
  EXPECT_EQ(run.output, "") << c.name;
  ExpectNothingLeft(run, {"a-file"}, c.name);
}

// Every refusal is a row of snapshot_options_test.cpp; these are what only a run shows: the
// status, the way to the help, and that nothing was started or made.
INSTANTIATE_TEST_SUITE_P(
    Options, SnapshotBadOptions,
    testing::Values(
        BadOptions{"UnknownOption", {"--colour", "red"}, "unknown option --colour"},
        BadOptions{"MissingFolder", {"no-such-folder"}, "no folder no-such-folder"},
        BadOptions{"SecondNotANumber", {"-s", "yesterday"}, "not a second or a date: 'yesterday'"},
        BadOptions{"SameFileTwice", {"-o", "x", "-g", "x"}, "two outputs into one file"}),
    [](const auto& info) { return std::string(info.param.name); });

// A folder without a graph: said, status 2, and nothing made there, neither a picture nor
// the graph file the viewer would create.
TEST_F(Snapshot, AFolderWithoutAGraphIsRefusedAndLeftAlone) {
  for (std::vector<std::string> arguments :
       {std::vector<std::string>{}, {"-g", "scene.glb"}, {"-o", "x.png", "-g", "x.gltf"}}) {
    std::string row = Join(arguments);
    RunResult run = Run(arguments);
    EXPECT_EQ(run.status, 2) << row << ": " << run.error;
    EXPECT_NE(run.error.find("no graph in .: no file referer_final_b.txt there"), std::string::npos)
        << row << ": " << run.error;
    EXPECT_EQ(Join(FolderEntries(folder.path)), "") << row << ": made in the folder";
    EXPECT_EQ(Describe(MarkedProcesses(run.mark)), "") << row << ": still running";
  }
}

TEST_F(Snapshot, HelpAndVersion) {
  folder.Write("referer_final_b.txt", ThreeNodeGraph);
  RunResult help = Run({"--help"});
  EXPECT_EQ(help.status, 0);
  EXPECT_EQ(help.output.rfind("Usage: graphview-snapshot [OPTION]... [FOLDER]\n", 0), 0u)
      << help.output;
  RunResult version = Run({"--version"});
  EXPECT_EQ(version.status, 0);
  EXPECT_EQ(version.output, "graphview-snapshot 1.0.0\n");
  ExpectNothingLeft(version, {});
}

// A help text or version that never arrived is not reported as shown.
TEST_F(Snapshot, HelpAndVersionThatCannotBeWrittenSaySo) {
  folder.Write("referer_final_b.txt", ThreeNodeGraph);
  std::string full = temporary.MakeFullDevice("full");
  if (full.empty())
    GTEST_SKIP() << "this user may not make a device node";
  for (const char* option : {"--help", "--version"}) {
    RunOptions toFull;
    toFull.outputPath = full;
    RunResult run = Run({option}, toFull);
    EXPECT_EQ(run.status, 2) << option;
    EXPECT_EQ(run.error, "graphview-snapshot: cannot write standard output: No space left on "
                         "device\n")
        << option;
    RunOptions closed;
    closed.closeOutput = true;
    run = Run({option}, closed);
    EXPECT_EQ(run.status, 2) << option;
    EXPECT_EQ(run.error, "graphview-snapshot: cannot write standard output: Bad file descriptor\n")
        << option;
  }
  unlink(full.c_str());
}

// ---- The glTF file -------------------------------------------------------------------------

using Vec3 = std::array<double, 3>;

std::string Text(const Vec3& v) {
  std::ostringstream text;
  text << "(" << v[0] << ", " << v[1] << ", " << v[2] << ")";
  return text.str();
}

void ExpectNear(const Vec3& got, const Vec3& wanted, const std::string& what,
                double tolerance = 1e-5) {
  for (int i = 0; i < 3; ++i)
    EXPECT_NEAR(got[i], wanted[i], tolerance)
        << what << ": " << Text(got) << ", not " << Text(wanted);
}

Vec3 Array3(const rapidjson::Value& v) {
  return {v[0].GetDouble(), v[1].GetDouble(), v[2].GetDouble()};
}

double Linear(double c) {
  return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
}

// A node's placing as glTF composes it: translation, then rotation, then scale (or its
// matrix, which holds the same).
struct Placing {
  Vec3 translation = {0, 0, 0};
  std::array<double, 4> rotation = {0, 0, 0, 1}; // x, y, z, w
  Vec3 scale = {1, 1, 1};
  std::array<double, 16> matrix = {};
  bool hasMatrix = false;

  explicit Placing(const rapidjson::Value& node) {
    if (node.HasMember("translation"))
      translation = Array3(node["translation"]);
    if (node.HasMember("rotation"))
      for (int i = 0; i < 4; ++i)
        rotation[i] = node["rotation"][i].GetDouble();
    if (node.HasMember("scale"))
      scale = Array3(node["scale"]);
    if (node.HasMember("matrix")) {
      hasMatrix = true;
      for (int i = 0; i < 16; ++i)
        matrix[i] = node["matrix"][i].GetDouble();
    }
  }

  // Turns `v` by the rotation alone.
  Vec3 Turn(const Vec3& v) const {
    auto [x, y, z, w] = rotation;
    Vec3 u = {x, y, z};
    auto cross = [](const Vec3& a, const Vec3& b) {
      return Vec3{a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
    };
    Vec3 t = cross(u, v);
    for (double& c : t)
      c *= 2;
    Vec3 ut = cross(u, t);
    return {v[0] + w * t[0] + ut[0], v[1] + w * t[1] + ut[1], v[2] + w * t[2] + ut[2]};
  }

  Vec3 Apply(const Vec3& p) const {
    if (hasMatrix)
      return {matrix[0] * p[0] + matrix[4] * p[1] + matrix[8] * p[2] + matrix[12],
              matrix[1] * p[0] + matrix[5] * p[1] + matrix[9] * p[2] + matrix[13],
              matrix[2] * p[0] + matrix[6] * p[1] + matrix[10] * p[2] + matrix[14]};
    Vec3 turned = Turn({p[0] * scale[0], p[1] * scale[1], p[2] * scale[2]});
    return {turned[0] + translation[0], turned[1] + translation[1], turned[2] + translation[2]};
  }
};

// The glTF file as the tests read it: its JSON, and for a .glb its binary chunk.
struct GltfFile {
  rapidjson::Document json;
  bool binary = false;
  std::string chunk;

  // The node named `name`, or a child of it, that draws a mesh with or without normals: a
  // graph node's sphere (with) is a child of the node of its name, which is not moved.
  const rapidjson::Value* Named(const std::string& name, bool withNormals) const {
    auto drawsSo = [&](const rapidjson::Value& node) {
      return node.HasMember("mesh") &&
             Primitive(node)["attributes"].HasMember("NORMAL") == withNormals;
    };
    for (const auto& node : json["nodes"].GetArray()) {
      if (!node.HasMember("name") || name != node["name"].GetString())
        continue;
      if (drawsSo(node))
        return &node;
      if (node.HasMember("children"))
        for (const auto& child : node["children"].GetArray())
          if (drawsSo(json["nodes"][child.GetInt()]))
            return &json["nodes"][child.GetInt()];
    }
    return nullptr;
  }
  // A graph node's label: the child of the node of its name that is not its sphere.
  const rapidjson::Value* NamedLabel(const std::string& name) const {
    const rapidjson::Value* sphere = Named(name, true);
    for (const auto& node : json["nodes"].GetArray())
      if (node.HasMember("name") && name == node["name"].GetString() && node.HasMember("children"))
        for (const auto& child : node["children"].GetArray())
          if (&json["nodes"][child.GetInt()] != sphere)
            return &json["nodes"][child.GetInt()];
    return nullptr;
  }
  // The node that draws a label's letters: the label itself, or its first letter.
  const rapidjson::Value& LabelLetters(const rapidjson::Value& label) const {
    return label.HasMember("mesh") ? label : json["nodes"][label["children"][0].GetInt()];
  }
  const rapidjson::Value& Primitive(const rapidjson::Value& node) const {
    return json["meshes"][node["mesh"].GetInt()]["primitives"][0];
  }
  const rapidjson::Value& Material(const rapidjson::Value& node) const {
    return json["materials"][Primitive(node)["material"].GetInt()];
  }
  Vec3 Colour(const rapidjson::Value& node) const {
    return Array3(Material(node)["pbrMetallicRoughness"]["baseColorFactor"]);
  }
  // The colour a client draws each of the node's points in: its material's colour times the
  // point's own, where the points have colours (floats, or 8- or 16-bit fractions).
  std::vector<Vec3> PointColours(const rapidjson::Value& node) const {
    Vec3 base = Colour(node);
    const auto& attributes = Primitive(node)["attributes"];
    size_t points = json["accessors"][attributes["POSITION"].GetInt()]["count"].GetUint64();
    std::vector<Vec3> colours(points, base);
    if (!attributes.HasMember("COLOR_0"))
      return colours;
    const auto& accessor = json["accessors"][attributes["COLOR_0"].GetInt()];
    const auto& view = json["bufferViews"][accessor["bufferView"].GetInt()];
    size_t at = view.HasMember("byteOffset") ? view["byteOffset"].GetUint64() : 0;
    if (accessor.HasMember("byteOffset"))
      at += accessor["byteOffset"].GetUint64();
    int kind = accessor["componentType"].GetInt();
    size_t bytes = kind == 5121 ? 1 : kind == 5123 ? 2 : 4;
    size_t size = std::string(accessor["type"].GetString()) == "VEC4" ? 4 : 3;
    size_t stride = view.HasMember("byteStride") ? view["byteStride"].GetUint64() : size * bytes;
    EXPECT_EQ(accessor["count"].GetUint64(), points) << "a colour for each point";
    for (size_t point = 0; point < points; ++point)
      for (size_t c = 0; c < 3; ++c) {
        size_t from = at + point * stride + c * bytes;
        if (from + bytes > chunk.size()) {
          ADD_FAILURE() << "a point colour past the binary chunk's end";
          return colours;
        }
        double value = 0;
        if (kind == 5126) {
          float f;
          std::memcpy(&f, chunk.data() + from, 4);
          value = f;
        } else {
          uint32_t word = 0;
          std::memcpy(&word, chunk.data() + from, bytes);
          value = word / (kind == 5121 ? 255.0 : 65535.0);
        }
        colours[point][c] *= value;
      }
    return colours;
  }
  bool Unlit(const rapidjson::Value& node) const {
    const auto& material = Material(node);
    return material.HasMember("extensions") &&
           material["extensions"].HasMember("KHR_materials_unlit");
  }
  // The centre of the bounds of the node's positions, placed as the node places them.
  Vec3 Centre(const rapidjson::Value& node) const {
    const auto& bounds = json["accessors"][Primitive(node)["attributes"]["POSITION"].GetInt()];
    Vec3 centre;
    for (int axis = 0; axis < 3; ++axis)
      centre[axis] = (bounds["min"][axis].GetDouble() + bounds["max"][axis].GetDouble()) / 2;
    return Placing(node).Apply(centre);
  }
  // The floats of accessor `index`, from a .glb's binary chunk, tightly packed.
  std::vector<float> Floats(int index) const {
    const auto& accessor = json["accessors"][index];
    const auto& view = json["bufferViews"][accessor["bufferView"].GetInt()];
    size_t at = view.HasMember("byteOffset") ? view["byteOffset"].GetUint64() : 0;
    if (accessor.HasMember("byteOffset"))
      at += accessor["byteOffset"].GetUint64();
    size_t size = std::string(accessor["type"].GetString()) == "VEC3" ? 3 : 1;
    std::vector<float> values(accessor["count"].GetUint64() * size);
    EXPECT_EQ(accessor["componentType"].GetInt(), 5126) << "floats";
    EXPECT_LE(at + values.size() * sizeof(float), chunk.size()) << "the accessor's end";
    if (at + values.size() * sizeof(float) <= chunk.size())
      std::memcpy(values.data(), chunk.data() + at, values.size() * sizeof(float));
    return values;
  }
  // The two ends of a line of two points, placed.
  std::array<Vec3, 2> Ends(const rapidjson::Value& node) const {
    const auto& bounds = json["accessors"][Primitive(node)["attributes"]["POSITION"].GetInt()];
    Placing placing(node);
    return {placing.Apply(Array3(bounds["min"])), placing.Apply(Array3(bounds["max"]))};
  }
};

// Reads a .gltf text or a .glb: a 12-byte header, then the JSON chunk and the binary one.
GltfFile ReadGltf(const std::string& bytes) {
  GltfFile file;
  auto word = [&](size_t at) {
    uint32_t value = 0;
    for (int i = 3; i >= 0; --i)
      value = value << 8 | static_cast<uint8_t>(bytes[at + i]);
    return value;
  };
  if (bytes.size() >= 20 && bytes.compare(0, 4, "glTF") == 0) {
    file.binary = true;
    EXPECT_EQ(word(4), 2u) << "the binary form's version";
    EXPECT_EQ(word(8), bytes.size()) << "the binary form's length";
    size_t jsonLength = word(12);
    EXPECT_EQ(word(16), 0x4E4F534Au) << "the JSON chunk first";
    file.json.Parse(bytes.data() + 20, jsonLength);
    size_t next = 20 + jsonLength;
    if (next + 8 <= bytes.size()) {
      EXPECT_EQ(word(next + 4), 0x004E4942u) << "then the binary chunk";
      file.chunk = bytes.substr(next + 8, word(next));
    }
  } else {
    file.json.Parse(bytes.c_str(), bytes.size());
  }
  EXPECT_FALSE(file.json.HasParseError()) << "offset " << file.json.GetErrorOffset();
  return file;
}

// The viewer's camera after its fit of the scene of `graph` at `second`.
struct FittedCamera {
  Vec3 position, focal, up;
  double bounds[6];
};

FittedCamera FitCamera(const std::string& graph, uint32_t second) {
  vtkNew<vtkRenderer> renderer;
  LoadGraph(graph, renderer, second);
  vtkCamera* camera = renderer->GetActiveCamera();
  renderer->ResetCamera();
  FittedCamera fitted;
  camera->GetPosition(fitted.position.data());
  camera->GetFocalPoint(fitted.focal.data());
  camera->GetViewUp(fitted.up.data());
  renderer->ComputeVisiblePropBounds(fitted.bounds);
  return fitted;
}

class SnapshotGltf : public Snapshot {
protected:
  // Writes the glTF file `name` of `graph` at second 1, with a stand-in viewer and a display
  // that is not there: the file needs neither.
  GltfFile Export(const std::string& graph, const std::string& name, const char* second = "1") {
    folder.Write("referer_final_b.txt", graph);
    StandInViewer viewer("touch started");
    RunOptions options;
    options.program = viewer.Program();
    options.setDisplay = true;
    options.display = ":987";
    RunResult run = Run({"-s", second, "--gltf", name}, options);
    EXPECT_EQ(run.status, 0) << run.error;
    output = run.output;
    last = run;
    return ReadGltf(ReadFile(folder.Path(name)));
  }
  std::string output;
  RunResult last;
};

TEST_F(SnapshotGltf, EverySphereLabelAndLineAtItsPlaceInItsColourByName) {
  GltfFile file = Export(ThreeNodeGraph, "graph.glb");
  EXPECT_EQ(output, ThreeNodeReport) << "the report of the same load";
  const rapidjson::Document& gltf = file.json;
  ASSERT_TRUE(gltf.IsObject());

  // The nodes as the viewer places them at second 1.
  SeedRandom(1);
  NodeRecord nodes[3] = {};
  for (NodeRecord& node : nodes)
    PlaceNode(node);
  auto place = [](const NodeRecord& n) { return Vec3{n.x, n.y, n.z}; };
  // glTF's colours are linear light; the viewer's are sRGB, as the screen shows them.
  auto colour = [](const NodeRecord& n) {
    return Vec3{Linear(n.red), Linear(n.green), Linear(n.blue)};
  };
  for (int i = 0; i < 3; ++i) {
    std::string name(1, char('a' + i));
    const rapidjson::Value* sphere = file.Named(name, true);
    ASSERT_NE(sphere, nullptr) << "no sphere named " << name;
    ExpectNear(file.Centre(*sphere), place(nodes[i]), name + "'s sphere", 1e-4);
    // Each point in the node's colour, to a 16-bit fraction's half step.
    std::vector<Vec3> shown = file.PointColours(*sphere);
    ASSERT_FALSE(shown.empty()) << name << "'s sphere's points";
    for (size_t point = 0; point < shown.size(); ++point)
      ExpectNear(shown[point], colour(nodes[i]),
                 name + "'s colour at point " + std::to_string(point), 8e-6);
    EXPECT_FALSE(file.Unlit(*sphere)) << name << ": the spheres are lit, as in the viewer";
    // The label: scaled by 0.05 and moved to half a unit beside the node, its letters unlit.
    const rapidjson::Value* label = file.NamedLabel(name);
    ASSERT_NE(label, nullptr) << "no label named " << name;
    Placing placing(*label);
    ExpectNear(placing.Apply({0, 0, 0}), {nodes[i].x + 0.5, nodes[i].y, nodes[i].z},
               name + "'s label place");
    ExpectNear(placing.Apply({1, 1, 1}), {nodes[i].x + 0.55, nodes[i].y + 0.05, nodes[i].z + 0.05},
               name + "'s label scale");
    EXPECT_TRUE(file.Unlit(file.LabelLetters(*label)))
        << name << "'s label: lit by a viewer's lights";
  }
  // a -> b and b -> c, each from its source's centre to its destination's, in the source's
  // colour, unlit: lines of one node, one primitive, coloured by their points.
  const rapidjson::Value* lines = nullptr;
  for (const auto& node : gltf["nodes"].GetArray())
    if (node.HasMember("name") && std::string("graphview edges") == node["name"].GetString())
      lines = &node;
  ASSERT_NE(lines, nullptr) << "no node of the edges";
  EXPECT_EQ(file.Primitive(*lines)["mode"].GetInt(), 1) << "lines";
  EXPECT_TRUE(file.Unlit(*lines)) << "the lines: lit by a viewer's lights";
  ExpectNear(file.Colour(*lines), {1, 1, 1}, "the lines' material, under their points' colours");
  const auto& attributes = file.Primitive(*lines)["attributes"];
  ASSERT_TRUE(attributes.HasMember("COLOR_0")) << "the lines' colours";
  std::vector<float> ends = file.Floats(attributes["POSITION"].GetInt());
  std::vector<float> tints = file.Floats(attributes["COLOR_0"].GetInt());
  ASSERT_EQ(ends.size(), 2u * 2 * 3) << "two lines' ends";
  ASSERT_EQ(tints.size(), ends.size()) << "a colour for each end";
  Placing placing(*lines);
  for (int edge = 0; edge < 2; ++edge) {
    std::string name = std::string(1, char('a' + edge)) + " -> " + char('b' + edge);
    for (int end = 0; end < 2; ++end) {
      size_t at = 6 * static_cast<size_t>(edge) + 3 * static_cast<size_t>(end);
      ExpectNear(placing.Apply({ends[at], ends[at + 1], ends[at + 2]}), place(nodes[edge + end]),
                 name + "'s end " + std::to_string(end), 1e-4);
      ExpectNear({tints[at], tints[at + 1], tints[at + 2]}, colour(nodes[edge]),
                 name + "'s colour at end " + std::to_string(end), 1e-6);
    }
  }
  for (const auto& material : gltf["materials"].GetArray())
    EXPECT_TRUE(material.HasMember("doubleSided") && material["doubleSided"].GetBool())
        << "a material drawn from the front alone: the labels face away from the camera";
}

TEST_F(SnapshotGltf, TheViewersCameraCameraToWorldWithPlanesThatHoldTheScene) {
  GltfFile file = Export(ThreeNodeGraph, "graph.gltf");
  const rapidjson::Document& gltf = file.json;
  ASSERT_TRUE(gltf.IsObject());
  FittedCamera viewer = FitCamera(ThreeNodeGraph, 1);
  const rapidjson::Value* node = nullptr;
  for (const auto& candidate : gltf["nodes"].GetArray())
    if (candidate.HasMember("camera"))
      node = &candidate;
  ASSERT_NE(node, nullptr) << "no camera node";
  Placing placing(*node);
  ExpectNear(placing.Apply({0, 0, 0}), viewer.position, "the camera's place", 1e-4);
  // glTF's camera looks down its -z, with +y up.
  Vec3 direction;
  double distance = 0;
  for (int axis = 0; axis < 3; ++axis) {
    direction[axis] = viewer.focal[axis] - viewer.position[axis];
    distance += direction[axis] * direction[axis];
  }
  distance = std::sqrt(distance);
  for (double& c : direction)
    c /= distance;
  Vec3 ahead = placing.Apply({0, 0, -1}), above = placing.Apply({0, 1, 0});
  for (int axis = 0; axis < 3; ++axis) {
    ahead[axis] -= viewer.position[axis];
    above[axis] -= viewer.position[axis];
  }
  ExpectNear(ahead, direction, "where the camera looks", 1e-4);
  ExpectNear(above, viewer.up, "the camera's up", 1e-4);

  const auto& lens = gltf["cameras"][(*node)["camera"].GetInt()];
  EXPECT_STREQ(lens["type"].GetString(), "perspective");
  const auto& perspective = lens["perspective"];
  EXPECT_NEAR(perspective["yfov"].GetDouble(), 30 * M_PI / 180, 1e-6) << "the viewer's view angle";
  EXPECT_EQ(perspective["aspectRatio"].GetDouble(), 1.0) << "the viewer's square window";
  // Turned about the focal point, the scene's farthest and nearest points are the bounds'
  // radius from it.
  double radius = 0;
  for (int axis = 0; axis < 3; ++axis)
    radius += std::pow((viewer.bounds[2 * axis + 1] - viewer.bounds[2 * axis]) / 2, 2);
  radius = std::sqrt(radius);
  EXPECT_GT(perspective["znear"].GetDouble(), 0);
  EXPECT_LE(perspective["znear"].GetDouble(), distance - radius) << "turned, the scene is clipped";
  EXPECT_GE(perspective["zfar"].GetDouble(), distance + radius) << "turned, the scene is clipped";
}

TEST_F(SnapshotGltf, SaysWhatMadeItAndAtWhichSecond) {
  GltfFile file = Export(ThreeNodeGraph, "graph.gltf");
  const rapidjson::Value& asset = file.json["asset"];
  EXPECT_STREQ(asset["version"].GetString(), "2.0");
  EXPECT_STREQ(asset["generator"].GetString(), "graphview-snapshot 1.0.0");
  ASSERT_TRUE(asset.HasMember("extras") && asset["extras"].HasMember("second"));
  EXPECT_EQ(asset["extras"]["second"].GetInt64(), 1);
}

// The same graph at the same second gives the same bytes, another second others; nothing
// else is made, and no viewer started.
TEST_F(SnapshotGltf, TheSameSecondGivesTheSameBytes) {
  for (const char* name : {"graph.gltf", "graph.glb"}) {
    std::string form = std::string(name).substr(5);
    Export(ThreeNodeGraph, "one" + form);
    Export(ThreeNodeGraph, "again" + form);
    Export(ThreeNodeGraph, "other" + form, "2");
    std::string text = ReadFile(folder.Path("one" + form));
    EXPECT_FALSE(text.empty()) << name;
    EXPECT_TRUE(text == ReadFile(folder.Path("again" + form))) << name << ": other bytes";
    EXPECT_FALSE(text == ReadFile(folder.Path("other" + form))) << name << ": the same bytes";
  }
  ExpectNothingLeft(last,
                    {"again.glb", "again.gltf", "one.glb", "one.gltf", "other.glb", "other.gltf"});
}

// Names are the graph file's bytes; JSON text is UTF-8, so a byte that is not part of valid
// UTF-8 is written as \xHH.
TEST_F(SnapshotGltf, NamesInUtf8WithOtherBytesAsHex) {
  GltfFile file =
      Export("3\ncaf\xC3\xA9\nbad\xFF\xC3(\n\xE2\x82\xAC \xF0\x9F\x98\x80\n1\ncaf\xC3\xA9\n"
             "bad\xFF\xC3(\n",
             "names.gltf");
  ASSERT_TRUE(file.json.IsObject());
  for (const char* name : {"caf\xC3\xA9", "bad\\xFF\\xC3(", "\xE2\x82\xAC \xF0\x9F\x98\x80"}) {
    EXPECT_NE(file.Named(name, true), nullptr) << "no sphere named " << name;
    EXPECT_NE(file.NamedLabel(name), nullptr) << "no label named " << name;
  }
}

// One buffer, in the file: inline in the text form, the binary chunk of a .glb; and what is
// the same shared: the spheres one mesh's data, the labels one set of points, labels of one
// text one mesh, the lines one primitive, so that the data does not grow with the graph nor the
// nodes with the letters and the edges.
TEST_F(SnapshotGltf, OneBufferAndSharedData) {
  std::string graph = "40\n";
  for (int i = 0; i < 40; ++i)
    graph += "/page-" + std::to_string(i % 10) + "\n";
  graph += "39\n";
  for (int i = 0; i < 39; ++i)
    graph += "/page-" + std::to_string(i % 10) + "\n/page-" + std::to_string((i + 1) % 10) + "\n";
  for (const char* name : {"graph.gltf", "graph.glb", "GRAPH.GLB"}) {
    GltfFile file = Export(graph, name);
    ASSERT_TRUE(file.json.IsObject()) << name;
    const rapidjson::Document& gltf = file.json;
    ASSERT_EQ(gltf["buffers"].Size(), 1u) << name;
    const auto& buffer = gltf["buffers"][0];
    bool wantBinary = std::string(name) != "graph.gltf";
    EXPECT_EQ(file.binary, wantBinary) << name;
    if (wantBinary) {
      EXPECT_FALSE(buffer.HasMember("uri")) << name << ": the buffer is the binary chunk";
      EXPECT_GE(file.chunk.size(), buffer["byteLength"].GetUint64()) << name;
    } else {
      EXPECT_EQ(std::string(buffer["uri"].GetString()).rfind("data:", 0), 0u) << name;
    }
    // The sphere's three and each sphere's colours; the labels' points and their colours, and
    // the triangles of each of the ten texts "/page-N"; the lines' two. The spheres' colours are
    // one view.
    EXPECT_LE(gltf["accessors"].Size(), 3u + 40 + 2 + 10 + 2) << name;
    EXPECT_LE(gltf["bufferViews"].Size(), 3u + 1 + 2 + 10 + 2) << name;
    // The camera, each graph node's parent, sphere and label, and the edges' one node.
    EXPECT_EQ(gltf["nodes"].Size(), 1u + 3 * 40 + 1) << name;
  }
}

// With a picture too, the report is the viewer's alone, once, and the glTF file the same as
// without one.
TEST_F(Snapshot, GltfBesideAPictureGivesTheReportOnce) {
  folder.Write("referer_final_b.txt", ThreeNodeGraph);
  RunResult both = Run({"-s", "1", "-o", "graph.png", "-g", "both.gltf"});
  RunResult alone = Run({"-s", "1", "-g", "alone.gltf"});
  ASSERT_EQ(both.status, 0) << both.error;
  ASSERT_EQ(alone.status, 0) << alone.error;
  EXPECT_EQ(both.output, ThreeNodeReport);
  EXPECT_TRUE(ReadFile(folder.Path("both.gltf")) == ReadFile(folder.Path("alone.gltf")));
  ExpectNothingLeft(both, {"alone.gltf", "both.gltf", "graph.png"});
}

// The page beside each other output: the report written once, the viewer's when it runs, and
// the same page whatever else is asked for.
TEST_F(Snapshot, PageGivesTheReportOnceBesideAnyOtherOutput) {
  folder.Write("referer_final_b.txt", ThreeNodeGraph);
  const std::vector<std::vector<std::string>> rows = {
      {"--html", "alone.html"},
      {"--html", "text.html", "-g", "graph.gltf"},
      {"--html", "binary.html", "-g", "graph.glb"},
      {"--html", "picture.html", "-o", "graph.png"},
  };
  std::vector<std::string> made;
  for (const std::vector<std::string>& row : rows) {
    std::vector<std::string> arguments = {"-s", "1"};
    arguments.insert(arguments.end(), row.begin(), row.end());
    RunResult run = Run(arguments);
    ASSERT_EQ(run.status, 0) << row[1] << ": " << run.error;
    EXPECT_EQ(run.output, ThreeNodeReport) << row[1];
    for (size_t i = 1; i < row.size(); i += 2)
      made.push_back(row[i]);
    EXPECT_TRUE(ReadFile(folder.Path(row[1])) == ReadFile(folder.Path("alone.html"))) << row[1];
    ExpectNothingLeft(run, made, row[1]);
  }
}

// Writes `text` once into the pipe at `path` for the first reader that opens it, or gives up
// after `seconds`; a second reader then waits for a writer that never comes.
void FeedPipeOnce(const std::string& path, const std::string& text, double seconds) {
  auto start = std::chrono::steady_clock::now();
  int pipe = -1;
  // Opened without waiting: until a reader has it open, the open fails with ENXIO.
  while ((pipe = open(path.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC)) < 0 && errno == ENXIO &&
         SecondsSince(start) < seconds)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  if (pipe < 0)
    return;
  EXPECT_EQ(write(pipe, text.data(), text.size()), static_cast<ssize_t>(text.size()));
  close(pipe);
}

// Every file of one run is made from one reading of the graph: a graph that can be read only
// once, a pipe, gives the glTF file, the page and the report exactly as a plain file does.
TEST_F(Snapshot, EveryOutputOfARunComesFromOneReadingOfTheGraph) {
  ASSERT_EQ(mkfifo(folder.Path("referer_final_b.txt").c_str(), 0600), 0) << std::strerror(errno);
  RunOptions options;
  options.timeoutSeconds = 30;
  options.whileRunning = [&](pid_t, const std::string&) {
    FeedPipeOnce(folder.Path("referer_final_b.txt"), ThreeNodeGraph, 20);
  };
  RunResult piped = Run({"-s", "1", "-g", "piped.gltf", "--html", "piped.html"}, options);
  ASSERT_EQ(piped.status, 0) << "the graph was read more than once? " << piped.error;
  EXPECT_EQ(piped.output, ThreeNodeReport);

  std::filesystem::remove(folder.Path("referer_final_b.txt"));
  folder.Write("referer_final_b.txt", ThreeNodeGraph);
  RunResult plain = Run({"-s", "1", "-g", "plain.gltf", "--html", "plain.html"});
  ASSERT_EQ(plain.status, 0) << plain.error;
  EXPECT_TRUE(ReadFile(folder.Path("piped.gltf")) == ReadFile(folder.Path("plain.gltf")));
  EXPECT_TRUE(ReadFile(folder.Path("piped.html")) == ReadFile(folder.Path("plain.html")));
  ExpectNothingLeft(plain, {"piped.gltf", "piped.html", "plain.gltf", "plain.html"});
}

// What the run says of the file's shape comes from that one reading too: a page given through
// a pipe, which a second look could not read, is still said not to be a graph.
TEST_F(Snapshot, AFileThatIsNotAGraphIsSaidFromTheOneReading) {
  ASSERT_EQ(mkfifo(folder.Path("referer_final_b.txt").c_str(), 0600), 0) << std::strerror(errno);
  RunOptions options;
  options.timeoutSeconds = 30;
  options.whileRunning = [&](pid_t, const std::string&) {
    FeedPipeOnce(folder.Path("referer_final_b.txt"), "<!DOCTYPE html>\n<p>a page</p>\n", 20);
  };
  RunResult run = Run({"-s", "1", "-g", "page.glb"}, options);
  ASSERT_EQ(run.status, 0) << run.error;
  EXPECT_NE(run.error.find("warning: referer_final_b.txt does not look like a graph: its first "
                           "line, \"<!DOCTYPE html>\", is not a number of nodes"),
            std::string::npos)
      << run.error;
  ExpectNothingLeft(run, {"page.glb"});
}

} // namespace
