// Counts files: the fields that keep every byte, the graph and the summary of counts merged
// in every way a site would shard its logs being those of one run over all of them, and the
// counts files that are refused.
#include "child_process.h"
#include "referers/counts_file.h"
#include "scratch_folder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

using namespace referers;

namespace {

// ---- Fields ---------------------------------------------------------------------------------

TEST(CountsFields, EveryByteIsKeptAsUtf8WithoutTabsOrLineEnds) {
  struct {
    const char* name;
    std::string bytes;
    std::string field;
  } cases[] = {
      {"plain text as it is", "/shop/item-2.html", "/shop/item-2.html"},
      {"an empty field", "", ""},
      {"a backslash doubled", "a\\b", "a\\\\b"},
      {"tab, LF and CR by letter", "a\tb\nc\rd", "a\\tb\\nc\\rd"},
      {"NUL and another control byte", std::string("a\0b\x1b", 4), "a\\x00b\\x1B"},
      {"DEL", "\x7f", "\\x7F"},
      {"a whole two-byte character kept", "caf\xc3\xa9", "caf\xc3\xa9"},
      {"a four-byte character kept", "\xf0\x9f\x98\x80", "\xf0\x9f\x98\x80"},
      {"a lone lead byte", "a\xc3", "a\\xC3"},
      {"a lone continuation byte", "\x80z", "\\x80z"},
      {"an overlong form", "\xc0\xaf", "\\xC0\\xAF"},
      {"a surrogate", "\xed\xa0\x80", "\\xED\\xA0\\x80"},
      {"a C1 control, whole but a control", "\xc2\x85", "\\xC2\\x85"},
      {"a character cut short by the end", "\xe2\x82", "\\xE2\\x82"},
      {"what looks like an escape is escaped", "\\x41", "\\\\x41"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(EscapeCountsField(c.bytes), c.field) << c.name << ": field";
    std::string back;
    EXPECT_TRUE(UnescapeCountsField(c.field, &back)) << c.name << ": read back";
    EXPECT_EQ(back, c.bytes) << c.name << ": bytes read back";
  }
}

TEST(CountsFields, AnEscapeThatIsNoneIsRefused) {
  struct {
    const char* name;
    std::string field;
  } cases[] = {
      {"a backslash at the end", "a\\"},
      {"an unknown letter", "\\q"},
      {"one hex digit, then the end", "\\x4"},
      {"no hex digits", "\\xZZ1"},
  };
  for (const auto& c : cases) {
    std::string bytes;
    EXPECT_FALSE(UnescapeCountsField(c.field, &bytes)) << c.name;
  }
}

// ---- Running it ---------------------------------------------------------------------------

constexpr double TimeLimit = 60;

std::string Fixture(const std::string& name) {
  return std::string(GRAPHVIEW_LOG_FIXTURES) + "/" + name;
}

struct Outcome {
  int status = -1;
  std::string error; // what it said on standard error
  std::string graph; // the file it wrote, or empty
};

// Runs `command` (the program is $P) with /bin/sh in `folder`, and reads `output` after.
Outcome RunIn(const std::string& folder, const std::string& command, const std::string& output) {
  std::string out, error;
  ChildEnd end = RunShellCommand(folder, "P='" GRAPHVIEW_REFERERS_PROGRAM "'; " + command,
                                 TimeLimit, &out, &error);
  Outcome run;
  run.status = end.signal == 0 ? end.status : -1;
  run.error = error;
  run.graph = ReadFile(folder + "/" + output);
  return run;
}

// A step before the run compared: it must succeed, and what it says is kept in a file.
void Step(const std::string& folder, const std::string& command) {
  Outcome run = RunIn(folder, "{ " + command + "; } 2>>steps.err", "");
  ASSERT_TRUE(run.status == 0 || run.status == 1) << command << "\n"
                                                  << ReadFile(folder + "/steps.err");
}

std::string Words(const std::vector<std::string>& words) {
  std::string line;
  for (const std::string& word : words)
    line += " '" + word + "'";
  return line;
}

// Merging by text alone, as the manual shows it: the first line of one file, then every row
// of all of them sorted byte for byte and equal keys summed, the count being the last field.
const char* const SortAndSum =
    "{ head -n 1 \"$1\"; tail -q -n +2 \"$@\" | LC_ALL=C sort | awk -F '\\t' '"
    "{ key = $1; for (i = 2; i < NF; i++) key = key \"\\t\" $i; "
    "if (NR > 1 && key != last) printf \"%s\\t%.0f\\n\", last, sum; "
    "if (key != last) sum = 0; last = key; sum += $NF } "
    "END { if (NR > 0) printf \"%s\\t%.0f\\n\", last, sum }'; }";

// Writes the counts of each log (a path in `logs`) to c<i>.counts in `folder`, and returns
// their names.
std::vector<std::string> CountsOfEach(const std::string& folder, const std::string& options,
                                      const std::vector<std::string>& logs) {
  std::vector<std::string> counts;
  for (size_t i = 0; i < logs.size(); ++i) {
    counts.push_back("c" + std::to_string(i) + ".counts");
    Step(folder, "\"$P\" " + options + " --counts -o " + counts.back() + Words({logs[i]}));
  }
  return counts;
}

// The ways a site shards its logs: each sets up its counts in `folder`, counted with the
// options `counting` (and merged into other counts with `merging`), and returns the arguments
// of the run that makes the graph of them.
using Sharding = std::string (*)(const std::string& folder, const std::string& counting,
                                 const std::string& merging, const std::vector<std::string>& logs);

std::string EachLogItsOwnCounts(const std::string& folder, const std::string& counting,
                                const std::string&, const std::vector<std::string>& logs) {
  return Words(CountsOfEach(folder, counting, logs));
}

// A day's counts merged into a week's: the counts of each log, merged in threes by --counts,
// and those merged.
std::string CountsOfCounts(const std::string& folder, const std::string& counting,
                           const std::string& merging, const std::vector<std::string>& logs) {
  std::vector<std::string> counts = CountsOfEach(folder, counting, logs), groups;
  for (size_t start = 0; start < counts.size(); start += 3) {
    groups.push_back("g" + std::to_string(start) + ".counts");
    std::vector<std::string> group(counts.begin() + start,
                                   counts.begin() + std::min(start + 3, counts.size()));
    Step(folder, "\"$P\" " + merging + " --counts -o " + groups.back() + Words(group));
  }
  return Words(groups);
}

std::string SortedAndSummedByText(const std::string& folder, const std::string& counting,
                                  const std::string&, const std::vector<std::string>& logs) {
  std::vector<std::string> counts = CountsOfEach(folder, counting, logs);
  Step(folder, std::string("merge() ") + SortAndSum + "; merge" + Words(counts) + " >all.counts");
  return " all.counts";
}

// The first log read as a log, the second's counts compressed, the third's on standard
// input, the rest as counts files.
std::string LogsAndCountsMixed(const std::string& folder, const std::string& counting,
                               const std::string&, const std::vector<std::string>& logs) {
  std::vector<std::string> rest(logs.begin() + 1, logs.end());
  std::vector<std::string> counts = CountsOfEach(folder, counting, rest);
  Step(folder, "gzip -n " + counts[0]);
  std::string arguments = Words({logs[0], counts[0] + ".gz", "-"});
  for (size_t i = 2; i < counts.size(); ++i)
    arguments += Words({counts[i]});
  return arguments + " <" + counts[1];
}

// The counts of all but the last log merged by text, on standard input, where the run knows
// what they hold only as it reads them, then the last log read as a log.
std::string CountsOnStandardInputThenALog(const std::string& folder, const std::string& counting,
                                          const std::string&,
                                          const std::vector<std::string>& logs) {
  std::vector<std::string> rest(logs.begin(), logs.end() - 1);
  std::vector<std::string> counts = CountsOfEach(folder, counting, rest);
  Step(folder, std::string("merge() ") + SortAndSum + "; merge" + Words(counts) + " >rest.counts");
  return " -" + Words({logs.back()}) + " <rest.counts";
}

const struct {
  const char* name;
  Sharding sharding;
} Shardings[] = {
    {"each log its own counts", EachLogItsOwnCounts},
    {"counts of counts", CountsOfCounts},
    {"sorted and summed by text", SortedAndSummedByText},
    {"logs and counts mixed", LogsAndCountsMixed},
    {"counts on standard input, then a log", CountsOnStandardInputThenALog},
};

// The logs of every fixture, a log compressed and cut short, and one of no requests: made
// in `folder`, named from a folder inside it.
std::vector<std::string> EveryFixture(const ScratchFolder& folder) {
  // A log cut short in its compressed data: its warning and exit status go through counts.
  Step(folder.path,
       "gzip -n -c '" + Fixture("nginx-combined.log") + "' | head -c 200 >cut-short.log.gz");
  // A log of no requests, whose counts are written all the same, for the summary's sake.
  folder.Write("no-requests.log", "not a request\n\x01\n");
  std::vector<std::string> all = {"../cut-short.log.gz", "../no-requests.log"};
  for (const char* name :
       {"apache-combined.log", "apache-common.log", "apache-escapes.log",
        "apache-other_vhosts_access.log", "caddy-escapes-and-errors.log", "caddy-json.log",
        "iis-w3c.log", "lighttpd-access.log", "nginx-combined.log", "nginx-escapes.log",
        "nginx-no-page.log", "nginx-origin-referers.log", "nginx-reload.log",
        "nginx-tls-probes.log", "varnishncsa.log"})
    all.push_back(Fixture(name));
  return all;
}

// The logs whose site is guessed from the evidence of them all: they record no hosts.
std::vector<std::string> GuessedSiteLogs() {
  return {Fixture("apache-combined.log"), Fixture("lighttpd-access.log"),
          Fixture("nginx-combined.log"), Fixture("nginx-origin-referers.log")};
}

struct MergeCase {
  const char* name;     // the test's, in words joined by _
  bool guessed;         // of the guessed site's logs, rather than of every fixture
  const char* single;   // the options of one run over the logs
  const char* counting; // those the counts are made with
  const char* merging;  // and those of their merge (and of a merge of counts into counts)
};

const MergeCase MergeCases[] = {
    {"every_fixture", false, "", "", ""},
    {"every_fixture_queries_kept", false, "-q", "-q", "-q"},
    {"every_fixture_one_status", false, "-s 200", "-s 200", "-s 200"},
    {"every_fixture_one_host_named", false, "-H shop.example.net", "-H shop.example.net",
     "-H shop.example.net"},
    {"every_fixture_hosts_named", false, "-H blog.example.org -H shop.example.net -q",
     "-H blog.example.org -H shop.example.net -q", "-H blog.example.org -H shop.example.net -q"},
    {"every_fixture_the_heaviest", false, "-n 5 -e 6", "-n 5 -e 6", "-n 5 -e 6"},
    // curl made the fixtures' requests: kept, they are the crawl's pages and edges.
    {"every_fixture_bots_kept", false, "--keep-bots", "--keep-bots", "--keep-bots"},
    {"every_fixture_all_kept", false, "--keep-bots --keep-static --keep-methods --keep-reloads",
     "--keep-bots --keep-static --keep-methods --keep-reloads",
     "--keep-bots --keep-static --keep-methods --keep-reloads"},
    {"guessed_site", true, "--keep-bots", "--keep-bots", "--keep-bots"},
    {"guessed_site_the_heaviest_edges", true, "-e 4 -s 2xx --keep-bots", "-e 4 -s 2xx --keep-bots",
     "-e 4 -s 2xx --keep-bots"},
    // Counts made with --host merged by a run that names none: the hosts are those the counts
    // were made with, as if the merge had named them, and the logs read beside the counts are
    // read as one run with those hosts reads them.
    {"one_host_merged_without_it", false, "-H shop.example.net --keep-bots",
     "-H shop.example.net --keep-bots", "--keep-bots"},
    {"hosts_merged_without_them", false, "-H blog.example.org -H shop.example.net -q",
     "-H blog.example.org -H shop.example.net -q", "-q"},
    {"one_host_merged_without_it_the_heaviest", false, "-H shop.example.net --keep-bots -n 3 -e 2",
     "-H shop.example.net --keep-bots", "--keep-bots -n 3 -e 2"},
};

// One case an option set, so that each stays within a test's time under the sanitizers.
class CountsMergedAsOneRun : public ::testing::TestWithParam<MergeCase> {};

// The graph and the summary of counts, however the logs were sharded and merged, are those
// of one run over all the logs in the order of their names: every fixture, with the options
// that change names, sites and what is written, a log compressed and cut short, and one of no
// requests.
TEST_P(CountsMergedAsOneRun, AnyShardingGivesTheGraphAndSummaryOfOneRun) {
  const MergeCase& c = GetParam();
  ScratchFolder folder;
  std::vector<std::string> logs = c.guessed ? GuessedSiteLogs() : EveryFixture(folder);
  std::string alone = folder.Path("single");
  mkdir(alone.c_str(), 0700);
  Outcome expected =
      RunIn(alone, std::string("\"$P\" ") + c.single + " -o graph.txt" + Words(logs), "graph.txt");
  // Every fixture holds a log cut short, which is damage.
  ASSERT_EQ(expected.status, c.guessed ? 0 : 1) << expected.error;
  for (const auto& s : Shardings) {
    std::string shard = folder.Path(s.name);
    mkdir(shard.c_str(), 0700);
    std::string arguments = s.sharding(shard, c.counting, c.merging, logs);
    Outcome merged =
        RunIn(shard, std::string("\"$P\" ") + c.merging + " -o graph.txt" + arguments, "graph.txt");
    EXPECT_EQ(merged.status, expected.status) << s.name << ": status\n" << merged.error;
    EXPECT_EQ(merged.graph, expected.graph) << s.name << ": graph";
    EXPECT_EQ(merged.error, expected.error) << s.name << ": summary";
  }
}

INSTANTIATE_TEST_SUITE_P(OptionSets, CountsMergedAsOneRun, ::testing::ValuesIn(MergeCases),
                         [](const ::testing::TestParamInfo<MergeCase>& info) {
                           return std::string(info.param.name);
                         });

// Counts of every log merged by --counts are the counts of one run over them all.
TEST(CountsMerged, CountsOfCountsAreTheCountsOfOneRun) {
  ScratchFolder folder;
  std::vector<std::string> logs = {Fixture("apache-other_vhosts_access.log"),
                                   Fixture("nginx-escapes.log"), Fixture("varnishncsa.log")};
  for (const char* options : {"--keep-bots", "-q -H shop.example.net --keep-bots"}) {
    Outcome single = RunIn(
        folder.path, std::string("\"$P\" --counts ") + options + Words(logs) + " >single.counts",
        "single.counts");
    std::vector<std::string> counts = CountsOfEach(folder.path, options, logs);
    Outcome merged = RunIn(
        folder.path, std::string("\"$P\" --counts -o merged.counts ") + options + Words(counts),
        "merged.counts");
    EXPECT_EQ(merged.status, 0) << options << ": status\n" << merged.error;
    EXPECT_EQ(merged.graph, single.graph) << options << ": counts";
    EXPECT_NE(single.graph.find("\nrequest\t"), std::string::npos) << options << ": rows";
  }
}

// ---- Refused ------------------------------------------------------------------------------

const char* const Start =
    "#graphview-referers counts 1\tstatus=200-299,304\tkeep-query=no\thost=\n";
const char* const Row = "request\t\t/\tnone\t\t\t\t";

// A counts file damaged or edited by hand is refused whole, its line named, and nothing is
// written: a graph or counts of part of it would be wrong without a word.
TEST(CountsRefused, ADamagedCountsFileIsRefusedWithItsLine) {
  struct {
    const char* name;
    std::string counts;
    std::string message;
  } cases[] = {
      {"a row short of a field", Start + std::string("request\t\t/\tnone\t\t\t5\n"),
       "line 2: a request row of 7 fields, where it has 8"},
      {"a row of a field too many", Start + std::string(Row) + "\t5\n",
       "line 2: a request row of 9 fields, where it has 8"},
      {"a count not a number", Start + std::string(Row) + "x\n", "line 2: the count \"x\" is not"},
      {"a negative count", Start + std::string(Row) + "-1\n", "line 2: the count \"-1\" is not"},
      {"a count beyond 64 bits", Start + std::string(Row) + "9223372036854775808\n",
       "line 2: the count \"9223372036854775808\" is not"},
      {"counts that overflow when summed",
       Start + std::string(Row) + "9223372036854775807\nrequest\t\t/a\tnone\t\t\t\t1\n",
       "line 3: the requests add up to more than a count holds"},
      {"tallies that overflow when summed",
       Start + std::string("tally\tdropped-by-status\t9223372036854775807\n") +
           "tally\tdropped-by-status\t1\n",
       "line 3: the dropped-by-status add up"},
      {"files' lines that overflow when summed",
       Start + std::string("file\ta\tlines\t9223372036854775807\nfile\tb\tlines\t1\n"),
       "line 3: the files' lines add up"},
      {"a request row of no requests", Start + std::string(Row) + "0\n",
       "line 2: a request row counts no requests"},
      {"a first line without the options", "#graphview-referers counts 1\n",
       "its rows were counted with no options named, and this run counts with status=200-299,304 "
       "keep-query=no host="},
      {"an unknown version", "#graphview-referers counts 2\tstatus=200-299,304\n",
       "line 1: counts of version \"2\", where this program reads version 1"},
      {"an escape that is none", Start + std::string("request\t\\q\t/\tnone\t\t\t\t1\n"),
       "line 2: field 2 holds a backslash that escapes nothing"},
      {"a referer of no kind", Start + std::string("request\t\t/\tsome\t\t\t\t1\n"),
       "line 2: the referer kind \"some\" is none of none, path and url"},
      {"a row of no kind", Start + std::string("bogus\t1\n"), "line 2: a row of no kind"},
      {"an empty line", Start + std::string("\n"), "line 2: a row of no kind"},
      {"a file's tally that is none", Start + std::string("file\ta\tbytes\t1\n"),
       "line 2: a file's row of 4 fields names no tally of one (\"bytes\")"},
      {"a file in a format that is none", Start + std::string("file\ta\tformat\tnone\t1\n"),
       "line 2: no log format is named \"none\""},
      {"a tally that is none", Start + std::string("tally\tsent-elsewhere\t1\n"),
       "line 2: a tally row names no tally (\"sent-elsewhere\")"},
  };
  for (const auto& c : cases) {
    for (const char* what : {"-o graph.txt", "--counts -o graph.txt"}) {
      ScratchFolder folder;
      folder.Write("bad.counts", c.counts);
      Outcome run = RunIn(folder.path, std::string("\"$P\" ") + what + " bad.counts", "graph.txt");
      EXPECT_EQ(run.status, 2) << c.name << ", " << what << ": status";
      EXPECT_NE(run.error.find("cannot read bad.counts: " + c.message), std::string::npos)
          << c.name << ", " << what << ": message\n"
          << run.error;
      EXPECT_EQ(access(folder.Path("graph.txt").c_str(), F_OK), -1)
          << c.name << ", " << what << ": nothing written";
    }
  }
}

// Counts cut short in their compressed data are refused, not merged in part.
TEST(CountsRefused, CompressedCountsCutShortAreRefused) {
  ScratchFolder folder;
  Step(folder.path, "\"$P\" --counts --keep-bots -o whole.counts '" +
                        Fixture("nginx-combined.log") +
                        "' && gzip -n -c whole.counts | head -c 300 >cut.counts.gz");
  Outcome run = RunIn(folder.path, "\"$P\" --keep-bots -o graph.txt cut.counts.gz", "graph.txt");
  EXPECT_EQ(run.status, 2) << run.error;
  EXPECT_NE(run.error.find("cannot read cut.counts.gz: damaged after line "), std::string::npos)
      << run.error;
  EXPECT_EQ(access(folder.Path("graph.txt").c_str(), F_OK), -1);
}

// Counts made with other options that shape the rows would merge into a graph no run makes:
// refused, saying both.
TEST(CountsRefused, CountsOfOtherOptionsAreRefusedNamingBoth) {
  struct {
    const char* counted; // the options the counts were made with
    const char* merged;  // and those of the run that reads them
    const char* message;
  } cases[] = {
      {"-q", "", "counted with keep-query=yes, and this run counts with keep-query=no"},
      {"-s 200", "-s 2xx", "counted with status=200, and this run counts with status=200-299"},
      // Counts of every host hold requests that counts of one host do not.
      {"", "-H shop.example.net",
       "counted with host=, and this run counts with host=shop.example.net"},
      {"--keep-bots", "", "keep-bots=yes, and this run counts with status="},
      {"--static-ext pdf", "--static-ext md", "static-ext=.pdf, and this run counts with "},
      {"--ignore-page /x", "", "ignore-page=/x, and this run counts with status="},
      {"-H a.example -H b.example", "-H b.example -H a.example",
       "counted with host=a.example,b.example, and this run counts with host=b.example,a.example"},
  };
  for (const auto& c : cases) {
    ScratchFolder folder;
    Step(folder.path, std::string("\"$P\" --counts -o made.counts ") + c.counted + " '" +
                          Fixture("nginx-combined.log") + "'");
    Outcome run = RunIn(
        folder.path, std::string("\"$P\" -o graph.txt ") + c.merged + " made.counts", "graph.txt");
    EXPECT_EQ(run.status, 2) << c.counted << " then " << c.merged << ": status";
    EXPECT_NE(run.error.find(c.message), std::string::npos)
        << c.counted << " then " << c.merged << ": message\n"
        << run.error;
    EXPECT_EQ(access(folder.Path("graph.txt").c_str(), F_OK), -1)
        << c.counted << " then " << c.merged << ": nothing written";
  }
}

// A merge that names no --host takes its hosts from its counts, which must then agree; and
// counts on standard input, which the run knows only as it reads them, cannot give their
// hosts to logs read before them. Refused, naming both, and nothing written.
TEST(CountsRefused, CountsOfOtherHostsThanTheMergesAreRefusedNamingBoth) {
  ScratchFolder folder;
  const std::string log = "'" + Fixture("nginx-combined.log") + "'";
  for (const char* made : {"a:-H a.example", "b:-H b.example", "n:"})
    Step(folder.path, "\"$P\" --counts --keep-bots -o " + std::string(made, 1) + ".counts " +
                          std::string(made + 2) + " " + log);
  struct {
    const char* name;
    std::string arguments; // of the merge
    std::string message;
  } cases[] = {
      {"counts of two hosts", "a.counts b.counts",
       "cannot read b.counts: its rows were counted with host=b.example, and those of a.counts "
       "with host=a.example: counts merge only with"},
      {"counts of a host, then of every host", "a.counts n.counts",
       "cannot read n.counts: its rows were counted with host=, and those of a.counts with "
       "host=a.example"},
      {"counts of every host, then of a host", "n.counts a.counts",
       "cannot read a.counts: its rows were counted with host=a.example, and those of n.counts "
       "with host="},
      {"counts of a host, compressed", "a.counts b.counts.gz",
       "cannot read b.counts.gz: its rows were counted with host=b.example, and those of "
       "a.counts with host=a.example"},
      {"counts on standard input, of other hosts than those named", "- b.counts <a.counts",
       "cannot read -: its rows were counted with host=a.example, and those of b.counts with "
       "host=b.example"},
      {"counts on standard input, of a host, after those of every host", "n.counts - <a.counts",
       "cannot read -: its rows were counted with host=a.example, and those of n.counts with "
       "host="},
      {"counts on standard input, of a host, after a log", log + " - <a.counts",
       "cannot read -: its rows were counted with --host a.example, and the logs read before "
       "them without: name the same --host to merge them"},
  };
  Step(folder.path, "gzip -n -c b.counts >b.counts.gz");
  for (const auto& c : cases) {
    Outcome run = RunIn(folder.path, "\"$P\" --keep-bots -o graph.txt " + c.arguments, "graph.txt");
    EXPECT_EQ(run.status, 2) << c.name << ": status";
    EXPECT_NE(run.error.find(c.message), std::string::npos) << c.name << ": message\n" << run.error;
    EXPECT_EQ(access(folder.Path("graph.txt").c_str(), F_OK), -1) << c.name << ": nothing written";
  }
}

// The same options in other words are the same options.
TEST(CountsMerged, TheSameStatusesInOtherWordsMerge) {
  ScratchFolder folder;
  Step(folder.path, "\"$P\" --counts --keep-bots -o made.counts -s 304,200-299 '" +
                        Fixture("nginx-combined.log") + "'");
  Outcome run = RunIn(folder.path, "\"$P\" --keep-bots -o graph.txt made.counts", "graph.txt");
  EXPECT_EQ(run.status, 0) << run.error;
}

} // namespace
