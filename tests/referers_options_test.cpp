// graphview-referers' command line, read in the test's process: each option and each refusal
// a row, with the whole of what is said.
#include "command_words.h"
#include "referers/options.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace referers;

namespace {

// Feeds word lists to ParseCommandLine inside the test process and compares the CommandLine that
// comes back with expected values. Most tests walk a table: Parse reads a row's arguments, and Row
// turns the same arguments into a label, so that a failure shows which command line caused it.
// Tables of accepted words require the request to be Run before they look at the options. The
// table of refusals compares the request and the error text instead.
CommandLine Parse(const std::vector<std::string>& arguments) {
  // This object lives only until the function returns, while callers read the CommandLine
  // afterwards, so the result must not depend on it.
  CommandWords line("graphview-referers", arguments);
  return ParseCommandLine(line.argc(), line.argv());
}

// Puts a space before each argument, so {"-n", "5"} becomes " -n 5" and no arguments give an empty
// label. Nothing is quoted: an argument with a space in it looks like two. Use it for messages,
// not for comparing.
std::string Row(const std::vector<std::string>& arguments) {
  std::string row;
  for (const std::string& argument : arguments)
    row += " " + argument;
  return row;
}

// The comma is added once the text is no longer empty, so {"a.log", "-"} gives "a.log,-" and an
// empty list gives "". An empty first word would therefore leave no trace, and a word holding a
// comma would read as two.
std::string Joined(const std::vector<std::string>& words) {
  std::string joined;
  for (const std::string& word : words)
    joined += (joined.empty() ? "" : ",") + word;
  return joined;
}

// Rows fill these fields by position, so a new or moved field means changing every row. Two
// neighbouring bools or numbers swapped by mistake would still compile.
struct AcceptedCase {
  std::vector<std::string> arguments;
  std::string output;
  std::string logs, hosts; // comma-joined
  bool keepQuery;
  // True only for the row with -f; which format was chosen is not compared.
  bool formatNamed;
  // Zero stands for no limit given. It cannot be confused with a user's choice, because "-n 0" is
  // refused in the table of refusals.
  int64_t nodes, edges;
  bool counts404; // the statuses
};

TEST(ReferersCommandLine, TheOptionsAccepted) {
  const AcceptedCase cases[] = {
      {{}, "referer_final_b.txt", "-", "", false, false, 0, 0, false},
      {{"a.log", "-", "b.log"},
       "referer_final_b.txt",
       "a.log,-,b.log",
       "",
       false,
       false,
       0,
       0,
       false},
      {{"a.log", "-o", "g.txt"}, "g.txt", "a.log", "", false, false, 0, 0, false},
      {{"--out=g.txt"}, "g.txt", "-", "", false, false, 0, 0, false},
      {{"-qog.txt"}, "g.txt", "-", "", true, false, 0, 0, false},
      {{"-H", "Example.org:443", "--host", "b.net"},
       "referer_final_b.txt",
       "-",
       "example.org,b.net",
       false,
       false,
       0,
       0,
       false},
      {{"-f", "common", "--keep-query"}, "referer_final_b.txt", "-", "", true, true, 0, 0, false},
      {{"-n", "5", "--top-edges=7"}, "referer_final_b.txt", "-", "", false, false, 5, 7, false},
      {{"-s", "4xx"}, "referer_final_b.txt", "-", "", false, false, 0, 0, true},
      {{"--", "-q"}, "referer_final_b.txt", "-q", "", false, false, 0, 0, false},
  };
  // Among the rows, "-qog.txt" is -q followed by -o with its value attached, "Example.org:443"
  // loses its port and capitals, and "-q" after "--" is a log's name.
  for (const AcceptedCase& c : cases) {
    std::string row = Row(c.arguments);
    CommandLine line = Parse(c.arguments);
    // A refused row ends the whole test here, since its options would mean nothing; the parser's
    // own message is printed as the reason.
    ASSERT_EQ(line.request, CommandLine::Run) << row << ": " << line.error;
    const Options& o = line.options;
    EXPECT_EQ(o.output, c.output) << row << ": output";
    EXPECT_EQ(Joined(o.logs), c.logs) << row << ": logs";
    EXPECT_EQ(Joined(o.rules.siteHosts), c.hosts) << row << ": hosts";
    EXPECT_EQ(o.rules.keepQuery, c.keepQuery) << row << ": keepQuery";
    EXPECT_EQ(o.formatNamed, c.formatNamed) << row << ": formatNamed";
    EXPECT_EQ(o.limits.nodes, c.nodes) << row << ": nodes";
    EXPECT_EQ(o.limits.edges, c.edges) << row << ": edges";
    EXPECT_EQ(o.statuses.Accepts(404), c.counts404) << row << ": statuses";
    // One flag fixes both statuses: by default 200 counts and 404 does not, and "-s 4xx" turns
    // both round. A list that takes both or neither needs another field.
    EXPECT_EQ(o.statuses.Accepts(200), !c.counts404) << row << ": statuses";
  }
}

// The options of what a page view is, as the counts that they shape list them, and the
// statuses that then count: a redirect only when kept or named, a cached page always.
TEST(ReferersCommandLine, WhatAPageViewIs) {
  const struct {
    std::vector<std::string> arguments;
    std::string listed; // VisitRuleOptions, joined by ","
    // Naming statuses replaces the default set, but --keep-redirects still adds to it: with "-s
    // 200" beside it, 301 counts and 304 no longer does.
    bool counts301, counts304;
  } cases[] = {
      {{}, "", false, true},
      {{"--keep-static", "--keep-bots"}, "--keep-static,--keep-bots", false, true},
      {{"--static-ext", "PDF", "--static-ext=.tar.gz", "--static-ext", "*.md"},
       "--static-ext=.pdf,--static-ext=.tar.gz,--static-ext=.md",
       false,
       true},
      {{"--keep-methods", "--keep-reloads"}, "--keep-methods,--keep-reloads", false, true},
      {{"--keep-redirects"}, "--keep-redirects", true, true},
      {{"--keep-redirects", "-s", "200"}, "--keep-redirects", true, false},
      {{"-s", "3xx"}, "", true, true},
      {{"--ignore-page", "/healthz", "--ignore-page=/wp-*"},
       "--ignore-page=/healthz,--ignore-page=/wp-*",
       false,
       true},
      {{"--ignore-referer", "*.casino.example"}, "--ignore-referer=*.casino.example", false, true},
  };
  for (const auto& c : cases) {
    std::string row = Row(c.arguments);
    CommandLine line = Parse(c.arguments);
    ASSERT_EQ(line.request, CommandLine::Run) << row << ": " << line.error;
    std::string listed;
    // Joining the list checks its order and spelling as well as its content: "PDF" and "*.md" must
    // come back as ".pdf" and ".md", in the order given.
    for (const std::string& option : VisitRuleOptions(line.options.visits))
      listed += (listed.empty() ? "" : ",") + option;
    EXPECT_EQ(listed, c.listed) << row << ": listed";
    EXPECT_EQ(line.options.statuses.Accepts(301), c.counts301) << row << ": 301";
    EXPECT_EQ(line.options.statuses.Accepts(304), c.counts304) << row << ": 304";
  }
}

// -S and -T as sort(1) takes them: a size in KiB unless a suffix says otherwise.
TEST(ReferersCommandLine, TheBufferSizeAndTemporaryFolder) {
  const struct {
    std::vector<std::string> arguments;
    // The size after its suffix is applied: "10" is 10240 bytes, "3k" is 3072 and "1b" a single
    // byte. "2T" is 2199023255552, which needs 64 bits.
    int64_t bufferBytes;
    std::string temporaryFolder;
  } cases[] = {
      {{}, DefaultBufferBytes, ""},
      {{"-S", "10"}, 10 << 10, ""},
      {{"-S", "1b"}, 1, ""},
      {{"-S", "3k"}, 3 << 10, ""},
      {{"--buffer-size=2M"}, 2 << 20, ""},
      {{"-S1G", "-T", "/var/tmp"}, int64_t(1) << 30, "/var/tmp"},
      {{"-S", "2T"}, int64_t(2) << 40, ""},
      {{"--temporary-directory=spill dir"}, DefaultBufferBytes, "spill dir"},
  };
  for (const auto& c : cases) {
    std::string row = Row(c.arguments);
    CommandLine line = Parse(c.arguments);
    ASSERT_EQ(line.request, CommandLine::Run) << row << ": " << line.error;
    EXPECT_EQ(line.options.bufferBytes, c.bufferBytes) << row << ": buffer bytes";
    EXPECT_EQ(line.options.temporaryFolder, c.temporaryFolder) << row << ": temporary folder";
  }
  // A share of the memory: more than nothing, less than all of it.
  CommandLine share = Parse({"-S", "10%"});
  ASSERT_EQ(share.request, CommandLine::Run) << share.error;
  EXPECT_GT(share.options.bufferBytes, 0) << "10%";
  // The exact figure depends on the machine's memory, so 10% is only held against 100% parsed on
  // the same machine.
  EXPECT_LT(share.options.bufferBytes, Parse({"-S", "100%"}).options.bufferBytes) << "10%";
}

// Words are taken from left to right and the first help, version or error decides. In the second
// check -h ends the parse before --bogus is met; in the last, --bogus comes first and wins over
// --version.
TEST(ReferersCommandLine, HelpAndVersionAsSoonAsMet) {
  EXPECT_EQ(Parse({"--help"}).request, CommandLine::Help);
  EXPECT_EQ(Parse({"-qh", "--bogus"}).request, CommandLine::Help);
  EXPECT_EQ(Parse({"a.log", "--version"}).request, CommandLine::Version);
  EXPECT_EQ(Parse({"--bogus", "--version"}).request, CommandLine::UsageError);
}

// Messages must match exactly, so a new log format or --keep option changes the rows that list
// them. A full name beats a longer one it begins: "--top" only lacks its value, while "--to" is
// ambiguous. The size 9000000000000000000K fits in 64 bits until it is multiplied by 1024.
TEST(ReferersCommandLine, RefusedWithAReason) {
  const struct {
    std::vector<std::string> arguments;
    const char* message; // the whole of what is said
  } cases[] = {
      {{"--bogus=1"}, "unknown option --bogus"},
      {{"-Zq"}, "unknown option -Z"},
      {{"-qZ"}, "unknown option -Z"},
      {{"--keep-query=yes"}, "option --keep-query takes no value"},
      {{"--version=2"}, "option --version takes no value"},
      {{"a.log", "-qo"}, "option -o needs a value"},
      {{"a.log", "--top"}, "option --top needs a value"},
      {{"--to", "5"}, "option --to is ambiguous: --top or --top-edges?"},
      {{"-n", "0"}, "not a number of nodes from 1 to 2147483647: '0'"},
      {{"-e", "2147483648"}, "not a number of edges from 1 to 2147483647: '2147483648'"},
      {{"-s", "2x"}, "not a list of statuses: '2x'"},
      {{"-H", ""}, "not a host name: ''"},
      {{"--static-ext", ""}, "not a file name's ending: ''"},
      {{"--static-ext", "."}, "not a file name's ending: '.'"},
      {{"--static-ext", "css/x"}, "not a file name's ending: 'css/x'"},
      {{"-S", "0"}, "not a size, such as 500M, 2G or 10%: '0'"},
      {{"-S", "5X"}, "not a size, such as 500M, 2G or 10%: '5X'"},
      {{"-S", "M"}, "not a size, such as 500M, 2G or 10%: 'M'"},
      {{"-S", "-1M"}, "not a size, such as 500M, 2G or 10%: '-1M'"},
      {{"--buffer-size=101%"}, "not a size, such as 500M, 2G or 10%: '101%'"},
      {{"-S", "9000000000000000000K"},
       "not a size, such as 500M, 2G or 10%: '9000000000000000000K'"},
      {{"-T", ""}, "not a folder: ''"},
      {{"--ignore-page="}, "not a shell pattern: ''"},
      {{"--ignore-referer", ""}, "not a shell pattern: ''"},
      {{"--keep-bots=yes"}, "option --keep-bots takes no value"},
      {{"--keep", "a.log"},
       "option --keep is ambiguous: --keep-query or --keep-static or --keep-bots or "
       "--keep-methods or --keep-redirects or --keep-reloads?"},
      {{"-f", "apache"},
       "not a log format: 'apache' (one of: combined, vhost_combined, common, w3c, caddy_json)"},
      {{"--output="}, "an empty file name for --output"},
      // What the user wrote is said with its control bytes escaped.
      {{"-f", "\x1b[2J"},
       "not a log format: '\\x1B[2J' (one of: combined, vhost_combined, "
       "common, w3c, caddy_json)"},
      {{"--\x1b[2J"}, "unknown option --\\x1B[2J"},
      {{"-\x1b"}, "unknown option -\\x1B"},
  };
  for (const auto& c : cases) {
    std::string row = Row(c.arguments);
    CommandLine line = Parse(c.arguments);
    // A mismatch does not stop the loop, as neither check relies on parsed options, so one run
    // reports every row that differs.
    EXPECT_EQ(line.request, CommandLine::UsageError) << row;
    EXPECT_EQ(line.error, c.message) << row;
  }
}

} // namespace
