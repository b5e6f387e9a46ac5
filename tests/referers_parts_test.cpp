// A log read in parts on many threads gives what one reading from its start gives: the same
// graph, site and summary, wherever the parts are cut, and the parts --part names add up to
// the whole. The program is run too, on every fixture, with -j 1 against many jobs.
#include "child_process.h"
#include "referers/options.h"
#include "referers/parallel_reading.h"
#include "scratch_folder.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <dirent.h>
#include <map>
#include <memory>
#include <string>
#include <sys/mount.h>
#include <sys/stat.h>
#include <tuple>
#include <unistd.h>
#include <vector>

using namespace referers;

namespace {

// ---- What a reading gives ----------------------------------------------------------------------

// Every figure of a reading that the graph file and the summary are made from, by name.
using Outcome = std::map<std::string, std::string>;

Outcome OutcomeOf(RequestCounts* counts, const LogFileTally& file) {
  WeightedGraph graph;
  SiteChoice site = counts->Finish(&graph);
  char* text = nullptr;
  size_t length = 0;
  std::FILE* out = open_memstream(&text, &length);
  WrittenGraph written;
  graph.Write(out, GraphLimits(), &written);
  std::fclose(out);
  Outcome outcome;
  outcome["graph"] = std::string(text, length);
  std::free(text);
  outcome["site"] = std::to_string(int(site.source));
  for (const std::string& host : site.hosts)
    outcome["site"] += " " + host;
  const RequestTally& tally = counts->Tally();
  outcome["counted"] = std::to_string(tally.counted);
  outcome["dropped by status"] = std::to_string(tally.droppedByStatus);
  outcome["sent to other hosts"] = std::to_string(tally.droppedOtherHost);
  outcome["unmatched hosts"] = std::to_string(tally.unmatchedHosts.size());
  outcome["lines"] = std::to_string(file.lines);
  outcome["requests"] = std::to_string(file.requests);
  outcome["header lines"] = std::to_string(file.metadata);
  outcome["not for a page"] = std::to_string(file.noPage);
  outcome["malformed"] = std::to_string(file.malformed);
  outcome["format"] = std::to_string(int(file.format)) + (file.formatKnown ? " known" : "") +
                      (file.detectionCut ? " cut" : "");
  for (const auto& [format, requests] : file.otherFormats)
    outcome["other formats"] += std::to_string(int(format)) + ":" + std::to_string(requests) + " ";
  outcome["damage"] = file.damage;
  outcome["size"] = std::to_string(file.input.size);
  return outcome;
}

Options OptionsOf(std::vector<const char*> words) {
  words.insert(words.begin(), "graphview-referers");
  return ParseCommandLine(int(words.size()), const_cast<char**>(words.data())).options;
}

Outcome ReadWhole(const Options& options, const std::string& path) {
  RequestCounts counts(options.rules, options.statuses);
  LogFileTally file;
  std::string error;
  EXPECT_TRUE(ReadLogFile(
      path, options.formatNamed ? &options.format : nullptr,
      [&counts](const LogRequest& request) { counts.Add(request); }, nullptr, &file, &error))
      << error;
  return OutcomeOf(&counts, file);
}

Outcome ReadCut(const Options& options, const std::string& path, const std::vector<int64_t>& cuts) {
  RequestCounts counts(options.rules, options.statuses);
  LogFileTally file;
  LogFailure failure;
  EXPECT_TRUE(ReadLogCutAt(options, path, cuts, 4, &counts, &file, &failure)) << failure.error;
  return OutcomeOf(&counts, file);
}

// Fails naming each figure that differs.
void ExpectSame(const Outcome& expected, const Outcome& got, const std::string& what) {
  for (const auto& [field, value] : expected)
    EXPECT_EQ(got.count(field) ? got.at(field) : "(none)", value) << what << ": " << field;
}

// The option sets every case is read with.
std::vector<std::vector<const char*>> OptionSets() {
  return {{}, {"-q"}, {"-H", "shop.example.net", "-s", "2xx"}, {"-f", "w3c"}};
}

// A case's name with the option set it is read with, for its failures.
std::string Described(const char* name, const std::vector<const char*>& words) {
  std::string what = std::string(name) + ", options";
  for (const char* word : words)
    what += std::string(" ") + word;
  return what;
}

// ---- Small logs cut at every kind of place
// -------------------------------------------------------

std::string Combined(const std::string& page, const std::string& referer, const char* end = "\n") {
  return "127.0.0.1 - - [22/Dec/2026:08:27:56 +0000] \"GET " + page + " HTTP/1.1\" 200 353 \"" +
         referer + "\" \"curl/7.88.1\"" + end;
}
std::string Vhost(const std::string& page, const std::string& referer) {
  return "shop.example.net:80 " + Combined(page, referer);
}
const std::string FieldsA = "#Fields: date time cs-method cs-uri-stem cs(Referer) sc-status\r\n";
const std::string FieldsB = "#Fields: date time cs-uri-stem sc-status cs(Referer) cs-method\r\n";
std::string W3cA(const std::string& stem, const std::string& referer) {
  return "2026-12-22 08:27:56 GET " + stem + " " + referer + " 200\r\n";
}
std::string W3cB(const std::string& stem, const std::string& referer) {
  return "2026-12-22 08:27:56 " + stem + " 200 " + referer + " GET\r\n";
}
std::string Repeat(const std::string& text, int times) {
  std::string all;
  for (int i = 0; i < times; ++i)
    all += text;
  return all;
}
std::string Pages(std::string (*line)(const std::string&, const std::string&), int from, int to) {
  std::string all;
  for (int i = from; i < to; ++i)
    all += line("/p" + std::to_string(i % 7), "http://shop.example.net/p" + std::to_string(i % 5));
  return all;
}
std::string CombinedPages(int from, int to) {
  std::string all;
  for (int i = from; i < to; ++i)
    all +=
        Combined("/p" + std::to_string(i % 7), "http://shop.example.net/p" + std::to_string(i % 5));
  return all;
}
const std::string Cut = "\x01"; // where a case cuts; no log byte of these cases

TEST(LogParts, ACutAnywhereReadsAsTheWholeLog) {
  const std::string bom = "\xEF\xBB\xBF";
  const std::string Line = Combined("/m", "http://shop.example.net/");
  struct {
    const char* name;
    std::string log; // Cut marks each cut, removed from the log
  } cases[] = {
      {"inside a CR LF", CombinedPages(0, 3) + Combined("/a", "http://x.example/", "\r") + Cut +
                             "\n" + CombinedPages(3, 6)},
      {"just before a CR LF", Combined("/a", "-", "") + Cut + "\r\n" + CombinedPages(0, 4)},
      {"just after a #Fields: line",
       FieldsA + Pages(W3cA, 0, 4) + FieldsB + Cut + Pages(W3cB, 0, 4)},
      {"just before a #Fields: line",
       FieldsA + Pages(W3cA, 0, 4) + Cut + FieldsB + Pages(W3cB, 0, 4)},
      {"inside a #Fields: line",
       FieldsA + Pages(W3cA, 0, 4) + "#Fie" + Cut + FieldsB.substr(4) + Pages(W3cB, 0, 4)},
      {"a header far before the cut", FieldsA + Pages(W3cA, 0, 200) + Cut + Pages(W3cA, 200, 210)},
      {"in a run of junk",
       CombinedPages(0, 3) + Repeat("junk\n", 5) + Cut + Repeat("junk\n", 5) + CombinedPages(3, 6)},
      {"junk at the start, cut in it", Repeat("\x16\x03\x01 probe\n", 30) + Cut +
                                           Repeat("\x16\x03\x01 probe\n", 30) +
                                           CombinedPages(0, 50)},
      {"after a reload, past the look-back", CombinedPages(0, 45) + Pages(Vhost, 0, 5) +
                                                 Repeat("junk\n", 80) + Cut + Pages(Vhost, 5, 10)},
      {"after a reload, past the look-back, one request last",
       CombinedPages(0, 45) + Pages(Vhost, 0, 5) + Repeat("junk\n", 80) + Cut +
           "other.example:80 " + Combined("/last", "-")},
      {"after a reload, right after",
       CombinedPages(0, 45) + Pages(Vhost, 0, 3) + Cut + Pages(Vhost, 3, 8)},
      {"a reload just before", CombinedPages(0, 45) + "other.example:80 " + Combined("/r1", "-") +
                                   Cut + "other.example:80 " + Combined("/r2", "-") +
                                   "other.example:80 " + Combined("/r3", "-")},
      {"a reload, then junk across the cut", CombinedPages(0, 45) + "other.example:80 " +
                                                 Combined("/r1", "-") + "junk\n" + Cut + "junk\n" +
                                                 "other.example:80 " + Combined("/r2", "-")},
      {"an odd line just before",
       CombinedPages(0, 45) + Vhost("/odd", "-") + Cut + CombinedPages(45, 50)},
      {"an odd line, junk, then the cut", CombinedPages(0, 45) + Vhost("/odd", "-") +
                                              Repeat("junk\n", 3) + Cut + Repeat("junk\n", 3) +
                                              CombinedPages(45, 48)},
      {"an odd line last in the file", CombinedPages(0, 45) + Cut + Vhost("/odd", "-")},
      {"before a byte order mark", Cut + bom + FieldsA + Pages(W3cA, 0, 5)},
      {"inside a byte order mark", "\xEF" + Cut + "\xBB\xBF" + FieldsA + Pages(W3cA, 0, 5)},
      {"after a byte order mark", bom + Cut + FieldsA + Pages(W3cA, 0, 5)},
      {"after the line of a byte order mark", bom + FieldsA + Cut + Pages(W3cA, 0, 5)},
      {"a byte order mark inside the log",
       FieldsA + Pages(W3cA, 0, 3) + Cut + bom + FieldsB + Pages(W3cB, 0, 3)},
      {"in the last line, no line feed", CombinedPages(0, 4) +
                                             Combined("/last", "-", "").substr(0, 20) + Cut +
                                             Combined("/last", "-", "").substr(20)},
      {"between empty lines", CombinedPages(0, 3) + "\n\n" + Cut + "\n" + CombinedPages(3, 5)},
      {"many cuts in one line", CombinedPages(0, 2) + Line.substr(0, 9) + Cut + Line.substr(9, 5) +
                                    Cut + Line.substr(14, 6) + Cut + Line.substr(20) +
                                    CombinedPages(2, 5)},
      {"at the very start and end", Cut + CombinedPages(0, 5) + Cut},
  };
  ScratchFolder folder;
  for (const auto& c : cases) {
    std::string log;
    std::vector<int64_t> cuts;
    for (char byte : c.log)
      if (std::string(1, byte) == Cut)
        cuts.push_back(int64_t(log.size()));
      else
        log += byte;
    std::string path = folder.Write("cut.log", log);
    for (const std::vector<const char*>& words : OptionSets()) {
      Options options = OptionsOf(words);
      std::string what = Described(c.name, words);
      ExpectSame(ReadWhole(options, path), ReadCut(options, path, cuts), what);
    }
  }
}

// One log of every kind of line, cut at each of its bytes in turn.
TEST(LogParts, ACutAtEachByteReadsAsTheWholeLog) {
  std::string log = "\xEF\xBB\xBF" + FieldsA + Pages(W3cA, 0, 3) + "junk\n" + FieldsB +
                    Pages(W3cB, 0, 2) + CombinedPages(0, 2) + Vhost("/odd", "-") + "\r\n\n" +
                    Pages(W3cB, 2, 4);
  ScratchFolder folder;
  std::string path = folder.Write("each.log", log);
  Options options = OptionsOf({});
  Outcome whole = ReadWhole(options, path);
  for (size_t at = 0; at <= log.size(); ++at)
    ExpectSame(whole, ReadCut(options, path, {int64_t(at), int64_t(at) + 37}),
               "cut at " + std::to_string(at));
}

// The parts --part K/N names, read one at a time and merged, are the whole log.
TEST(LogParts, ThePartsOfPartAddUpToTheWholeLog) {
  struct {
    const char* name;
    std::string log;
  } cases[] = {
      {"combined", CombinedPages(0, 60)},
      {"W3C, two headers, CR LF", FieldsA + Pages(W3cA, 0, 20) + FieldsB + Pages(W3cB, 0, 20)},
      {"a reload", CombinedPages(0, 45) + Pages(Vhost, 0, 30)},
      {"junk between", CombinedPages(0, 20) + Repeat("junk\n", 30) + CombinedPages(20, 40)},
  };
  ScratchFolder folder;
  for (const auto& c : cases) {
    std::string path = folder.Write("part.log", c.log);
    for (int64_t count : {1, 2, 3, 7, 40}) {
      Options options = OptionsOf({});
      Outcome whole = ReadWhole(options, path);
      RequestCounts merged(options.rules, options.statuses);
      int64_t lines = 0, requests = 0, malformed = 0;
      for (int64_t k = 1; k <= count; ++k) {
        Options one = options;
        one.logs = {path};
        one.part = k;
        one.parts = count;
        RequestCounts part(options.rules, options.statuses);
        std::vector<LogFileTally> files;
        LogFailure failure;
        ASSERT_TRUE(ReadLogsAtOnce(one, 2, &part, &files, &failure)) << failure.error;
        merged.Merge(part);
        lines += files[0].lines;
        requests += files[0].requests;
        malformed += files[0].malformed;
      }
      LogFileTally sum;
      Outcome got = OutcomeOf(&merged, sum);
      std::string what = std::string(c.name) + ", in " + std::to_string(count);
      for (const char* field : {"graph", "site", "counted", "dropped by status"})
        EXPECT_EQ(got[field], whole[field]) << what << ": " << field;
      EXPECT_EQ(std::to_string(lines), whole["lines"]) << what << ": lines";
      EXPECT_EQ(std::to_string(requests), whole["requests"]) << what << ": requests";
      EXPECT_EQ(std::to_string(malformed), whole["malformed"]) << what << ": malformed";
    }
  }
}

// The state a part's reading starts in, guessed from the lines before it, is the one a reading
// from the log's start is in there, however long those lines are: when the look-back's lines
// take more than is read of them at first, more is read, up to its limit of bytes.
TEST(LogParts, APartsStartIsGuessedAsTheLinesBeforeItLeaveTheReading) {
  const std::string stem2k = "/" + std::string(2000, 'a');
  const std::string stem20k = "/" + std::string(20000, 'b');
  struct {
    const char* name;
    std::string log;
    int every; // a part starts every so many lines
  } cases[] = {
      {"short lines, headers changing",
       FieldsA + Pages(W3cA, 0, 100) + FieldsB + Pages(W3cB, 0, 100) + FieldsA + Pages(W3cA, 0, 10),
       1},
      {"lines of 2 KB, headers changing",
       FieldsA + Repeat(W3cA(stem2k, "-"), 70) + FieldsB + Repeat(W3cB(stem2k, "-"), 70), 3},
      {"lines of 20 KB, more than the look-back's limit",
       FieldsA + Repeat(W3cA(stem20k, "-"), 60) + FieldsB + Repeat(W3cB(stem20k, "-"), 70), 7},
      {"a reload among long lines", Repeat(Combined(stem2k, "-"), 70) + Pages(Vhost, 0, 70), 3},
      {"a reload, then long lines of junk",
       CombinedPages(0, 70) + Pages(Vhost, 0, 30) + Repeat(std::string(2000, 'j') + "\n", 40) +
           Pages(Vhost, 30, 40),
       1},
  };
  ScratchFolder folder;
  for (const auto& c : cases) {
    std::string path = folder.Write("guessed.log", c.log);
    std::vector<int64_t> cuts;
    int line = 0;
    for (size_t at = 0; at + 1 < c.log.size(); ++at)
      if (c.log[at] == '\n' && ++line % c.every == 0)
        cuts.push_back(int64_t(at) + 1);
    int64_t size = int64_t(c.log.size());
    std::string error;
    std::vector<LogPart> parts;
    ASSERT_TRUE(SplitPlainFileAt(path, size, cuts, &parts, &error)) << error;
    FileFormat format;
    ASSERT_TRUE(DetectFileFormat(path, nullptr, &format, &error)) << error;
    ReadingState state = ReadingState::AtStart(format);
    for (size_t k = 0; k < parts.size(); ++k) {
      std::string where = std::string(c.name) + ", part at " + std::to_string(parts[k].begin);
      ReadingState guessed;
      ASSERT_TRUE(GuessPartStart(path, parts[k].begin, format, &guessed, &error)) << error;
      EXPECT_EQ(guessed.current, state.current) << where << ": format read first";
      EXPECT_EQ(guessed.carried, state.carried) << where << ": carried";
      PartReading reading;
      ASSERT_TRUE(ReadLogPart(
          path, parts[k], format, state, [](const LogRequest&) {}, nullptr, &reading, &error))
          << error;
      state = reading.end;
    }
  }
}

// A log cut short while its parts are read is damaged once: its reading ends at the first
// part that broke off, as a reading from its start ends where the file now does.
TEST(LogParts, ALogThatShrinksWhileItsPartsAreReadIsDamagedOnce) {
  ScratchFolder folder;
  std::string path = folder.Write("access.log", CombinedPages(0, 20000));
  int64_t size = 0;
  std::string error;
  ASSERT_TRUE(IsPlainFile(path, &size, &error)) << error;
  std::vector<LogPart> parts;
  ASSERT_TRUE(SplitPlainFile(path, size, 4, &parts, &error)) << error;
  FileFormat format;
  ASSERT_TRUE(DetectFileFormat(path, nullptr, &format, &error)) << error;
  bool cut = false;
  ProgressCallback progress = [&](const InputProgress&) {
    if (!cut)
      cut = truncate(path.c_str(), size / 2) == 0;
  };
  std::vector<PartReading> readings(parts.size());
  int64_t visited = 0;
  for (size_t k = 0; k < parts.size(); ++k) {
    ReadingState start;
    ASSERT_TRUE(GuessPartStart(path, parts[k].begin, format, &start, &error)) << error;
    ASSERT_TRUE(ReadLogPart(
        path, parts[k], format, start, [&](const LogRequest&) { ++visited; }, progress,
        &readings[k], &error))
        << error;
  }
  ASSERT_TRUE(cut);
  LogFileTally file = JoinParts(path, format, parts, readings, size);
  EXPECT_TRUE(file.input.shrank) << "shrank";
  EXPECT_NE(file.damage, "") << "damage";
  EXPECT_EQ(file.input.size, size) << "size";
  EXPECT_LT(file.input.readTo, size) << "read to";
  EXPECT_EQ(file.malformed, 0) << "no line cut at the end";
  EXPECT_GT(file.requests, 0) << "requests";
  EXPECT_LT(file.requests, 20000) << "requests";
}

// ---- The program, -j 1 against many jobs -----------------------------------------------------

// A run's time limit: the heaviest, every fixture cut into parts of 7 bytes, takes some 15 s
// under the sanitizers on a busy machine.
constexpr double RunSeconds = 120;

struct ProgramRun {
  int status = -1;
  std::string graph, said;
  std::string took; // how long it ran, or that it was stopped at the time limit
};

// Runs the program in `folder` with `arguments`, in the `environment` given as the shell's
// NAME=VALUE words.
ProgramRun RunIn(const ScratchFolder& folder, const std::string& environment,
                 const std::string& arguments) {
  std::string output, error;
  auto start = std::chrono::steady_clock::now();
  ChildEnd end =
      RunShellCommand(folder.path, environment + " " GRAPHVIEW_REFERERS_PROGRAM " " + arguments,
                      RunSeconds, &output, &error);
  double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  ProgramRun run;
  run.status = end.signal == 0 ? end.status : -1;
  run.said = error;
  char took[64];
  std::snprintf(took, sizeof took, end.status == -1 ? "stopped at its limit of %.0f s" : "%.1f s",
                end.status == -1 ? RunSeconds : seconds);
  run.took = took;
  FILE* file = std::fopen(folder.Path("graph.txt").c_str(), "rb");
  if (file != nullptr) {
    std::fclose(file);
    run.graph = ReadFile(folder.Path("graph.txt"));
    unlink(folder.Path("graph.txt").c_str());
  }
  return run;
}

std::vector<std::string> Fixtures() {
  std::vector<std::string> names;
  DIR* folder = opendir(GRAPHVIEW_LOG_FIXTURES);
  for (dirent* entry; folder != nullptr && (entry = readdir(folder)) != nullptr;) {
    std::string name = entry->d_name;
    if (name.size() > 4 && name.substr(name.size() - 4) == ".log")
      names.push_back(name);
  }
  if (folder != nullptr)
    closedir(folder);
  return names;
}

// Every fixture, alone and all together, with each option set: the graph, what is said and the
// exit status of many jobs, each log cut into parts of a few hundred bytes, and of rows kept
// out of memory, are those of one job that keeps them all.
// One case an option set and a kind of run, so that each stays within a test's time under the
// sanitizers.
struct ProgramVariant {
  const char* environment;
  const char* arguments;
};
const std::vector<ProgramVariant> ManyJobs = {
    {"GRAPHVIEW_REFERERS_PART_BYTES=300", "-j 5"},
    {"GRAPHVIEW_REFERERS_PART_BYTES=7", "-j 5"},
};
// Rows written out of memory after every few (-S 1b), at one job and many, with the logs cut
// into parts and read whole by a thread (whose rows go into the shards as they come).
const std::vector<ProgramVariant> RowsOutOfMemory = {
    {"", "-j 1 -S 1b"},
    {"GRAPHVIEW_REFERERS_PART_BYTES=300", "-j 5 -S 1b"},
    {"GRAPHVIEW_REFERERS_PART_BYTES=100000000", "-j 5 -S 1b"},
};

class LogPartsWithOptions
    : public ::testing::TestWithParam<std::tuple<const char*, const std::vector<ProgramVariant>*>> {
};

TEST_P(LogPartsWithOptions, EveryFixtureGivesWithManyJobsWhatItGivesWithOne) {
  const std::string options = std::get<0>(GetParam());
  const std::vector<ProgramVariant>& runs = *std::get<1>(GetParam());
  ScratchFolder folder;
  std::vector<std::string> logs;
  std::string all;
  for (const std::string& name : Fixtures()) {
    logs.push_back(std::string("'") + GRAPHVIEW_LOG_FIXTURES + "/" + name + "'");
    all += " " + logs.back();
  }
  ASSERT_FALSE(logs.empty());
  logs.push_back(all);
  // Counts of some of them, read with the rest: a counts file is merged in its place.
  ASSERT_EQ(RunIn(folder, "", "--counts -o some.counts " + logs[0] + " " + logs[1]).status, 0);
  logs.push_back("some.counts" + all);
  for (const std::string& log : logs) {
    std::string what = "[" + options + "] " + log.substr(0, 12) + log.substr(log.rfind('/'));
    ProgramRun one = RunIn(folder, "", "-o graph.txt -j 1 " + options + " " + log);
    for (const ProgramVariant& run : runs) {
      ProgramRun many =
          RunIn(folder, run.environment,
                "-o graph.txt " + std::string(run.arguments) + " " + options + " " + log);
      // A failure says how long each run took: a run stopped at its limit differs in all.
      const std::string how = what + " " + run.environment + " " + run.arguments +
                              " (-j 1: " + one.took + ", this run: " + many.took + ")";
      EXPECT_EQ(many.status, one.status) << how << ": exit status";
      EXPECT_EQ(many.graph, one.graph) << how << ": graph";
      EXPECT_EQ(many.said, one.said) << how << ": said";
    }
  }
}

// The fixtures made by curl are bots to the page-view rules: --keep-bots reads them as pages.
INSTANTIATE_TEST_SUITE_P(
    OptionSets, LogPartsWithOptions,
    ::testing::Combine(::testing::Values("", "-q", "-H shop.example.net", "-s 2xx -n 5 -e 3",
                                         "-f combined", "--counts", "--counts -H shop.example.net",
                                         "--keep-bots", "--keep-bots -H shop.example.net"),
                       ::testing::Values(&ManyJobs, &RowsOutOfMemory)));

} // namespace

