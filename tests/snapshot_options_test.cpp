// graphview-snapshot's command line, read in the test's process: each option and each refusal
// a row (the forms of a date are the calendar's, in calendar_test.cpp).
#include "command_words.h"
#include "scratch_folder.h"
#include "snapshot/options.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

using namespace snapshot;

namespace {

// Reads `arguments` with the working directory in a folder holding a graph, a file, a folder
// with a graph and one without.
CommandLine Parse(const std::vector<std::string>& arguments) {
  // Each call builds its own folder, so no row can see what another left.
  ScratchFolder folder;
  // A graph of no nodes and no edges, enough for the folder to count as holding one.
  folder.Write("referer_final_b.txt", "0\n0\n");
  folder.Write("a-file", "");
  std::filesystem::create_directory(folder.Path("empty"));
  std::filesystem::create_directory(folder.Path("other"));
  folder.Write("other/referer_final_b.txt", "0\n0\n");
  // Declared after `folder`, so it is destroyed first, before the folder it refers to.
  WorkingDirectory inFolder(folder.path);
  CommandWords line("graphview-snapshot", arguments);
  return ParseCommandLine(line.argc(), line.argv());
}

// The lower limit is excluded and the upper included: 0 is refused, 86400 (24 * 3600) accepted and
// 86401 refused. The whole text must be a finite number, so "5s", "inf" and "1e999", too large for
// a double, are refused.
TEST(SnapshotTimeout, AboveZeroAndADayAtMost) {
  const struct {
    const char* text;
    bool valid;
    double seconds;
  } cases[] = {
      {"60", true, 60}, {"0.5", true, 0.5}, {"86400", true, 86400}, {"86401", false, 0},
      {"0", false, 0},  {"-1", false, 0},   {"soon", false, 0},     {"", false, 0},
      {"5s", false, 0}, {"nan", false, 0},  {"inf", false, 0},      {"1e999", false, 0},
  };
  for (const auto& c : cases) {
    // Starts at a value no row expects, so a parser that accepts the text without storing a result
    // is caught.
    double seconds = -1;
    EXPECT_EQ(ParseTimeout(c.text, &seconds), c.valid) << "'" << c.text << "'";
    // What a refused text leaves in `seconds` is not checked, so callers should not rely on it.
    if (c.valid) {
      EXPECT_EQ(seconds, c.seconds) << "'" << c.text << "'";
    }
  }
}

struct AcceptedCase {
  std::vector<std::string> arguments;
  std::string folder, png, gltf, report;
  // Tells a given second 0 from none given, as `second` is 0 in both cases.
  bool secondGiven;
  long long second;
  double timeout;
};

TEST(SnapshotCommandLine, TheOptionsAccepted) {
  // The picture graphview.png is the default only while no other output is named: -g alone leaves
  // png empty, while -r, -s and -t keep it. The date is midnight UTC, 20444 days after 1970 began:
  // 20444 * 86400 = 1766361600. Of a repeated option, the last one counts.
  const AcceptedCase cases[] = {
      {{}, ".", "graphview.png", "", "", false, 0, 60},
      {{"other"}, "other", "graphview.png", "", "", false, 0, 60},
      {{"-o", "x.png"}, ".", "x.png", "", "", false, 0, 60},
      {{"--output=x.png"}, ".", "x.png", "", "", false, 0, 60},
      {{"-g", "x.glb"}, ".", "", "x.glb", "", false, 0, 60},
      {{"--gltf", "x.gltf", "-o", "x.png"}, ".", "x.png", "x.gltf", "", false, 0, 60},
      {{"-r", "report.txt"}, ".", "graphview.png", "", "report.txt", false, 0, 60},
      {{"-s", "2025-12-22"}, ".", "graphview.png", "", "", true, 1766361600, 60},
      {{"--second=0"}, ".", "graphview.png", "", "", true, 0, 60},
      {{"-t", "2.5"}, ".", "graphview.png", "", "", false, 0, 2.5},
      {{"-s", "1", "-s", "2"}, ".", "graphview.png", "", "", true, 2, 60},
  };
  for (const AcceptedCase& c : cases) {
    // The arguments joined into one text, to name the row in a failure.
    std::string row;
    for (const std::string& argument : c.arguments)
      row += " " + argument;
    CommandLine line = Parse(c.arguments);
    // The options mean something only for a run, so a refused row ends the test here and shows the
    // parser's reason.
    ASSERT_EQ(line.request, CommandLine::Run) << row << ": " << line.error;
    const Options& o = line.options;
    EXPECT_EQ(o.folder, c.folder) << row << ": folder";
    EXPECT_EQ(o.png, c.png) << row << ": png";
    EXPECT_EQ(o.gltf, c.gltf) << row << ": gltf";
    EXPECT_EQ(o.report, c.report) << row << ": report";
    EXPECT_EQ(o.secondGiven, c.secondGiven) << row << ": secondGiven";
    EXPECT_EQ(o.second, c.second) << row << ": second";
    EXPECT_EQ(o.timeout, c.timeout) << row << ": timeout";
  }
}

// Words are read from left to right, and the first that settles the matter ends the reading. So -h
// before --bogus gives the help, while --bogus before --version is an error.
TEST(SnapshotCommandLine, HelpAndVersionAsSoonAsMet) {
  EXPECT_EQ(Parse({"--help"}).request, CommandLine::Help);
  EXPECT_EQ(Parse({"-h", "--bogus"}).request, CommandLine::Help);
  EXPECT_EQ(Parse({"--version"}).request, CommandLine::Version);
  EXPECT_EQ(Parse({"--bogus", "--version"}).request, CommandLine::UsageError);
}

struct RefusedCase {
  std::vector<std::string> arguments;
  const char* message; // the whole of what is said
};

TEST(SnapshotCommandLine, RefusedWithAReason) {
  // Relative names are looked up in the folder Parse makes: a-file and empty exist there,
  // no-such-folder does not. Output paths are checked while the command line is read, before
  // anything is written. In the rows with control bytes, the escape \x1b ends at the bracket,
  // which is no hexadecimal digit.
  const RefusedCase cases[] = {
      {{"--colour", "red"}, "unknown option --colour"},
      {{"-x"}, "unknown option -x"},
      // In a cluster, the letter refused is the option, not the word before it.
      {{"-Zh"}, "unknown option -Z"},
      {{"--help=x"}, "option --help takes no value"},
      {{"--second"}, "option --second needs a value"},
      {{"-o"}, "option -o needs a value"},
      {{"no-such-folder"}, "no folder no-such-folder: No such file or directory"},
      {{"a-file"}, "a-file is not a folder"},
      {{".", "."}, "one folder at most, not '.' too"},
      {{"-s", "yesterday"},
       "not a second or a date: 'yesterday' (seconds since 1970, or a date such as "
       "2025-12-22T06:30:00)"},
      {{"--timeout", "0"}, "not a time limit in seconds: '0'"},
      {{"-o", "no-such-folder/x.png"}, "no folder for no-such-folder/x.png"},
      {{"-o", "a-file/x.png"}, "no folder for a-file/x.png"},
      {{"-o", ""}, "an empty file name for --output"},
      {{"--gltf="}, "an empty file name for --gltf"},
      {{"-g", "."}, ". is a folder"},
      {{"-o", "x", "-g", "x"}, "two outputs into one file, x"},
      {{"-o", "x", "-r", "x"}, "two outputs into one file, x"},
      {{"empty"}, "no graph in empty: no file referer_final_b.txt there"},
      // A name from the command line is said with its control bytes escaped.
      {{"bad\x1b[31mname"}, "no folder bad\\x1B[31mname: No such file or directory"},
      {{"-o", "bad\x1b[31m/x.png"}, "no folder for bad\\x1B[31m/x.png"},
      {{"-s", "\x1b[31m"},
       "not a second or a date: '\\x1B[31m' (seconds since 1970, or a date "
       "such as 2025-12-22T06:30:00)"},
  };
  for (const RefusedCase& c : cases) {
    std::string row;
    for (const std::string& argument : c.arguments)
      row += " " + argument;
    CommandLine line = Parse(c.arguments);
    // Both checks let the loop go on, so one run shows each row that fails.
    EXPECT_EQ(line.request, CommandLine::UsageError) << row;
    // Compared whole, so a change in the wording of a refusal has to be made here too.
    EXPECT_EQ(line.error, c.message) << row;
  }
}

// A page counts as an output of its own: as with -g, asking for it alone drops the default
// picture, and a picture is made beside it only when -o names one.
TEST(SnapshotCommandLine, ThePageOption) {
  const struct {
    std::vector<std::string> arguments;
    std::string png, gltf, html;
  } cases[] = {
      {{"--html", "x.html"}, "", "", "x.html"},
      {{"--html=x.html", "-o", "x.png"}, "x.png", "", "x.html"},
      {{"--html=x.html", "-g", "x.glb"}, "", "x.glb", "x.html"},
  };
  for (const auto& c : cases) {
    CommandLine line = Parse(c.arguments);
    // Rows are named by their first argument, so a row here must have at least one.
    ASSERT_EQ(line.request, CommandLine::Run) << c.arguments[0] << ": " << line.error;
    EXPECT_EQ(line.options.png, c.png) << c.arguments[0] << ": png";
    EXPECT_EQ(line.options.gltf, c.gltf) << c.arguments[0] << ": gltf";
    EXPECT_EQ(line.options.html, c.html) << c.arguments[0] << ": html";
  }
  // The page's file name is held to the same rules as the other outputs: not empty, not a folder,
  // and not the file of another output.
  const RefusedCase refused[] = {
      {{"--html="}, "an empty file name for --html"},
      {{"--html"}, "option --html needs a value"},
      {{"--html", "x", "-o", "x"}, "two outputs into one file, x"},
      {{"--html", "."}, ". is a folder"},
  };
  for (const RefusedCase& c : refused) {
    CommandLine line = Parse(c.arguments);
    EXPECT_EQ(line.request, CommandLine::UsageError) << c.arguments[0];
    EXPECT_EQ(line.error, c.message) << c.arguments[0];
  }
}

} // namespace
