// graphview-snapshot as a user runs it: on a virtual X server of its own or on the suite's
// display, at a fixed second, and interrupted or given a viewer that fails. After every run,
// nothing it started may still be running and nothing it wrote on the way may be left.
#include <gtest/gtest.h>

#include "child_process.h"
#include "graph_load.h"
#include "layout/placement.h"
#include "layout/random.h"
#include "scratch_folder.h"
#include "three_node_graph.h"
#include "viewer_process.h"
#include "xsession/seconds_since.h"

#include <rapidjson/document.h>
#include <vtkNew.h>
#include <vtkRenderer.h>
#include <vtkTesting.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <map>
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

// Runs graphview-snapshot with `options` and collects what it wrote.
RunResult RunSnapshot(const RunOptions& options) {
  RunResult result;
  result.mark = NewMark();
  ChildSetup setup;
  setup.command = {options.program};
  setup.command.insert(setup.command.end(), options.arguments.begin(), options.arguments.end());
  setup.folder = options.folder;
  // Its processes marked with the run's mark.
  setup.inChild = [&options, &result] {
    if (options.setDisplay)
      setenv("DISPLAY", options.display.c_str(), 1);
    else
      unsetenv("DISPLAY");
    if (!options.temporary.empty())
      setenv("TMPDIR", options.temporary.c_str(), 1);
    setenv(MarkName, result.mark.c_str(), 1);
  };
  ChildProcess child;
  if (!StartChild(setup, &child))
    return result;
  if (options.whileRunning)
    options.whileRunning(child.pid, result.mark);
  ChildEnd end = WaitForChild(&child, options.timeoutSeconds);
  result.status = end.status;
  result.signal = end.signal;
  result.output = child.output;
  result.error = child.error;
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
  EXPECT_EQ(run.error, "graphview-snapshot: second 1766361600 (2025-12-22 00:00:00 UTC)\n");
  ExpectNothingLeft(run, {"site.png"});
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
    std::string program = std::string(GRAPHVIEW_SNAPSHOT_PROGRAM);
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

struct SecondForm {
  const char* name;
  const char* when;
  long long second;
};

class SnapshotSecondForms : public Snapshot, public testing::WithParamInterface<SecondForm> {};

// Each form of --second gives its second, said on standard error. The glTF file alone is
// written, which needs neither display nor viewer.
TEST_P(SnapshotSecondForms, GiveTheirSecond) {
  const SecondForm& c = GetParam();
  folder.Write("referer_final_b.txt", ThreeNodeGraph);
  RunResult run = Run({"--second", c.when, "--gltf", "graph.gltf"});
  EXPECT_EQ(run.status, 0) << c.name << ": " << run.error;
  std::string said = "graphview-snapshot: second " + std::to_string(c.second) + " (";
  EXPECT_EQ(run.error.rfind(said, 0), 0u) << c.name << ": " << run.error;
}

INSTANTIATE_TEST_SUITE_P(Forms, SnapshotSecondForms,
                         testing::Values(SecondForm{"Seconds", "1766361600", 1766361600},
                                         SecondForm{"Zero", "0", 0},
                                         SecondForm{"Day", "2025-12-22", 1766361600},
                                         SecondForm{"Minute", "2025-12-22T06:30", 1766385000},
                                         SecondForm{"SecondZ", "2025-12-22T06:30:15Z", 1766385015},
                                         SecondForm{"Blank", "2025-12-22 06:30:15", 1766385015},
                                         SecondForm{"LeapDay", "2024-02-29", 1709164800},
                                         SecondForm{"Epoch", "1970-01-01T00:00:00Z", 0}),
                         [](const auto& info) { return std::string(info.param.name); });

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

INSTANTIATE_TEST_SUITE_P(
    Options, SnapshotBadOptions,
    testing::Values(
        BadOptions{"UnknownOption", {"--colour", "red"}, "unknown option --colour"},
        BadOptions{"NoValue", {"--second"}, "option --second needs a value"},
        BadOptions{"MissingFolder", {"no-such-folder"}, "no folder no-such-folder"},
        BadOptions{"FolderIsAFile", {"a-file"}, "a-file is not a folder"},
        BadOptions{"TwoFolders", {".", "."}, "one folder at most"},
        BadOptions{"SecondNotANumber", {"-s", "yesterday"}, "not a second or a date: 'yesterday'"},
        BadOptions{"SecondNegative", {"-s", "-5"}, "not a second or a date: '-5'"},
        BadOptions{"DateNotInTheMonth", {"-s", "2025-02-30"}, "not a second or a date"},
        BadOptions{"DateBadTime", {"-s", "2025-12-22T24:00"}, "not a second or a date"},
        BadOptions{"TimeoutZero", {"--timeout", "0"}, "not a time limit in seconds: '0'"},
        BadOptions{"TimeoutWord", {"-t", "soon"}, "not a time limit in seconds"},
        BadOptions{"OutputInNoFolder", {"-o", "no-such-folder/x.png"}, "no folder for"},
        BadOptions{"EmptyOutput", {"-o", ""}, "an empty file name"},
        BadOptions{"OutputIsAFolder", {"-g", "."}, ". is a folder"},
        BadOptions{"SameFileTwice", {"-o", "x", "-g", "x"}, "two outputs into one file"}),
    [](const auto& info) { return std::string(info.param.name); });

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

// ---- The glTF file -------------------------------------------------------------------------

rapidjson::Document ParseJson(const std::string& text) {
  rapidjson::Document document;
  document.Parse(text.c_str(), text.size());
  return document;
}

// The centre of an accessor's bounds, and the colour of a material.
std::array<double, 3> Centre(const rapidjson::Document& gltf, int accessor) {
  const auto& bounds = gltf["accessors"][accessor];
  std::array<double, 3> centre;
  for (int axis = 0; axis < 3; ++axis)
    centre[axis] = (bounds["min"][axis].GetDouble() + bounds["max"][axis].GetDouble()) / 2;
  return centre;
}

std::array<double, 3> Colour(const rapidjson::Document& gltf, int material) {
  const auto& factor = gltf["materials"][material]["pbrMetallicRoughness"]["baseColorFactor"];
  return {factor[0].GetDouble(), factor[1].GetDouble(), factor[2].GetDouble()};
}

std::string Text(const std::array<double, 3>& v) {
  std::ostringstream text;
  text << "(" << v[0] << ", " << v[1] << ", " << v[2] << ")";
  return text.str();
}

void ExpectNear(const std::array<double, 3>& got, const std::array<double, 3>& wanted,
                const std::string& what) {
  for (int i = 0; i < 3; ++i)
    EXPECT_NEAR(got[i], wanted[i], 1e-5) << what << ": " << Text(got) << ", not " << Text(wanted);
}

TEST_F(Snapshot, GltfHoldsEveryPropWithItsColourAndPlace) {
  folder.Write("referer_final_b.txt", ThreeNodeGraph);
  // The viewer is a stand-in that says when it is started: the glTF file alone needs none,
  // and no display either.
  StandInViewer viewer("touch started");
  RunOptions options;
  options.program = viewer.Program();
  options.setDisplay = true;
  options.display = ":987";
  RunResult run = Run({"-s", "1", "--gltf", "graph.gltf"}, options);
  RunResult again = Run({"-s", "1", "--gltf", "again.gltf"}, options);
  RunResult other = Run({"-s", "2", "--gltf", "other.gltf"}, options);
  ASSERT_EQ(run.status, 0) << run.error;
  ASSERT_EQ(again.status, 0) << again.error;
  ASSERT_EQ(other.status, 0) << other.error;
  EXPECT_EQ(run.output, ThreeNodeReport) << "the report of the same load";
  std::string text = ReadFile(folder.Path("graph.gltf"));
  EXPECT_TRUE(text == ReadFile(folder.Path("again.gltf"))) << "the same second, other bytes";
  EXPECT_FALSE(text == ReadFile(folder.Path("other.gltf"))) << "another second, same bytes";
  ExpectNothingLeft(other, {"again.gltf", "graph.gltf", "other.gltf"});

  rapidjson::Document gltf = ParseJson(text);
  ASSERT_FALSE(gltf.HasParseError()) << "offset " << gltf.GetErrorOffset();
  EXPECT_STREQ(gltf["asset"]["version"].GetString(), "2.0");
  for (const auto& material : gltf["materials"].GetArray())
    EXPECT_TRUE(material.HasMember("doubleSided") && material["doubleSided"].GetBool())
        << "a material drawn from the front alone: the labels face away from the camera";
  for (const auto& buffer : gltf["buffers"].GetArray())
    EXPECT_EQ(std::string(buffer["uri"].GetString()).rfind("data:", 0), 0u) << "not inline";

  // The nodes as the viewer places them at second 1.
  SeedRandom(1);
  NodeRecord nodes[3] = {};
  for (NodeRecord& node : nodes)
    PlaceNode(node);
  auto place = [](const NodeRecord& n) { return std::array<double, 3>{n.x, n.y, n.z}; };
  auto colour = [](const NodeRecord& n) { return std::array<double, 3>{n.red, n.green, n.blue}; };

  // One mesh per prop, in the order they were added: sphere and label of each node, then
  // each edge's line.
  const auto& meshes = gltf["meshes"];
  ASSERT_EQ(meshes.Size(), 3u * 2 + 2);
  std::map<int, const rapidjson::Value*> nodeOfMesh;
  for (const auto& node : gltf["nodes"].GetArray())
    if (node.HasMember("mesh"))
      nodeOfMesh[node["mesh"].GetInt()] = &node;
  ASSERT_EQ(nodeOfMesh.size(), meshes.Size()) << "each mesh is placed once";
  auto primitive = [&](int mesh) -> const rapidjson::Value& {
    EXPECT_EQ(meshes[mesh]["primitives"].Size(), 1u) << "mesh " << mesh;
    return meshes[mesh]["primitives"][0];
  };
  for (int i = 0; i < 3; ++i) {
    std::string name = std::string("node ") + char('a' + i);
    const auto& sphere = primitive(2 * i);
    ExpectNear(Centre(gltf, sphere["attributes"]["POSITION"].GetInt()), place(nodes[i]),
               name + "'s sphere");
    ExpectNear(Colour(gltf, sphere["material"].GetInt()), colour(nodes[i]), name + "'s colour");
    EXPECT_TRUE(sphere["attributes"].HasMember("NORMAL")) << name << ": shaded smooth";
    // The label: scaled by 0.05 and moved to half a unit beside the node, in the default
    // colour.
    const auto& matrix = (*nodeOfMesh[2 * i + 1])["matrix"];
    ExpectNear({matrix[0].GetDouble(), matrix[5].GetDouble(), matrix[10].GetDouble()},
               {0.05, 0.05, 0.05}, name + "'s label scale");
    ExpectNear({matrix[12].GetDouble(), matrix[13].GetDouble(), matrix[14].GetDouble()},
               {nodes[i].x + 0.5, nodes[i].y, nodes[i].z}, name + "'s label place");
    EXPECT_FALSE(nodeOfMesh[2 * i]->HasMember("matrix")) << name << ": the sphere stays put";
  }
  // a -> b and b -> c, each from its source's centre to its destination's, in the source's
  // colour.
  for (int edge = 0; edge < 2; ++edge) {
    std::string name = "edge " + std::to_string(edge);
    const auto& line = primitive(6 + edge);
    EXPECT_EQ(line["mode"].GetInt(), 1) << name << ": lines";
    const auto& bounds = gltf["accessors"][line["attributes"]["POSITION"].GetInt()];
    EXPECT_EQ(bounds["count"].GetInt(), 2) << name;
    std::array<double, 3> low, high;
    for (int axis = 0; axis < 3; ++axis) {
      low[axis] = std::min(place(nodes[edge])[axis], place(nodes[edge + 1])[axis]);
      high[axis] = std::max(place(nodes[edge])[axis], place(nodes[edge + 1])[axis]);
    }
    ExpectNear(
        {bounds["min"][0].GetDouble(), bounds["min"][1].GetDouble(), bounds["min"][2].GetDouble()},
        low, name + "'s low end");
    ExpectNear(
        {bounds["max"][0].GetDouble(), bounds["max"][1].GetDouble(), bounds["max"][2].GetDouble()},
        high, name + "'s high end");
    ExpectNear(Colour(gltf, line["material"].GetInt()), colour(nodes[edge]), name + "'s colour");
  }
}

// An output that exists keeps its mode, a link to one stays a link, and a device is written
// as it is rather than replaced by a file.
TEST_F(Snapshot, AnOutputIsReplacedAsTheConverterReplacesItsGraph) {
  folder.Write("referer_final_b.txt", ThreeNodeGraph);
  folder.Write("kept.gltf", "old");
  ASSERT_EQ(chmod(folder.Path("kept.gltf").c_str(), 0640), 0);
  folder.Write("target.gltf", "old");
  ASSERT_EQ(symlink("target.gltf", folder.Path("linked.gltf").c_str()), 0);
  ASSERT_EQ(mknod(folder.Path("null").c_str(), S_IFCHR | 0666, makedev(1, 3)), 0);
  RunResult kept = Run({"-s", "1", "-g", "kept.gltf"});
  RunResult linked = Run({"-s", "1", "-g", "linked.gltf", "-r", "null"});
  ASSERT_EQ(kept.status, 0) << kept.error;
  ASSERT_EQ(linked.status, 0) << linked.error;
  struct stat status;
  ASSERT_EQ(lstat(folder.Path("kept.gltf").c_str(), &status), 0);
  EXPECT_EQ(status.st_mode & 07777, 0640u) << "the mode of the file replaced";
  ASSERT_EQ(lstat(folder.Path("linked.gltf").c_str(), &status), 0);
  EXPECT_TRUE(S_ISLNK(status.st_mode)) << "the link replaced by a file";
  EXPECT_TRUE(ReadFile(folder.Path("target.gltf")) == ReadFile(folder.Path("kept.gltf")))
      << "the file the link names is the one written";
  ASSERT_EQ(lstat(folder.Path("null").c_str(), &status), 0);
  EXPECT_TRUE(S_ISCHR(status.st_mode)) << "the device replaced by a file";
  ExpectNothingLeft(linked, {"kept.gltf", "linked.gltf", "null", "target.gltf"});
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

} // namespace