namespace {

// Counted apart and merged, whole or shard by shard, requests give the counts of them all,
// and so do shards kept apart until they are named: the site's evidence, its hosts with and
// without "www." and the reloads known only once the site is are then gathered shard by shard.
TEST(LogParts, CountsMergedWholeOrInShardsAreTheCountsOfAll) {
  auto request = [](const char* host, const char* target, const char* referer, int status) {
    LogRequest made;
    made.host = host;
    made.target = target;
    made.referer = referer;
    made.status = status;
    return made;
  };
  struct {
    const char* name;
    std::vector<LogRequest> requests;
  } cases[] = {
      {"hosts in the log",
       {request("", "/a", "http://shop.example.net/b", 200),
        request("", "/b", "https://www.google.com/search?q=1", 200),
        request("shop.example.net", "/c?x=1", "http://shop.example.net/a", 304),
        request("other.example", "/d", "-", 200),
        request("", "/a", "http://shop.example.net/b", 200),
        request("", "/gone", "http://shop.example.net/a", 404),
        request("10.0.0.1", "/e", "//evil.example/x", 200)}},
      {"a tie of two guessed sites, the first by name chosen",
       {request("", "/x", "http://beta.example/y", 200),
        request("", "/y", "http://www.beta.example/x", 200),
        request("", "/x", "http://alpha.example/y", 200),
        request("", "/y", "https://alpha.example/x", 200),
        request("", "/x", "https://www.google.com/", 200)}},
      {"a guessed site ahead by the paths of its www host",
       {request("", "/x", "http://alpha.example/y", 200),
        request("", "/y", "http://alpha.example/x", 200),
        request("", "/x", "http://beta.example/y", 200),
        request("", "/y", "http://beta.example/x", 200),
        request("", "/z", "http://www.beta.example/x", 200),
        request("", "/x", "http://www.beta.example/z", 200)}},
      {"a guessed site ahead by its paths of its own, the other's shared by its hosts",
       {request("", "/y", "http://alpha.example/x", 200),
        request("", "/z", "http://alpha.example/y", 200),
        request("", "/w", "http://alpha.example/z", 200),
        request("", "/y", "http://beta.example/x", 200),
        request("", "/z", "http://www.beta.example/x", 200),
        request("", "/w", "http://beta.example/y", 200),
        request("", "/x", "http://www.beta.example/y", 200),
        request("", "/w", "http://www.beta.example/x", 200),
        request("", "/z", "http://beta.example/y", 200)}},
      {"a guessed site ahead by its links, the other's made again by its hosts",
       {request("", "/y", "http://alpha.example/x", 200),
        request("", "/x", "http://alpha.example/y", 200),
        request("", "/z", "http://alpha.example/x", 200),
        request("", "/y", "http://beta.example/x", 200),
        request("", "/y", "http://www.beta.example/x", 200),
        request("", "/x", "http://beta.example/y", 200),
        request("", "/x", "https://www.beta.example/y", 200)}},
      {"reloads known once the site is guessed",
       {request("", "/a", "http://shop.example/b", 200),
        request("", "/b", "http://www.shop.example/a", 200),
        request("", "/a", "http://www.shop.example/a", 200),
        request("", "/b", "https://shop.example/b", 200),
        request("", "/b", "https://www.google.com/", 200),
        request("", "/c", "http://10.0.0.1/a", 200)}},
      // Kept out of memory, a row whose path is no page (yet) comes back where it counts.
      {"a path requested only after its row was written out",
       {request("", "/a", "http://late.example/deep", 200),
        request("", "/b", "http://early.example/a", 200),
        request("", "/deep", "http://late.example/b", 200)}},
      {"the guessed site's own paths written out, with and without www",
       {request("", "/a", "http://shop.example/b", 200),
        request("", "/b", "http://www.shop.example/a", 200),
        request("", "/a", "http://www.shop.example/never", 200),
        request("", "/b", "https://shop.example/gone", 200),
        request("", "/b", "https://shop.example/gone", 200),
        request("", "/a", "https://other.example/x", 200)}},
      {"the log's hosts' own paths written out, with and without www",
       {request("shop.example", "/a", "http://www.shop.example/never", 200),
        request("shop.example", "/b", "http://shop.example/gone", 200),
        request("shop.example", "/b", "http://other.example/x", 200),
        request("www.shop.example", "/b", "http://shop.example/a", 200)}},
      {"another site's rows all given back for their paths being pages",
       {request("", "/a", "http://s.example/p1", 200),
        request("", "/a", "http://s.example/p2", 200),
        request("", "/p1", "http://w.example/a", 200),
        request("", "/p2", "http://w.example/p1", 200),
        request("", "/a", "http://w.example/p2", 200)}},
      {"more requests than wait on their way into a table, each row many times", {}},
  };
  for (int i = 0; i < 70; ++i)
    cases[std::size(cases) - 1].requests.push_back(
        request("", ("/p" + std::to_string(i % 23)).c_str(),
                i % 3 == 0 ? "-" : ("http://shop.example/p" + std::to_string(i % 5)).c_str(), 200));
  for (const auto& c : cases)
    for (const std::vector<const char*>& words : OptionSets()) {
      Options options = OptionsOf(words);
      std::string what = Described(c.name, words);
      const std::vector<LogRequest>& requests = c.requests;
      for (size_t split = 0; split <= requests.size(); ++split) {
        RequestCounts all(options.rules, options.statuses), first(options.rules, options.statuses),
            second(options.rules, options.statuses);
        for (size_t i = 0; i < requests.size(); ++i) {
          all.Add(requests[i]);
          (i < split ? first : second).Add(requests[i]);
        }
        Outcome expected = OutcomeOf(&all, LogFileTally());

        // Rows written out of memory after every row or so.
        RequestCounts spilled(options.rules, options.statuses);
        spilled.SpillPast(1);
        for (const LogRequest& made : requests)
          spilled.Add(made);
        ExpectSame(expected, OutcomeOf(&spilled, LogFileTally()), what + ", written out");
        EXPECT_EQ(spilled.Error(), "") << what << ", written out: error";

        RequestCounts merged(options.rules, options.statuses);
        merged.Merge(first);
        merged.Merge(second);
        ExpectSame(expected, OutcomeOf(&merged, LogFileTally()),
                   what + ", whole, split at " + std::to_string(split));

        for (size_t shards = 2; shards <= 5; ++shards) {
          first.PrepareShards(shards);
          second.PrepareShards(shards);
          const std::string at =
              ", split at " + std::to_string(split) + ", " + std::to_string(shards) + " shards";
          RequestCounts sharded(options.rules, options.statuses);
          for (size_t shard = 0; shard < shards; ++shard) {
            RequestCounts piece(options.rules, options.statuses);
            piece.MergeShard(first, shard, shards);
            piece.MergeShard(second, shard, shards);
            sharded.Merge(piece);
          }
          sharded.MergeTallies(first);
          sharded.MergeTallies(second);
          ExpectSame(expected, OutcomeOf(&sharded, LogFileTally()), what + ", in shards" + at);

          // Kept apart to the end, each shard's rows also written out of memory as they come.
          for (int64_t budget : {0, 1}) {
            std::vector<std::unique_ptr<RequestCounts>> pieces;
            for (size_t shard = 0; shard < shards; ++shard) {
              pieces.push_back(std::make_unique<RequestCounts>(options.rules, options.statuses));
              pieces.back()->SpillPast(budget);
              pieces.back()->MergeShard(first, shard, shards);
              pieces.back()->MergeShard(second, shard, shards);
            }
            RequestCounts kept(options.rules, options.statuses);
            kept.MergeTallies(first);
            kept.MergeTallies(second);
            kept.KeepShards(std::move(pieces));
            const std::string how = budget == 0 ? ", shards kept" : ", shards kept, written out";
            ExpectSame(expected, OutcomeOf(&kept, LogFileTally()), what + how + at);
          }
        }

        // The second requests counted in the memory of a table whose rows went elsewhere, as
        // the next part a thread reads is, count as in a table of their own.
        RequestCounts gone(options.rules, options.statuses), room(options.rules, options.statuses),
            again(options.rules, options.statuses);
        for (size_t i = 0; i < split; ++i)
          gone.Add(requests[i]);
        room.TakeRoomOf(&gone);
        again.TakeRoomOf(&room);
        for (size_t i = split; i < requests.size(); ++i)
          again.Add(requests[i]);
        RequestCounts roomed(options.rules, options.statuses);
        roomed.Merge(first);
        roomed.Merge(again);
        ExpectSame(expected, OutcomeOf(&roomed, LogFileTally()),
                   what + ", the second in the first's room, split at " + std::to_string(split));
        if (options.rules.siteHosts.empty()) { // with --host, rows are named as they come
          EXPECT_EQ(gone.Rows(), 0u) << what << ": rows left where the room was taken";
        }
      }
    }
}

} // namespace

