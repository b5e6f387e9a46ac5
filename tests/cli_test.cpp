// What both command-line programs share: the reading of options by a program's table, and the
// status line, drawn on a pseudo-terminal of the test's own as standard error.
#include "cli/command_line.h"
#include "cli/program_messages.h"
#include "cli/status_line.h"
#include "command_words.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

namespace {

// ---- Reading options ------------------------------------------------------------------------

// A small program's table: -a, -b VALUE (refused when it is "bad"), --long-a, --bee VALUE,
// --long-b VALUE and --only-long.
struct Read {
  // What one reading gave, with the options and operands flattened to strings so that a row can
  // state them, and their order, as plain text.
  cli::Asked asked;
  std::string taken; // each option taken, as "a", "b=VALUE", "L"
  std::string operands;
};

// Reads `arguments` as the command line of a program with the table above, and records what the
// callback was handed. The table has no entry for help or version, though rows below ask for both:
// ReadOptions answers those itself.
Read ReadWith(const std::vector<std::string>& arguments) {
  static const option longOptions[] = {
      {"long-a", no_argument, nullptr, 'a'},
      {"bee", required_argument, nullptr, 'b'},
      {"long-b", required_argument, nullptr, 'b'},
      {"only-long", no_argument, nullptr, cli::FirstLongOnlyOption},
      {nullptr, 0, nullptr, 0}};
  CommandWords line("program", arguments);
  Read read;
  // The callback's answer is the refusal's text, and an empty one means the option was taken. A
  // "bad" value returns before anything is recorded, so a refused option leaves no trace in
  // `taken`.
  auto take = [&read](int option, const char* value) -> std::string {
    if (option == 'b' && std::string(value) == "bad")
      return cli::NotA("a bee", value, "a hint");
    // The long-only option is tested first, as its code stands for no letter to print. Otherwise
    // `-b 1` is recorded as "b=1" and a bare `-a` as "a", each followed by a blank.
    read.taken += option == cli::FirstLongOnlyOption ? std::string("L")
                  : value != nullptr                 ? std::string(1, char(option)) + "=" + value
                                                     : std::string(1, char(option));
    read.taken += " ";
    return {};
  };
  std::vector<std::string> operands;
  read.asked = cli::ReadOptions(line.argc(), line.argv(), "ab:", longOptions, take, &operands);
  for (const std::string& operand : operands)
    read.operands += operand + " ";
  return read;
}

struct ReadCase {
  std::vector<std::string> arguments;
  cli::Asked::Request request;
  std::string error, taken, operands;
};

// Reading stops at the first refusal or request for help or version: `-ah -Z` asks for help with
// "a" already taken, and -Z is not reported. Operands are expected only from a reading that runs
// to its end, so `x -ab` gives none although x came first. A long name may be cut short while one
// option fits: `--b` is --bee, but `--long-` fits both --long-a and --long-b and is refused.
TEST(ReadOptions, EachSpellingAndEachRefusal) {
  using A = cli::Asked;
  const ReadCase cases[] = {
      {{}, A::Run, "", "", ""},
      {{"x", "-a", "y"}, A::Run, "", "a ", "x y "},
      {{"-ab", "1", "--bee=2", "--bee", "3", "-b4"}, A::Run, "", "a b=1 b=2 b=3 b=4 ", ""},
      {{"--long-a", "--only-long", "--", "-a", "--bee"}, A::Run, "", "a L ", "-a --bee "},
      {{"-", "x"}, A::Run, "", "", "- x "},
      {{"-ah", "-Z"}, A::Help, "", "a ", ""},
      {{"x", "--version", "--bogus"}, A::Version, "", "", ""},
      {{"-Za"}, A::UsageError, "unknown option -Z", "", ""},
      {{"-aZ"}, A::UsageError, "unknown option -Z", "a ", ""},
      {{"--long-a", "-Za"}, A::UsageError, "unknown option -Z", "a ", ""},
      {{"--bogus=1"}, A::UsageError, "unknown option --bogus", "", ""},
      {{"--b", "1", "--only", "--long-b=2", "--long-"},
       A::UsageError,
       "option --long- is ambiguous: --long-a or --long-b?",
       "b=1 L b=2 ",
       ""},
      {{"--long-a=1"}, A::UsageError, "option --long-a takes no value", "", ""},
      {{"--only-long=1"}, A::UsageError, "option --only-long takes no value", "", ""},
      {{"--help=1"}, A::UsageError, "option --help takes no value", "", ""},
      {{"x", "-ab"}, A::UsageError, "option -b needs a value", "a ", ""},
      {{"x", "--bee"}, A::UsageError, "option --bee needs a value", "", ""},
      {{"-b", "bad", "-a"}, A::UsageError, "not a bee: 'bad' (a hint)", "", ""},
      {{"--\x9b"}, A::UsageError, "unknown option --\\x9B", "", ""},
  };
  for (const ReadCase& c : cases) {
    // The arguments joined into one label, to tell which row failed.
    std::string row;
    for (const std::string& argument : c.arguments)
      row += " " + argument;
    Read read = ReadWith(c.arguments);
    EXPECT_EQ(read.asked.request, c.request) << row << ": request";
    EXPECT_EQ(read.asked.error, c.error) << row << ": error";
    EXPECT_EQ(read.taken, c.taken) << row << ": taken";
    EXPECT_EQ(read.operands, c.operands) << row << ": operands";
  }
}

// Outside text is escaped in what is said about it, not in what is kept: the file name comes back
// with its raw escape byte, while the refusals spell such bytes out as \x1B.
TEST(ReadOptions, TheWordsOfARefusal) {
  std::string name;
  EXPECT_EQ(cli::TakeFileName("", "--output", &name), "an empty file name for --output");
  EXPECT_EQ(cli::TakeFileName("x\x1b", "--output", &name), "");
  EXPECT_EQ(name, "x\x1b") << "the name itself is kept as given";
  EXPECT_EQ(cli::NotA("a count", "\x1b[2J"), "not a count: '\\x1B[2J'");
  EXPECT_EQ(cli::MissingValue("-\x7f"), "option -\\x7F needs a value");
}

// ---- The status line ------------------------------------------------------------------------

// Runs `work` with standard error on a new pseudo-terminal of `columns` columns that passes
// bytes through as they are; returns every byte the terminal was sent.
std::string OnTerminal(unsigned short columns, const std::function<void()>& work) {
  // Nothing reads this end until `work` has returned, so `work` must send no more than the
  // terminal can buffer, or its write would block for good.
  int terminal = posix_openpt(O_RDWR | O_NOCTTY);
  if (terminal < 0 || grantpt(terminal) != 0 || unlockpt(terminal) != 0)
    return "no pseudo-terminal";
  int user = open(ptsname(terminal), O_RDWR | O_NOCTTY);
  termios raw{};
  tcgetattr(user, &raw);
  // Without raw mode the terminal would turn each "\n" into "\r\n", and the expected bytes would
  // not match.
  cfmakeraw(&raw);
  tcsetattr(user, TCSANOW, &raw);
  winsize size{};
  size.ws_col = columns;
  size.ws_row = 24;
  ioctl(user, TIOCSWINSZ, &size);
  int saved = dup(2);
  dup2(user, 2);
  work();
  // Standard error goes back before anything is read, so that later output does not land on the
  // test's terminal.
  dup2(saved, 2);
  close(saved);
  close(user);
  std::string sent;
  char bytes[4096];
  // Reads until 100 ms pass with nothing to read. With the user end closed, a drained terminal may
  // also report a hang-up, where the read gives no bytes and ends the loop.
  for (pollfd ready{terminal, POLLIN, 0}; poll(&ready, 1, 100) > 0;) {
    ssize_t length = read(terminal, bytes, sizeof bytes);
    if (length <= 0)
      break;
    sent.append(bytes, static_cast<size_t>(length));
  }
  close(terminal);
  return sent;
}

struct StatusCase {
  const char* what;
  unsigned short columns;
  std::function<void()> work;
  std::string sent;
};

// The program's name counts towards the width, and a cut line stops one column short of it: at 80
// columns, "prog: " and "..." take 9 and leave 70 of the 100 x's, 79 in all. At 30 columns the
// text around the name takes 20, which leaves "..." and the last 6 characters of the path.
TEST(StatusLine, DrawnFittedEscapedAndWipedBeforeAMessage) {
  SetProgramName("prog");
  const StatusCase cases[] = {
      {"a line", 80, [] { cli::ShowStatus("reading ", "a.log", ": 5 MB"); },
       "\rprog: reading a.log: 5 MB"},
      {"a name's control bytes escaped", 80, [] { cli::ShowStatus("reading ", "a\x1b[2J\\", ""); },
       "\rprog: reading a\\x1B[2J\\\\"},
      {"a long name cut from its start to fit 30 columns", 30,
       [] { cli::ShowStatus("reading ", "/var/log/nginx/access.log.1", ": 5 MB"); },
       "\rprog: reading ....log.1: 5 MB"},
      {"a terminal that says no width: 80", 0,
       [] { cli::ShowStatus("", std::string(100, 'x'), ""); },
       "\rprog: ..." + std::string(70, 'x')},
      {"a shorter line covers the longer one with blanks", 80,
       [] {
         // "short" is 4 characters shorter than "long line", so 4 blanks follow it to cover the
         // rest.
         cli::ShowStatus("long line", "", "");
         cli::ShowStatus("short", "", "");
       },
       "\rprog: long line\rprog: short    "},
      {"a message wipes the line first, and the line is then gone", 80,
       [] {
         // The wipe is 10 blanks, the length of "prog: step", between two returns. The last call
         // then adds no bytes, as Say has already taken the line away.
         cli::ShowStatus("step", "", "");
         Say("said");
         cli::WipeStatus();
       },
       "\rprog: step\r          \rprog: said\n"},
      {"a wipe with no line shown sends nothing", 80, [] { cli::WipeStatus(); }, ""},
  };
  // The status line's state outlasts a row, so each row must start with no line shown, or its
  // first bytes would include blanks for the row before.
  for (const StatusCase& c : cases) {
    EXPECT_EQ(OnTerminal(c.columns, c.work), c.sent) << c.what;
    cli::WipeStatus(); // standard error is no longer that terminal: nothing of it is left
  }
}

// With a pipe as standard error, the status call must send nothing while an ordinary message still
// goes through.
TEST(StatusLine, NothingOfItOffATerminal) {
  SetProgramName("prog");
  int pipeEnds[2];
  ASSERT_EQ(pipe(pipeEnds), 0);
  int saved = dup(2);
  dup2(pipeEnds[1], 2);
  bool onTerminal = cli::StatusLineOnTerminal();
  cli::ShowStatus("reading ", "a.log", "");
  Say("said");
  dup2(saved, 2);
  close(saved);
  // With standard error restored, this is the last write end. Once it is closed, the read below
  // returns 0 instead of waiting if nothing was sent.
  close(pipeEnds[1]);
  char bytes[256];
  ssize_t length = read(pipeEnds[0], bytes, sizeof bytes);
  close(pipeEnds[0]);
  EXPECT_FALSE(onTerminal);
  EXPECT_EQ(std::string(bytes, length > 0 ? static_cast<size_t>(length) : 0), "prog: said\n");
}

} // namespace
