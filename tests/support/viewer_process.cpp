#include "viewer_process.h"

#include "scratch_folder.h"
#include "xsession/seconds_since.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace {

// Reads what is there on `fd` into `into` within `milliseconds`. Returns false once the
// writer has closed its end.
bool ReadSome(int fd, std::string* into, int milliseconds) {
  pollfd ready = {fd, POLLIN, 0};
  if (poll(&ready, 1, milliseconds) <= 0)
    return true;
  char chunk[4096];
  ssize_t got = read(fd, chunk, sizeof chunk);
  if (got < 0)
    return errno == EINTR || errno == EAGAIN;
  if (got == 0)
    return false;
  into->append(chunk, static_cast<size_t>(got));
  return true;
}

size_t CountLines(const std::string& text) {
  size_t lines = 0;
  for (char byte : text)
    lines += byte == '\n';
  return lines;
}

// In the child: puts standard output where `options` says; `pipeEnd` is the write end of the
// output pipe, with ViewerOutput::Pipe.
void RedirectStandardOutput(const ViewerOptions& options, int pipeEnd) {
  switch (options.output) {
  case ViewerOutput::Pipe:
    dup2(pipeEnd, 1);
    break;
  case ViewerOutput::Closed:
    close(1);
    break;
  case ViewerOutput::File: {
    int file = open(options.outputFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    dup2(file, 1);
    close(file);
    if (options.outputLimit >= 0) {
      rlimit limit = {rlim_t(options.outputLimit), rlim_t(options.outputLimit)};
      setrlimit(RLIMIT_FSIZE, &limit);
    }
    break;
  }
  }
}

// In the child: the display and the clock the viewer is to see.
void SetEnvironment(const ViewerOptions& options, const std::string& display) {
  if (options.setDisplay)
    setenv("DISPLAY", display.c_str(), 1);
  else
    unsetenv("DISPLAY");
  if (options.clock >= 0) {
    setenv("LD_PRELOAD", GRAPHVIEW_FIXED_CLOCK_LIBRARY, 1);
    setenv("GRAPHVIEW_CLOCK", std::to_string(options.clock).c_str(), 1);
  }
}

// In the child, after fork: sets up the streams and the environment and becomes the viewer.
// Exits with 126 when the folder cannot be entered and 127 when the program cannot be run.
[[noreturn]] void RunViewer(const ViewerOptions& options, const std::string& display,
                            const int output[2], const int error[2]) {
  if (chdir(options.folder.c_str()) != 0)
    _exit(126);
  RedirectStandardOutput(options, output[1]);
  dup2(error[1], 2);
  if (options.output == ViewerOutput::Pipe) {
    close(output[0]);
    close(output[1]);
  }
  close(error[0]);
  close(error[1]);
  signal(SIGPIPE, SIG_DFL); // as a shell would start it
  SetEnvironment(options, display);
  // An installed or packaged copy can be tested in the build's place.
  const char* program =
      std::getenv(options.throughAt ? "GRAPHVIEW_TEST_AT" : "GRAPHVIEW_TEST_PROGRAM");
  if (program == nullptr || *program == '\0')
    program = options.throughAt ? GRAPHVIEW_AT_PROGRAM : GRAPHVIEW_PROGRAM;
  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(program));
  for (const std::string& argument : options.arguments)
    argv.push_back(const_cast<char*>(argument.c_str()));
  argv.push_back(nullptr);
  execv(program, argv.data());
  _exit(127);
}

} // namespace

std::string TestDisplayName() {
  std::string name = ReadFile(GRAPHVIEW_TEST_DISPLAY_FILE);
  while (!name.empty() && (name.back() == '\n' || name.back() == ' '))
    name.pop_back();
  return name.empty() ? std::string() : ":" + name;
}

bool StartViewer(const ViewerOptions& options, ViewerProcess* process) {
  int output[2] = {-1, -1};
  int error[2];
  if (pipe(error) != 0 || (options.output == ViewerOutput::Pipe && pipe(output) != 0))
    return false;
  std::string display = options.display.empty() ? TestDisplayName() : options.display;

  pid_t pid = fork();
  if (pid < 0)
    return false;
  if (pid == 0)
    RunViewer(options, display, output, error);

  process->pid = pid;
  if (options.output == ViewerOutput::Pipe) {
    close(output[1]);
    process->outputPipe = output[0];
  }
  close(error[1]);
  process->errorPipe = error[0];
  return true;
}

const std::string& ReadOutput(ViewerProcess* process, size_t lines, double timeoutSeconds) {
  auto start = std::chrono::steady_clock::now();
  while (process->outputPipe >= 0 && CountLines(process->output) < lines &&
         SecondsSince(start) < timeoutSeconds) {
    if (!ReadSome(process->outputPipe, &process->output, 100))
      break;
  }
  return process->output;
}

void CloseOutput(ViewerProcess* process) {
  if (process->outputPipe >= 0)
    close(process->outputPipe);
  process->outputPipe = -1;
}

int WaitForExit(ViewerProcess* process, double timeoutSeconds) {
  auto start = std::chrono::steady_clock::now();
  int status = 0;
  bool exited = false;
  while (!exited && SecondsSince(start) < timeoutSeconds) {
    if (process->outputPipe >= 0 && !ReadSome(process->outputPipe, &process->output, 20))
      CloseOutput(process);
    if (process->errorPipe >= 0)
      ReadSome(process->errorPipe, &process->error, 0);
    pid_t done = waitpid(process->pid, &status, WNOHANG);
    if (done == process->pid)
      exited = true;
    else if (process->outputPipe < 0)
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  if (!exited) {
    kill(process->pid, SIGKILL);
    waitpid(process->pid, &status, 0);
  }
  while (process->outputPipe >= 0 && ReadSome(process->outputPipe, &process->output, 100)) {
  }
  CloseOutput(process);
  while (process->errorPipe >= 0 && ReadSome(process->errorPipe, &process->error, 100)) {
  }
  if (process->errorPipe >= 0)
    close(process->errorPipe);
  process->errorPipe = -1;
  process->pid = -1;
  if (!exited)
    return -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -2;
}