namespace {

// Parts read one after another, each in the table (and with the strings) of the part before
// it once that part's rows went into the shards, as the threads read them, put into the same
// shards give the counts of all their requests: what a shard found of the strings for the
// part before serves the next only while the shard's strings keep their numbering, which
// writing rows out of memory changes.
TEST(LogParts, PartsReadInTheTableOfThePartBeforeAddUpInShards) {
  auto request = [](const std::string& target, const std::string& referer, int status = 200) {
    LogRequest made;
    made.target = target;
    made.referer = referer;
    made.status = status;
    return made;
  };
  // Links among `pages` pages of the site, every page from every page but itself: many rows
  // of few strings, which the next part's table takes.
  auto links = [&request](int pages, const std::string& prefix) {
    std::vector<LogRequest> made;
    for (int to = 0; to < pages; ++to)
      for (int from = 0; from < pages; ++from)
        if (from != to)
          made.push_back(request(prefix + std::to_string(to),
                                 "http://shop.example.net" + prefix + std::to_string(from)));
    return made;
  };
  auto joined = [](std::vector<LogRequest> first, const std::vector<LogRequest>& second) {
    first.insert(first.end(), second.begin(), second.end());
    return first;
  };
  // Referers of other sites, whose paths are no page: the rows a shard past its budget
  // writes out, its strings renumbered.
  std::vector<LogRequest> elsewhere;
  for (int i = 0; i < 12; ++i)
    elsewhere.push_back(
        request("/p" + std::to_string(i % 5),
                "https://other" + std::to_string(i % 3) + ".example/x" + std::to_string(i),
                i % 4 == 0 ? 404 : 200));
  struct {
    const char* name;
    std::vector<LogRequest> first, second;
  } cases[] = {
      {"the second part naming the first's strings only", links(8, "/p"), links(8, "/p")},
      {"the second part naming new strings after the first's", links(8, "/p"),
       joined(links(6, "/q"), links(8, "/p"))},
      {"other sites' referers in both parts", joined(links(8, "/p"), elsewhere),
       joined(elsewhere, joined(links(7, "/p"), links(5, "/r")))},
      {"strings many against the rows, not taken", elsewhere, joined(elsewhere, links(3, "/p"))},
      {"an empty first part", {}, links(6, "/p")},
  };
  for (const auto& c : cases)
    for (const std::vector<const char*>& words : OptionSets()) {
      Options options = OptionsOf(words);
      std::string what = Described(c.name, words);
      RequestCounts all(options.rules, options.statuses);
      for (const LogRequest& made : joined(c.first, c.second))
        all.Add(made);
      Outcome expected = OutcomeOf(&all, LogFileTally());
      for (size_t shards : {2, 3, 5})
        for (int64_t budget : {0, 1})
          for (bool sameTable : {false, true}) {
            std::vector<std::unique_ptr<RequestCounts>> pieces;
            for (size_t shard = 0; shard < shards; ++shard) {
              pieces.push_back(std::make_unique<RequestCounts>(options.rules, options.statuses));
              pieces.back()->SpillPast(budget);
            }
            RequestCounts first(options.rules, options.statuses),
                room(options.rules, options.statuses), second(options.rules, options.statuses);
            for (const LogRequest& made : c.first)
              first.Add(made);
            first.PrepareShards(shards);
            for (size_t shard = 0; shard < shards; ++shard)
              pieces[shard]->MergeShard(first, shard, shards);
            // Or read on in the same table once its rows are forgotten, as a thread's table of
            // a log it reads whole is.
            RequestCounts* next = sameTable ? &first : &second;
            if (!sameTable)
              room.TakeRoomOf(&first);
            first.ForgetRows();
            if (!sameTable)
              second.TakeRoomOf(&room);
            for (const LogRequest& made : c.second)
              next->Add(made);
            next->PrepareShards(shards);
            for (size_t shard = 0; shard < shards; ++shard)
              pieces[shard]->MergeShard(*next, shard, shards);
            RequestCounts kept(options.rules, options.statuses);
            kept.MergeTallies(first);
            if (!sameTable)
              kept.MergeTallies(second);
            kept.KeepShards(std::move(pieces));
            ExpectSame(expected, OutcomeOf(&kept, LogFileTally()),
                       what + ", " + std::to_string(shards) + " shards" +
                           (budget > 0 ? ", written out" : "") +
                           (sameTable ? ", read on in the same table" : ""));
          }
    }
}

} // namespace

