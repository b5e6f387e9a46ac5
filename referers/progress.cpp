#include "referers/progress.h"

#include "text/terminal_text.h"

#include <algorithm>
#include <chrono>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using Clock = std::chrono::steady_clock;

struct Progress {
  bool watching = false; // standard error is a terminal, and the line has not ended
  bool shown = false;
  bool drawnChecking = false;     // what the line last said: checking, or reading
  std::vector<std::string> names; // as the line shows them
  int64_t total = 0;              // the bytes of the logs whose size is known
  size_t file = 0;
  int64_t linesBefore = 0, decodedBefore = 0; // in the logs before the current one
  int64_t lines = 0, decoded = 0;             // in the current one
  Clock::time_point start, drawn;
  size_t width = 0; // of the longest line drawn, which a shorter one must cover
};

Progress g_progress;

// A terminal of the usual 80 columns takes the line without wrapping it, which would keep
// the carriage return from going back to its start.
constexpr size_t LineWidth = 79;

std::string Megabytes(int64_t bytes) {
  return std::to_string((bytes + 500000) / 1000000);
}

void Write(const std::string& text) {
  for (size_t done = 0; done < text.size();) {
    ssize_t wrote = write(2, text.data() + done, text.size() - done);
    if (wrote <= 0)
      return;
    done += static_cast<size_t>(wrote);
  }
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
  std::string before = std::string("graphview-referers: ") + (checking ? "checking " : "reading ");
  std::string after = of + ": " + amount;
  std::string name = p.file < p.names.size() ? p.names[p.file] : "";
  size_t room =
      LineWidth > before.size() + after.size() + 3 ? LineWidth - before.size() - after.size() : 3;
  if (name.size() > room) {
    size_t from = name.size() - (room - 3);
    while (from < name.size() && (static_cast<unsigned char>(name[from]) & 0xC0) == 0x80)
      ++from; // not inside a character
    name = "..." + name.substr(from);
  }
  std::string line = before + name + after;
  std::string text = "\r" + line;
  if (line.size() < p.width)
    text += std::string(p.width - line.size(), ' ');
  p.width = std::max(p.width, line.size());
  Write(text);
  p.shown = true;
  p.drawn = now;
  p.drawnChecking = checking;
}

} // namespace

void StartProgress(const std::vector<std::string>& logs) {
  Progress& p = g_progress;
  p = Progress();
  p.watching = isatty(2) == 1;
  if (!p.watching)
    return;
  for (const std::string& log : logs) {
    struct stat status;
    int got = log == "-" ? fstat(0, &status) : stat(log.c_str(), &status);
    if (got == 0 && S_ISREG(status.st_mode))
      p.total += status.st_size;
    p.names.push_back(log == "-" ? "standard input" : TerminalText(log));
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

void ShowProgress(bool checking, int64_t bytes, int64_t size, int64_t decoded, int64_t lines) {
  Progress& p = g_progress;
  if (!p.watching)
    return;
  // A compressed file is decoded twice, by its check and for its lines: its bytes count once.
  p.decoded = std::max(p.decoded, decoded);
  if (!checking)
    p.lines = lines;
  Clock::time_point now = Clock::now();
  // Drawn at most five times a second, and at once when a file's check gives way to its lines.
  if (p.shown ? now - p.drawn < std::chrono::milliseconds(200) && checking == p.drawnChecking
              : p.total <= ProgressBytes && p.decodedBefore + p.decoded <= ProgressBytes)
    return;
  Draw(checking, bytes, size, now);
}

void EndProgress() {
  Progress& p = g_progress;
  if (p.shown)
    Write("\r" + std::string(p.width, ' ') + "\r");
  p.watching = p.shown = false;
}
