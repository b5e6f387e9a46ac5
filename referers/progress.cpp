#include "referers/progress.h"

#include "cli/status_line.h"

#include <algorithm>
#include <chrono>
#include <sys/stat.h>

namespace referers {

namespace {

using Clock = std::chrono::steady_clock;

struct Progress {
  bool watching = false; // standard error is a terminal, and the line has not ended
  bool shown = false;
  bool drawnChecking = false;     // what the line last said: checking, or reading
  std::vector<std::string> names; // as the user named them
  int64_t total = 0;              // the bytes of the logs whose size is known
  size_t file = 0;
  int64_t linesBefore = 0, decodedBefore = 0; // in the logs before the current one
  int64_t lines = 0, decoded = 0;             // in the current one
  Clock::time_point start, drawn;
};

Progress g_progress;

std::string Megabytes(int64_t bytes) {
  return std::to_string((bytes + 500000) / 1000000);
}

void Draw(bool checking, int64_t bytes, int64_t size, Clock::time_point now) {
  Progress& p = g_progress;
  std::string amount =
      size >= 0 ? Megabytes(bytes) + " of " + Megabytes(size) + " MB" : Megabytes(bytes) + " MB";
  double seconds = std::chrono::duration<double>(now - p.start).count();
  int64_t lines = p.linesBefore + p.lines;
  if (!checking && lines > 0 && seconds > 0)
    amount += ", " + std::to_string(static_cast<int64_t>(lines / seconds)) + " lines/s";
  std::string of = p.names.size() > 1 ? " (" + std::to_string(p.file + 1) + " of " +
                                            std::to_string(p.names.size()) + ")"
                                      : "";
  std::string name = p.file < p.names.size() ? p.names[p.file] : "";
  cli::ShowStatus(checking ? "checking " : "reading ", name, of + ": " + amount);
  p.shown = true;
  p.drawn = now;
  p.drawnChecking = checking;
}

} // namespace

void StartProgress(const std::vector<std::string>& logs) {
  Progress& p = g_progress;
  p = Progress();
  p.watching = cli::StatusLineOnTerminal();
  if (!p.watching)
    return;
  for (const std::string& log : logs) {
    struct stat status;
    int got = log == "-" ? fstat(0, &status) : stat(log.c_str(), &status);
    if (got == 0 && S_ISREG(status.st_mode))
      p.total += status.st_size;
    p.names.push_back(log == "-" ? "standard input" : log);
  }
  p.start = Clock::now();
}

void ProgressToFile(size_t index) {
  Progress& p = g_progress;
  p.linesBefore += p.lines;
  p.decodedBefore += p.decoded;
  p.lines = p.decoded = 0;
  p.file = index;
}

void ShowProgress(const InputProgress& at) {
  Progress& p = g_progress;
  if (!p.watching)
    return;
  const bool checking = at.checking;
  // A compressed file is decoded twice, by its check and for its lines: its bytes count once.
  p.decoded = std::max(p.decoded, at.decoded);
  if (!checking)
    p.lines = at.lines;
  Clock::time_point now = Clock::now();
  // Drawn at most five times a second, and at once when a file's check gives way to its lines.
  if (p.shown ? now - p.drawn < std::chrono::milliseconds(200) && checking == p.drawnChecking
              : p.total <= ProgressBytes && p.decodedBefore + p.decoded <= ProgressBytes)
    return;
  Draw(checking, at.bytes, at.size, now);
}

void ShowProgressOfAll(size_t index, const InputProgress& all) {
  Progress& p = g_progress;
  if (!p.watching)
    return;
  p.file = index;
  p.linesBefore = p.decodedBefore = 0;
  InputProgress at = all;
  at.size = p.total > 0 ? p.total : -1;
  ShowProgress(at);
}

void EndProgress() {
  Progress& p = g_progress;
  if (p.shown)
    cli::WipeStatus();
  p.watching = p.shown = false;
}

} // namespace referers
