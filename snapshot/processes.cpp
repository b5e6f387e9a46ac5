#include "snapshot/processes.h"

#include "clock/clock_library.h"
#include "clock/seconds_since.h"
#include "output/output_file.h"
#include "xsession/x_session.h"

#include <cerrno>
#include <chrono>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <initializer_list>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace snapshot {

namespace {

// Everything here is read by the signal handler, so it is plain memory, written before the
// resource exists (a path) or right after it does (a process id, with the signals held).
char runFolder[PATH_MAX];
volatile pid_t viewerProcess = -1;
volatile pid_t serverProcess = -1;
volatile int serverDisplay = -1;
volatile sig_atomic_t interrupted = 0;

// The paths below are made with only the calls that a signal handler may make (strlen,
// memcpy), which snprintf is not among.

// The decimal digits of `number`, which is not negative, ended by a NUL.
void WriteDigits(int number, char (&digits)[16]) {
  char reversed[16];
  size_t count = 0;
  do {
    reversed[count++] = static_cast<char>('0' + number % 10);
    number /= 10;
  } while (number > 0);
  for (size_t i = 0; i < count; ++i)
    digits[i] = reversed[count - 1 - i];
  digits[count] = '\0';
}

// Writes `parts` one after another into `path` of `size` bytes, cut to fit, ended by a NUL.
void JoinPath(char* path, size_t size, std::initializer_list<const char*> parts) {
  size_t used = 0;
  for (const char* part : parts) {
    size_t length = std::strlen(part);
    if (used + length >= size)
      length = size - 1 - used;
    std::memcpy(path + used, part, length);
    used += length;
  }
  path[used] = '\0';
}

void Pause(long milliseconds) {
  timespec pause = {milliseconds / 1000, (milliseconds % 1000) * 1000000};
  nanosleep(&pause, nullptr);
}

// Ends a child that has to go at once and collects it.
void EndAtOnce(volatile pid_t* process) {
  pid_t pid = *process;
  if (pid <= 0)
    return;
  kill(pid, SIGKILL);
  while (waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
  }
  *process = -1;
}

// Asks the X server to end, which removes its lock file and socket, and waits for it. One
// that does not end within five seconds is killed, and what it left is removed.
void EndServer() {
  pid_t pid = serverProcess;
  if (pid <= 0)
    return;
  kill(pid, SIGTERM);
  bool ended = false;
  for (int i = 0; i < 250 && !ended; ++i) {
    pid_t done = waitpid(pid, nullptr, WNOHANG);
    ended = done == pid || (done < 0 && errno == ECHILD);
    if (!ended)
      Pause(20);
  }
  if (!ended) {
    kill(pid, SIGKILL);
    while (waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
    }
    int display = serverDisplay;
    if (display >= 0) {
      char number[16];
      WriteDigits(display, number);
      char path[64];
      JoinPath(path, sizeof path, {"/tmp/.X", number, "-lock"});
      unlink(path);
      JoinPath(path, sizeof path, {"/tmp/.X11-unix/X", number});
      unlink(path);
    }
  }
  serverProcess = -1;
  serverDisplay = -1;
}

void OnSignal(int signal) {
  interrupted = 1;
  ReleaseEverything();
  std::signal(signal, SIG_DFL);
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, signal);
  sigprocmask(SIG_UNBLOCK, &set, nullptr);
  raise(signal);
  _exit(128 + signal);
}

constexpr int HandledSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};

// Holds the handled signals while a child is started and recorded, so that an interruption
// never misses a child that exists.
struct HeldSignals {
  HeldSignals() {
    sigset_t set;
    sigemptyset(&set);
    for (int signal : HandledSignals)
      sigaddset(&set, signal);
    sigprocmask(SIG_BLOCK, &set, &saved);
  }
  ~HeldSignals() { sigprocmask(SIG_SETMASK, &saved, nullptr); }
  sigset_t saved;
};

// In a fresh child: the signal state a shell gives a program, and an end of its own when
// this program dies without having ended it (killed with SIGKILL, say).
void PrepareChild(const sigset_t& mask, int parentDeathSignal, pid_t parent) {
  for (int signal : HandledSignals)
    std::signal(signal, SIG_DFL);
  std::signal(SIGPIPE, SIG_DFL);
  std::signal(SIGXFSZ, SIG_DFL);
  sigprocmask(SIG_SETMASK, &mask, nullptr);
  // Its own process group: a terminal's Ctrl-C reaches this program alone, which then ends
  // the children in order.
  setpgid(0, 0);
  prctl(PR_SET_PDEATHSIG, parentDeathSignal);
  if (getppid() != parent)
    _exit(127);
}

} // namespace

void ReleaseEverything() {
  HeldSignals held;
  EndAtOnce(&viewerProcess);
  EndServer();
  RemovePendingTemporaries();
  if (runFolder[0] != '\0') {
    char path[PATH_MAX + 16];
    JoinPath(path, sizeof path, {runFolder, "/xvfb.log"});
    unlink(path);
    rmdir(runFolder);
    runFolder[0] = '\0';
  }
}

void ReleaseOnSignals() {
  struct sigaction action = {};
  action.sa_handler = OnSignal;
  sigfillset(&action.sa_mask);
  for (int signal : HandledSignals)
    sigaction(signal, &action, nullptr);
}

bool Interrupted() {
  return interrupted != 0;
}

