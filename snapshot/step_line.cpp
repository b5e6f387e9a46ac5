#include "snapshot/step_line.h"

#include "cli/status_line.h"

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace snapshot {

namespace {

// A run shorter than this says nothing: its steps would only flicker past.
constexpr std::chrono::seconds QuietStart(2);

struct Steps {
  std::mutex lock;
  std::condition_variable changed;
  std::thread watch;
  bool terminal = false;
  bool late = false; // the quiet start is over: every step shows at once
  bool ended = false;
  std::string step;
  std::string name; // outside text the step is on (a path), which the line escapes
};

Steps steps;

// Writes the current step over the line, with the lock held.
void ShowStep() {
  if (!steps.step.empty())
    cli::ShowStatus(steps.step, steps.name, "...");
}

// Takes `step` on `name` as the current step, and shows it once the quiet start is over.
void TakeStep(const std::string& step, const std::string& name) {
  if (!steps.terminal)
    return;
  std::lock_guard<std::mutex> held(steps.lock);
  steps.step = step;
  steps.name = name;
  if (steps.late)
    ShowStep();
}

} // namespace

void BeginSteps() {
  steps.terminal = cli::StatusLineOnTerminal();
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
  TakeStep(step, "");
}

void SayStepOn(const std::string& step, const std::string& name) {
  TakeStep(step, name);
}

void ClearStepLine() {
  cli::WipeStatus();
}

void EndSteps() {
  if (!steps.terminal)
    return;
  {
    std::lock_guard<std::mutex> held(steps.lock);
    steps.ended = true;
    cli::WipeStatus();
  }
  steps.changed.notify_all();
  if (steps.watch.joinable())
    steps.watch.join();
}

std::string GraphSizeText(size_t nodes, size_t edges) {
  return std::to_string(nodes) + (nodes == 1 ? " node and " : " nodes and ") +
         std::to_string(edges) + (edges == 1 ? " edge" : " edges");
}

} // namespace snapshot
