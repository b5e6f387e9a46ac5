// The lines of one log file, exactly as they are, and what the input tells its caller on the
// way.
#include "child_process.h"
#include "referers/log_input.h"
#include "referers/log_reading.h"
#include "scratch_folder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <unistd.h>
#include <vector>

using namespace referers;

namespace {

TEST(LogInput, LinesAreExact) {
  struct {
    const char* name;
    std::string bytes;
    std::vector<std::string> lines;
  } cases[] = {
      {"LF", "a\nb\n", {"a", "b"}},
      {"CR LF", "a\r\nb\r\n", {"a", "b"}},
      {"a lone CR stays", "a\rb\n", {"a\rb"}},
      {"NUL in a line", std::string("a\0b\nc\n", 6), {std::string("a\0b", 3), "c"}},
      {"last line without LF", "a\nb", {"a", "b"}},
      {"empty lines", "\n\n", {"", ""}},
      {"nothing", "", {}},
      {"a long line", std::string(200000, 'x') + "\ny\n", {std::string(200000, 'x'), "y"}},
  };
  ScratchFolder folder;
  for (const auto& c : cases) {
    std::string path = folder.Write("log", c.bytes);
    LogInput input;
    std::string error;
    ASSERT_TRUE(input.Open(path, &error)) << error;
    std::vector<std::string> lines;
    for (std::string line; input.Next(&line);)
      lines.push_back(line);
    EXPECT_EQ(lines, c.lines) << c.name;
    EXPECT_EQ(input.Lines(), static_cast<int64_t>(c.lines.size())) << c.name;
    EXPECT_EQ(input.Damage(), "") << c.name;
  }
}

// A log of 60,000 lines, more than one block of reading, as plain.log and as packed.gz; its
// text in `text`.
void WriteLongLogAndItsGzip(ScratchFolder& folder, std::string* text) {
  for (int i = 0; i < 60000; ++i)
    *text += "GET /page-" + std::to_string(i) + ".html\n";
  folder.Write("plain.log", *text);
  std::string output, error;
  ASSERT_EQ(
      RunShellCommand(folder.path, "gzip -c plain.log > packed.gz", 60, &output, &error).status, 0)
      << error;
}

// The caller, not the input, shows the progress: the input tells it where the reading is
// after each block, a compressed file's check first and then its lines, each report at
// least as far on as the one before and the last at the end of the file.
TEST(LogInput, ProgressIsToldToTheCaller) {
  ScratchFolder folder;
  std::string text;
  ASSERT_NO_FATAL_FAILURE(WriteLongLogAndItsGzip(folder, &text));
  struct {
    const char* name;
    const char* file;
    bool checks; // a compressed file is checked whole before its lines are read
  } cases[] = {
      {"plain", "plain.log", false},
      {"gzip", "packed.gz", true},
  };
  for (const auto& c : cases) {
    std::vector<InputProgress> told;
    LogInput input([&told](const InputProgress& at) { told.push_back(at); });
    std::string why;
    ASSERT_TRUE(input.Open(folder.Path(c.file), &why)) << why;
    for (std::string line; input.Next(&line);) {
    }
    ASSERT_GT(told.size(), 1u) << c.name << ": reports";
    int64_t size = static_cast<int64_t>(ReadFile(folder.Path(c.file)).size());
    EXPECT_EQ(told.front().checking, c.checks) << c.name << ": checking";
    for (size_t i = 1; i < told.size(); ++i) {
      EXPECT_FALSE(told[i].checking && !told[i - 1].checking) << c.name << ": checking, " << i;
      if (told[i].checking == told[i - 1].checking) {
        EXPECT_GE(told[i].bytes, told[i - 1].bytes) << c.name << ": bytes, " << i;
        EXPECT_GE(told[i].decoded, told[i - 1].decoded) << c.name << ": decoded, " << i;
        EXPECT_GE(told[i].lines, told[i - 1].lines) << c.name << ": lines, " << i;
      }
      EXPECT_EQ(told[i].size, size) << c.name << ": size, " << i;
    }
    const InputProgress& last = told.back();
    EXPECT_FALSE(last.checking) << c.name << ": checking";
    EXPECT_EQ(last.bytes, size) << c.name << ": bytes";
    EXPECT_EQ(last.decoded, static_cast<int64_t>(text.size())) << c.name << ": decoded";
    EXPECT_GT(last.lines, 0) << c.name << ": lines";
    EXPECT_LT(last.lines, input.Lines()) << c.name << ": lines";
  }
}

// A glance at a log's first line, as a run takes to know whether a file is a counts file,
// costs its first block, however long and however compressed the file: no check of the whole,
// and the first line as a whole reading gives it.
TEST(LogInput, AGlanceReadsTheFirstBlockAlone) {
  ScratchFolder folder;
  std::string text;
  ASSERT_NO_FATAL_FAILURE(WriteLongLogAndItsGzip(folder, &text));
  for (const char* file : {"plain.log", "packed.gz"}) {
    std::vector<InputProgress> told;
    LogInput input([&told](const InputProgress& at) { told.push_back(at); });
    std::string why, line;
    ASSERT_TRUE(input.OpenUnchecked(folder.Path(file), &why)) << why;
    ASSERT_TRUE(input.Next(&line)) << file;
    EXPECT_EQ(line, text.substr(0, text.find('\n'))) << file << ": line";
    ASSERT_EQ(told.size(), 1u) << file << ": reports";
    EXPECT_FALSE(told[0].checking) << file << ": checking";
    EXPECT_LT(told[0].decoded, static_cast<int64_t>(text.size())) << file << ": decoded";
  }
}

// A log that shrinks while it is read, as logrotate's copytruncate empties it under a reader:
// the file is cut when the input first tells where it is, after its first block. The reading
// ends where the file now does, says so, and gives only the lines whole before that point.
TEST(LogInput, AFileThatShrinksWhileItIsReadIsSaid) {
  ScratchFolder folder;
  std::string text;
  ASSERT_NO_FATAL_FAILURE(WriteLongLogAndItsGzip(folder, &text));
  struct {
    const char* name;
    const char* file;
    double keep; // of the file's bytes, when it is cut
  } cases[] = {
      {"plain, emptied", "plain.log", 0},
      {"plain, cut to half", "plain.log", 0.5},
      {"gzip, emptied", "packed.gz", 0},
      {"gzip, cut to half", "packed.gz", 0.5},
  };
  for (const auto& c : cases) {
    std::string bytes = ReadFile(folder.Path(c.file));
    std::string path = folder.Write("log", bytes);
    off_t keep = static_cast<off_t>(bytes.size() * c.keep);
    bool cut = false;
    LogInput input([&](const InputProgress&) {
      if (!cut)
        cut = truncate(path.c_str(), keep) == 0;
    });
    std::string why;
    ASSERT_TRUE(input.Open(path, &why)) << why;
    std::vector<std::string> lines;
    for (std::string line; input.Next(&line);)
      lines.push_back(line);
    ASSERT_TRUE(cut) << c.name;
    const InputReport& report = input.Report();
    EXPECT_TRUE(report.shrank) << c.name << ": shrank";
    EXPECT_EQ(report.size, static_cast<int64_t>(bytes.size())) << c.name << ": size";
    EXPECT_LT(report.readTo, report.size) << c.name << ": read to";
    EXPECT_GE(report.readTo, static_cast<int64_t>(keep)) << c.name << ": read to";
    EXPECT_NE(input.Damage(), "") << c.name << ": the damage";
    // Every line given is one of the log's, whole.
    ASSERT_LT(lines.size(), 60000u) << c.name;
    for (size_t i = 0; i < lines.size(); ++i)
      ASSERT_EQ(lines[i], "GET /page-" + std::to_string(i) + ".html") << c.name << ": line " << i;
  }
}

// The same through the reading of a log: the file's tally says it shrank, as damage, which the
// program's exit status and summary are made from.
TEST(LogInput, ALogThatShrinksWhileItIsReadIsDamaged) {
  ScratchFolder folder;
  std::string log;
  for (int i = 0; i < 20000; ++i)
    log += "203.0.113.9 - - [22/Dec/2026:06:00:00 +0000] \"GET /page-" + std::to_string(i) +
           " HTTP/1.1\" 200 5 \"-\" \"UA\"\n";
  std::string path = folder.Write("access.log", log);
  bool cut = false;
  ProgressCallback progress = [&](const InputProgress&) {
    if (!cut)
      cut = truncate(path.c_str(), 0) == 0;
  };
  int64_t visited = 0;
  LogFileTally tally;
  std::string error;
  ASSERT_TRUE(ReadLogFile(
      path, nullptr, [&](const LogRequest&) { ++visited; }, progress, &tally, &error))
      << error;
  ASSERT_TRUE(cut);
  EXPECT_TRUE(tally.input.shrank);
  EXPECT_NE(tally.damage, "");
  EXPECT_EQ(tally.malformed, 0) << "no line cut at the end";
  EXPECT_EQ(visited, tally.requests);
  EXPECT_GT(tally.requests, 0);
  EXPECT_LT(tally.requests, 20000);
}

} // namespace
