#include "snapshot/step_line.h"

#include "graph/graph_file.h"

#include <algorithm>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <unistd.h>

namespace {

// A run shorter than this says nothing: its steps would only flicker past.
constexpr std::chrono::seconds QuietStart(2);

struct Steps {
  std::mutex lock;
  std::condition_variable changed;
  std::thread watch;
  bool terminal = false;
  bool late = false;  // the quiet start is over: every step shows at once
  bool shown = false; // a step's line is on the terminal now
  bool ended = false;
  std::string step;
};

Steps steps;

// Writes the current step over the line, with the lock held. The terminal's own line ending
// is not used: "\r" goes back to its start and "\033[K" clears what a longer step left.
void ShowStep() {
  if (steps.step.empty())
    return;
  std::string line = "\r\033[Kgraphview-snapshot: " + steps.step + "...";
  if (write(2, line.data(), line.size()) > 0)
    steps.shown = true;
}

void ClearLine() {
  if (!steps.shown)
    return;
  const char clear[] = "\r\033[K";
  if (write(2, clear, sizeof clear - 1) > 0)
    steps.shown = false;
}

} // namespace

void BeginSteps() {
  steps.terminal = isatty(2) == 1;
  if (!steps.terminal)
    return;
  auto deadline = std::chrono::steady_clock::now() + QuietStart;
  steps.watch = std::thread([deadline] {
    std::unique_lock<std::mutex> held(steps.lock);
    if (steps.changed.wait_until(held, deadline, [] { return steps.ended; }))
      return;
    steps.late = true;
    ShowStep();
  });
}

bool StepsOnTerminal() {
  return steps.terminal;
}

void SayStep(const std::string& step) {
  if (!steps.terminal)
    return;
  std::lock_guard<std::mutex> held(steps.lock);
  steps.step = step;
  if (steps.late)
    ShowStep();
}

void ClearStepLine() {
  if (!steps.terminal)
    return;
  std::lock_guard<std::mutex> held(steps.lock);
  ClearLine();
}

void EndSteps() {
  if (!steps.terminal)
    return;
  {
    std::lock_guard<std::mutex> held(steps.lock);
    steps.ended = true;
    ClearLine();
  }
  steps.changed.notify_all();
  if (steps.watch.joinable())
    steps.watch.join();
}

std::string GraphSizeText(const std::string& path) {
  GraphReader reader;
  char line[LineBufferSize];
  OpenGraphReader(&reader, path.c_str());
  ReadLine(&reader, line);
  int32_t nodes = std::max(ParseCount(line), 0);
  for (int32_t i = 0; i < nodes && !reader.exhausted; ++i)
    ReadLine(&reader, line);
  ReadLine(&reader, line);
  int32_t edges = std::max(ParseCount(line), 0);
  CloseGraphReader(&reader);
  return GraphSizeText(static_cast<size_t>(nodes), static_cast<size_t>(edges));
}

std::string GraphSizeText(size_t nodes, size_t edges) {
  return std::to_string(nodes) + (nodes == 1 ? " node and " : " nodes and ") +
         std::to_string(edges) + (edges == 1 ? " edge" : " edges");
}
