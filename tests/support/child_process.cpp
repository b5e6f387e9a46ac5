/*
 * Starts a program with fork and execv, gathers its streams through pipes and reduces its end to
 * one status. StartChild fills a ChildProcess with the pid and the read ends; ReadChildOutput may
 * then be called repeatedly, and WaitForChild comes last, since it reaps the child and resets the
 * pid and both descriptors to -1. A read end of -1 means closed or not caught, and the reading
 * loops test for it.
 */
#include "child_process.h"

#include "clock/seconds_since.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace {

// Reads what is there on `*fd` into `into` within `milliseconds`; closes it, and sets it to
// -1, once the writer has closed its end.
void ReadSome(int* fd, std::string* into, int milliseconds) {
  pollfd ready = {*fd, POLLIN, 0};
  // A timeout or an interrupted poll leaves the pipe as it was, for the caller's loop to try
  // again.
  if (poll(&ready, 1, milliseconds) <= 0)
    return;
  char chunk[4096];
  ssize_t got = read(*fd, chunk, sizeof chunk);
  if (got > 0) {
    into->append(chunk, static_cast<size_t>(got));
  } else if (got == 0 || (errno != EINTR && errno != EAGAIN)) {
    close(*fd);
    *fd = -1;
  }
}

size_t CountLines(const std::string& text) {
  size_t lines = 0;
  for (char byte : text)
    lines += byte == '\n';
  return lines;
}

// In the child, after fork: puts the streams and the folder in place and becomes the program.
[[noreturn]] void RunProgram(const ChildSetup& setup, const int output[2], const int error[2]) {
  if (!setup.folder.empty() && chdir(setup.folder.c_str()) != 0)
    _exit(126);
  if (setup.catchOutput)
    dup2(output[1], 1);
  dup2(error[1], 2);
  // Spares the standard streams just put in place, and skips the -1 entries of a pipe that was not
  // made.
  for (int descriptor : {output[0], output[1], error[0], error[1]})
    if (descriptor > 2)
      close(descriptor);
  if (setup.inChild)
    setup.inChild();
  std::vector<char*> argv;
  for (const std::string& argument : setup.command)
    argv.push_back(const_cast<char*>(argument.c_str()));
  argv.push_back(nullptr);
  execv(argv[0], argv.data());
  // _exit rather than exit, so that exit handlers and buffered output copied from the test process
  // do not run a second time here.
  _exit(127);
}

} // namespace

bool StartChild(const ChildSetup& setup, ChildProcess* child) {
  int output[2] = {-1, -1};
  int error[2] = {-1, -1};
  // Closed on exec, so that no other child started meanwhile holds a stream open.
  if (setup.command.empty() || pipe2(error, O_CLOEXEC) != 0 ||
      (setup.catchOutput && pipe2(output, O_CLOEXEC) != 0)) {
    for (int descriptor : {output[0], output[1], error[0], error[1]})
      if (descriptor >= 0)
        close(descriptor);
    return false;
  }
  pid_t pid = fork();
  if (pid == 0)
    RunProgram(setup, output, error);
  // While the parent held a write end open, the matching read end would never report end of file.
  if (output[1] >= 0)
    close(output[1]);
  close(error[1]);
  if (pid < 0) {
    if (output[0] >= 0)
      close(output[0]);
    close(error[0]);
    return false;
  }
  *child = ChildProcess();
  child->pid = pid;
  child->outputPipe = output[0];
  child->errorPipe = error[0];
  return true;
}

const std::string& ReadChildOutput(ChildProcess* child, size_t lines, double timeoutSeconds) {
  auto start = std::chrono::steady_clock::now();
  while (child->outputPipe >= 0 && CountLines(child->output) < lines &&
         SecondsSince(start) < timeoutSeconds)
    ReadSome(&child->outputPipe, &child->output, 100);
  return child->output;
}

void CloseChildOutput(ChildProcess* child) {
  if (child->outputPipe >= 0)
    close(child->outputPipe);
  child->outputPipe = -1;
}

ChildEnd WaitForChild(ChildProcess* child, double timeoutSeconds) {
  auto start = std::chrono::steady_clock::now();
  int status = 0;
  bool ended = false;
  while (SecondsSince(start) < timeoutSeconds &&
         !(ended && child->outputPipe < 0 && child->errorPipe < 0)) {
    if (child->outputPipe >= 0)
      ReadSome(&child->outputPipe, &child->output, 20);
    // Only one pipe is waited on per round: while output is open it takes the 20 ms, and error is
    // just polled.
    if (child->errorPipe >= 0)
      ReadSome(&child->errorPipe, &child->error, child->outputPipe >= 0 ? 0 : 20);
    // Once reaped, the pid may be given to another process, so it is not asked about again.
    if (!ended)
      ended = waitpid(child->pid, &status, WNOHANG) == child->pid;
    // With both pipes closed nothing above blocks, and without this pause the loop would spin
    // until the child exits.
    if (!ended && child->outputPipe < 0 && child->errorPipe < 0)
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  if (!ended) {
    kill(child->pid, SIGKILL);
    // Collects the killed child so that no zombie stays; `ended` remains false, so the caller gets
    // the default -1, not 137.
    waitpid(child->pid, &status, 0);
  }
  CloseChildOutput(child);
  if (child->errorPipe >= 0)
    close(child->errorPipe);
  child->errorPipe = -1;
  child->pid = -1;
  ChildEnd end;
  if (!ended)
    return end;
  if (WIFSIGNALED(status)) {
    // A child ended by SIGKILL, 9, from elsewhere gives 137, as a shell reports it.
    end.signal = WTERMSIG(status);
    end.status = 128 + end.signal;
  } else {
    end.status = WEXITSTATUS(status);
  }
  return end;
}

ChildEnd RunChild(const ChildSetup& setup, double timeoutSeconds, std::string* output,
                  std::string* error) {
  ChildProcess child;
  if (!StartChild(setup, &child))
    return ChildEnd();
  ChildEnd end = WaitForChild(&child, timeoutSeconds);
  *output = child.output;
  *error = child.error;
  return end;
}

ChildEnd RunShellCommand(const std::string& folder, const std::string& commandLine,
                         double timeoutSeconds, std::string* output, std::string* error) {
  ChildSetup setup;
  setup.command = {"/bin/sh", "-c", commandLine};
  setup.folder = folder;
  return RunChild(setup, timeoutSeconds, output, error);
}