std::string MakeRunFolder(std::string* error) {
  const char* base = std::getenv("TMPDIR");
  std::string pattern = std::string(base && *base ? base : "/tmp") + "/graphview-snapshot.XXXXXX";
  if (pattern.size() >= PATH_MAX) {
    *error = "the temporary folder's name is too long";
    return {};
  }
  HeldSignals held;
  std::memcpy(runFolder, pattern.c_str(), pattern.size() + 1);
  if (mkdtemp(runFolder) == nullptr) {
    *error = "cannot make a temporary folder in " + pattern.substr(0, pattern.rfind('/')) + ": " +
             std::strerror(errno);
    runFolder[0] = '\0';
    return {};
  }
  return runFolder;
}

namespace {

// Starts Xvfb with its output in `log`; it writes its display number to `readyFd` once it
// accepts connections, after choosing a free one. Returns its id, or -1.
pid_t SpawnServer(const std::string& log, int readyFd) {
  pid_t parent = getpid();
  HeldSignals held;
  pid_t pid = fork();
  if (pid == 0) {
    PrepareChild(held.saved, SIGTERM, parent);
    int output = open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    int input = open("/dev/null", O_RDONLY | O_CLOEXEC);
    if (output >= 0) {
      dup2(output, 1);
      dup2(output, 2);
    }
    if (input >= 0)
      dup2(input, 0);
    // The write end stays open across exec: -displayfd writes the display number there.
    int displayFd = fcntl(readyFd, F_DUPFD, 3);
    std::string fd = std::to_string(displayFd);
    // The screen of the test suite's server, so that pictures match its baselines.
    execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-noreset", "-nolisten", "tcp", "-screen", "0",
           VirtualScreen, static_cast<char*>(nullptr));
    dprintf(2, "cannot run Xvfb: %s\n", std::strerror(errno));
    _exit(127);
  }
  if (pid > 0)
    serverProcess = pid;
  return pid;
}

// Reads the display number the server writes to `fd`, a line, for up to `timeoutSeconds`.
// Returns false, with `error` set, when it does not come.
bool ReadDisplayNumber(int fd, double timeoutSeconds, std::string* number, std::string* error) {
  auto start = std::chrono::steady_clock::now();
  while (!Interrupted()) {
    if (SecondsSince(start) > timeoutSeconds) {
      *error = "Xvfb did not start in time";
      return false;
    }
    pollfd wait = {fd, POLLIN, 0};
    if (poll(&wait, 1, 100) <= 0)
      continue;
    char chunk[16];
    ssize_t got = read(fd, chunk, sizeof chunk);
    if (got < 0 && errno == EINTR)
      continue;
    if (got <= 0)
      break;
    ssize_t line = 0;
    while (line < got && chunk[line] != '\n')
      ++line;
    number->append(chunk, static_cast<size_t>(line));
    if (line == got)
      continue; // the rest of the line is still to come
    if (!number->empty())
      return true;
    break;
  }
  *error = "Xvfb did not start";
  return false;
}

// Appends what the server said about why it did not start.
void AppendServerLog(const std::string& log, std::string* error) {
  FILE* said = std::fopen(log.c_str(), "r");
  if (said == nullptr)
    return;
  char line[512];
  while (std::fgets(line, sizeof line, said))
    *error += std::string("\n  ") + std::string(line, strcspn(line, "\n"));
  std::fclose(said);
}

} // namespace

std::string StartVirtualServer(const std::string& folder, double timeoutSeconds,
                               std::string* error) {
  int ready[2];
  if (pipe2(ready, O_CLOEXEC) != 0) {
    *error = std::string("cannot make a pipe: ") + std::strerror(errno);
    return {};
  }
  std::string log = folder + "/xvfb.log";
  if (SpawnServer(log, ready[1]) < 0) {
    *error = std::string("cannot start Xvfb: ") + std::strerror(errno);
    close(ready[0]);
    close(ready[1]);
    return {};
  }
  close(ready[1]);
  std::string number;
  bool started = ReadDisplayNumber(ready[0], timeoutSeconds, &number, error);
  close(ready[0]);
  if (!started) {
    EndServer();
    AppendServerLog(log, error);
    return {};
  }
  serverDisplay = std::atoi(number.c_str());
  return ":" + number;
}

pid_t StartViewer(const std::string& program, const std::string& folder, const std::string& display,
                  int reportDescriptor, const std::string& clockLibrary, long long second) {
  pid_t parent = getpid();
  std::string preload = PreloadWith(clockLibrary);
  std::string clock = std::to_string(second);
  HeldSignals held;
  pid_t pid = fork();
  if (pid == 0) {
    PrepareChild(held.saved, SIGKILL, parent);
    if (chdir(folder.c_str()) != 0)
      _exit(126);
    if (reportDescriptor != 1) {
      dup2(reportDescriptor, 1);
      close(reportDescriptor);
    }
    setenv("DISPLAY", display.c_str(), 1);
    setenv("LD_PRELOAD", preload.c_str(), 1);
    setenv("GRAPHVIEW_CLOCK", clock.c_str(), 1);
    execl(program.c_str(), program.c_str(), static_cast<char*>(nullptr));
    dprintf(2, "graphview-snapshot: cannot run %s: %s\n", program.c_str(), std::strerror(errno));
    _exit(127);
  }
  if (pid > 0)
    viewerProcess = pid;
  return pid;
}

bool ViewerHasExited(int* status) {
  HeldSignals held;
  pid_t pid = viewerProcess;
  if (pid <= 0)
    return true;
  pid_t done = waitpid(pid, status, WNOHANG);
  if (done != pid)
    return false;
  viewerProcess = -1;
  return true;
}

bool WaitForViewer(double timeoutSeconds, int* status) {
  auto start = std::chrono::steady_clock::now();
  while (SecondsSince(start) < timeoutSeconds) {
    if (ViewerHasExited(status))
      return true;
    Pause(20);
  }
  EndAtOnce(&viewerProcess);
  return false;
}

} // namespace snapshot
