#include "cli/status_line.h"

#include "cli/program_messages.h"
#include "output/output_file.h"
#include "text/terminal_text.h"

#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <mutex>

namespace cli {

namespace {

struct Line {
  std::mutex lock;
  size_t width = 0; // of what is on the terminal now; 0: nothing
};

Line line;

// The columns the line may take: one fewer than the terminal's (80 when it does not say), so
// that it never wraps, which would keep the carriage return from going back to its start.
size_t Columns() {
  winsize size{};
  if (ioctl(2, TIOCGWINSZ, &size) == 0 && size.ws_col > 1)
    return size.ws_col - 1u;
  return 79;
}

// `name` cut from its start, behind "...", to `room` bytes at most, and not inside a UTF-8
// character.
std::string Shortened(const std::string& name, size_t room) {
  if (name.size() <= room)
    return name;
  size_t from = name.size() - (room > 3 ? room - 3 : 0);
  while (from < name.size() && (static_cast<unsigned char>(name[from]) & 0xC0) == 0x80)
    ++from;
  return "..." + name.substr(from);
}

// Wipes the line, with its lock held. Like every write of the line, its failure is ignored: a
// terminal that takes nothing loses only the line, never the run.
void Wipe() {
  if (line.width == 0)
    return;
  WriteAll(2, "\r" + std::string(line.width, ' ') + "\r");
  line.width = 0;
}

} // namespace

bool StatusLineOnTerminal() {
  return isatty(2) == 1;
}

void ShowStatus(std::string_view lead, std::string_view name, std::string_view tail) {
  if (!StatusLineOnTerminal())
    return;
  std::string before = std::string(ProgramName()) + ": " + std::string(lead);
  size_t columns = Columns();
  size_t around = before.size() + tail.size();
  std::string text = before +
                     Shortened(TerminalText(name), columns > around + 3 ? columns - around : 3) +
                     std::string(tail);
  std::lock_guard<std::mutex> held(line.lock);
  // Blanks cover what a longer line left; the terminal's own line ending is never written.
  std::string drawn = "\r" + text;
  if (text.size() < line.width)
    drawn += std::string(line.width - text.size(), ' ');
  WriteAll(2, drawn);
  line.width = text.size();
}

void WipeStatus() {
  std::lock_guard<std::mutex> held(line.lock);
  Wipe();
}

void WriteOverStatus(const std::string& text) {
  std::lock_guard<std::mutex> held(line.lock);
  Wipe();
  WriteAll(2, text);
}

} // namespace cli