namespace {

// What -j and --part refuse, with exit status 2 and nothing written.
TEST(LogParts, JobsAndPartsRefuseWhatTheyCannotRead) {
  ScratchFolder folder;
  folder.Write("access.log", CombinedPages(0, 40));
  struct {
    const char* name;
    const char* arguments;
    const char* said; // a part of the message
  } cases[] = {
      {"no jobs", "-j 0 access.log", "not a number of jobs"},
      {"jobs not a number", "--jobs=many access.log", "not a number of jobs"},
      {"a part after the last", "--part 3/2 access.log", "not a part K/N"},
      {"a part 0", "--part 0/2 access.log", "not a part K/N"},
      {"a part without N", "--part 1 access.log", "not a part K/N"},
      {"a part of a gzip log", "--part 1/2 access.log.gz", "--part reads a plain file"},
      {"a part of standard input", "--part 1/2 - < access.log", "--part reads a plain file"},
      {"a part of a missing log", "--part 1/2 missing.log", "cannot read missing.log"},
  };
  ASSERT_EQ(system(("gzip -k " + folder.Path("access.log")).c_str()), 0);
  for (const auto& c : cases) {
    ProgramRun run = RunIn(folder, "", std::string("-o graph.txt ") + c.arguments);
    EXPECT_EQ(run.status, 2) << c.name << ": exit status";
    EXPECT_NE(run.said.find(c.said), std::string::npos) << c.name << ": said " << run.said;
    EXPECT_EQ(run.graph, "") << c.name << ": graph";
  }
}

} // namespace

namespace {

// A temporary file that cannot be made or written, for the rows kept out of memory, is an
// error: exit status 2 and nothing written, never a graph that misses their requests.
TEST(LogParts, RowsThatCannotBeKeptOutOfMemoryWriteNothing) {
  ScratchFolder folder;
  std::string log;
  for (int i = 0; i < 3000; ++i)
    log += Combined("/p" + std::to_string(i % 7),
                    "https://forum.example.org/t/" + std::to_string(i) + "-a-thread-of-its-own");
  folder.Write("access.log", log);
  // A file system with no room: a tmpfs of one page, mounted here, when this may mount one.
  const std::string full = folder.Path("full");
  ASSERT_EQ(mkdir(full.c_str(), 0700), 0);
  bool mounted = geteuid() == 0 && mount("tmpfs", full.c_str(), "tmpfs", 0, "size=4k") == 0;
  struct Unmount {
    const std::string& at;
    bool mounted;
    ~Unmount() {
      if (mounted)
        umount(at.c_str());
    }
  } unmount{full, mounted};
  struct {
    const char* name;
    std::string environment, arguments;
    const char* said; // a part of the message
  } cases[] = {
      {"TMPDIR a missing folder", "TMPDIR=" + folder.Path("missing"), "-S 1b",
       "nothing written: cannot make the rows kept out of memory in a temporary file in "},
      {"-T a missing folder", "", "-S 1b -T missing",
       "nothing written: cannot make the rows kept out of memory in a temporary file in "
       "missing: No such file or directory"},
      {"-T a full file system", "", "-S 1b -T full",
       "nothing written: cannot write the rows kept out of memory in a temporary file in full: "
       "No space left on device"},
  };
  for (const auto& c : cases) {
    if (std::string(c.name).find("full") != std::string::npos && !mounted) {
      // Mounting a tmpfs takes root, and a system that lets it.
      std::printf("skipped %s: no tmpfs could be mounted here\n", c.name);
      continue;
    }
    for (const char* jobs : {"-j 1", "-j 3"}) {
      const std::string what = std::string(c.name) + " " + jobs;
      ProgramRun run = RunIn(folder, "GRAPHVIEW_REFERERS_PART_BYTES=20000 " + c.environment,
                             std::string("-o graph.txt --keep-bots ") + jobs + " " + c.arguments +
                                 " access.log");
      EXPECT_EQ(run.status, 2) << what << ": exit status";
      EXPECT_NE(run.said.find(c.said), std::string::npos) << what << ": said " << run.said;
      EXPECT_EQ(run.graph, "") << what << ": graph";
    }
  }
}

// Rows a shard kept out of memory that cannot be read back whole are the error of the table
// that kept the shards, after the naming as before it, even with the shards gone: never a
// graph that misses their requests, reported as written.
TEST(LogParts, RowsAShardCannotReadBackAreAnErrorOnceNamed) {
  ScratchFolder folder;
  SetTemporaryFolder(folder.path);
  struct ResetFolder {
    ~ResetFolder() { SetTemporaryFolder(""); }
  } reset;
  Options options = OptionsOf({});
  RequestCounts all(options.rules, options.statuses);
  for (int i = 0; i < 200; ++i) {
    LogRequest made;
    made.target = "/p" + std::to_string(i % 7);
    made.referer = "https://forum.example.org/t/" + std::to_string(i) + "-a-thread-of-its-own";
    made.status = 200;
    all.Add(made);
  }
  const size_t shards = 3;
  all.PrepareShards(shards);
  std::vector<std::unique_ptr<RequestCounts>> pieces;
  for (size_t shard = 0; shard < shards; ++shard) {
    pieces.push_back(std::make_unique<RequestCounts>(options.rules, options.statuses));
    pieces.back()->SpillPast(1);
    pieces.back()->MergeShard(all, shard, shards);
  }
  RequestCounts kept(options.rules, options.statuses);
  kept.MergeTallies(all);
  kept.KeepShards(std::move(pieces));
  ASSERT_EQ(kept.Error(), "") << "before the files were cut";
  // Every file the rows went to, cut to nothing: each is open here, and named by its folder.
  int cut = 0;
  DIR* descriptors = opendir("/proc/self/fd");
  ASSERT_NE(descriptors, nullptr);
  while (dirent* entry = readdir(descriptors)) {
    char target[4096];
    std::string link = std::string("/proc/self/fd/") + entry->d_name;
    ssize_t length = readlink(link.c_str(), target, sizeof(target) - 1);
    if (length <= 0 || std::string(target, size_t(length)).rfind(folder.path + "/", 0) != 0)
      continue;
    ASSERT_EQ(ftruncate(std::atoi(entry->d_name), 0), 0) << link;
    ++cut;
  }
  closedir(descriptors);
  ASSERT_GT(cut, 0) << "no file of rows kept out of memory in " << folder.path;
  WeightedGraph graph;
  kept.Finish(&graph);
  EXPECT_NE(kept.Error().find("cannot read the rows kept out of memory"), std::string::npos)
      << "error: " << kept.Error();
}

// Each part of a fixture counted by a run of its own with --counts --part K/N, and the counts
// merged by another run: the graph and the summary of one run over the whole log.
TEST(LogParts, PartsCountedApartAndMergedGiveTheWholeLog) {
  ScratchFolder folder;
  for (const std::string& name : Fixtures()) {
    const std::string log = std::string("'") + GRAPHVIEW_LOG_FIXTURES + "/" + name + "'";
    for (std::string options : {"", "-H shop.example.net -q"}) {
      ProgramRun whole = RunIn(folder, "", "-o graph.txt -j 1 " + options + " " + log);
      for (int count : {2, 5}) {
        std::string counts;
        for (int k = 1; k <= count; ++k) {
          std::string file = "part" + std::to_string(k) + ".counts";
          std::string part = std::to_string(k) + "/" + std::to_string(count);
          ASSERT_EQ(RunIn(folder, "",
                          "--counts --part " + part + " -o " + file + " " + options + " " + log)
                        .status,
                    0)
              << name << " " << part;
          counts += " " + file;
        }
        ProgramRun merged = RunIn(folder, "", "-o graph.txt " + options + counts);
        std::string what = name + " [" + options + "] in " + std::to_string(count);
        EXPECT_EQ(merged.status, whole.status) << what << ": exit status";
        EXPECT_EQ(merged.graph, whole.graph) << what << ": graph";
        EXPECT_EQ(merged.said, whole.said) << what << ": said";
      }
    }
  }
}

} // namespace
