// graphview-referers on the logs of people browsing a small shop through nginx and Apache
// httpd, beside the crawlers, monitors, health checks, spam and hotlinks every public site gets
// (tests/fixtures/logs/README.md tells the visit, and tools/make-browsing-logs makes the logs).
// By default the graph is the visitors' page-to-page moves alone; the summary counts every
// request it set aside, by kind; and each option that keeps a kind brings its requests back.
#include "captured_output.h"
#include "child_process.h"
#include "graph_readback.h"
#include "scratch_folder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

std::string Fixture(const std::string& name) {
  return std::string(GRAPHVIEW_LOG_FIXTURES) + "/" + name;
}

const char* const BrowsingLogs[] = {"nginx-browsing.log", "apache-browsing.log",
                                    "apache-browsing-vhosts.log"};

// One run: its exit status, its summary, and the graph as nodes (in the order written, most
// requested first) and "from -> to" edges.
struct Graph {
  int status = -1;
  std::string said;
  std::vector<std::string> nodes;
  std::set<std::string> edges;
  bool HasNode(const std::string& name) const {
    return std::find(nodes.begin(), nodes.end(), name) != nodes.end();
  }
};

// Runs the converter on `log` with `options` (shell words, quoted by the caller) and reads
// back the graph it wrote.
Graph Convert(const std::string& log, const std::string& options) {
  ScratchFolder folder;
  Graph graph;
  std::string output;
  ChildEnd end = RunShellCommand(folder.path,
                                 std::string(GRAPHVIEW_REFERERS_PROGRAM) + " -o graph.txt " +
                                     options + " '" + Fixture(log) + "'",
                                 60, &output, &graph.said);
  graph.status = end.signal == 0 ? end.status : -1;
  // Read back as the viewer reads it; no file reads as an empty graph.
  ReadBackGraph back = ReadGraphBack(folder.Path("graph.txt"));
  graph.nodes.assign(back.names.begin(), back.names.end());
  for (const auto& [source, destination] : back.edges)
    graph.edges.insert(source + " -> " + destination);
  return graph;
}

// The visit's moves as written down by hand from it, one "from -> to" a line.
std::set<std::string> VisitMoves() {
  std::vector<std::string> lines = SplitLines(ReadFile(Fixture("browsing-moves.txt")));
  return std::set<std::string>(lines.begin(), lines.end());
}

// The nodes that the moves join.
std::set<std::string> VisitNodes() {
  std::set<std::string> nodes;
  for (const std::string& move : VisitMoves()) {
    size_t arrow = move.find(" -> ");
    nodes.insert(move.substr(0, arrow));
    nodes.insert(move.substr(arrow + 4));
  }
  return nodes;
}

// The lines of `text` joined, for a failure's message.
std::string Joined(const std::set<std::string>& lines) {
  std::ostringstream out;
  for (const std::string& line : lines)
    out << "\n  " << line;
  return out.str();
}

TEST(BrowsingLogs, TheDefaultGraphIsTheVisitsMoves) {
  ASSERT_EQ(VisitMoves().size(), 9u) << "browsing-moves.txt";
  for (const char* log : BrowsingLogs) {
    Graph graph = Convert(log, "");
    ASSERT_EQ(graph.status, 0) << log << ": " << graph.said;
    EXPECT_EQ(graph.edges, VisitMoves()) << log << ": edges" << Joined(graph.edges);
    EXPECT_EQ(std::set<std::string>(graph.nodes.begin(), graph.nodes.end()), VisitNodes())
        << log << ": nodes";
  }
}

// ---- The summary counts what it set aside -------------------------------------------------

// What the summary says of each kind the default sets aside, for each log. The browser's
// requests of static files differ between the servers by the 304s each server's answers led
// to. A request of two kinds is counted once, by the first that takes it: a robot's
// robots.txt is a static file, the uptime monitor's HEAD a method, the form's POST a redirect.
struct SetAside {
  const char* log;
  const char* said; // a part of the summary
};

const SetAside SetAsides[] = {
    {"nginx-browsing.log", "9 requests counted, 0 dropped by status"},
    {"nginx-browsing.log", "59 requests of static files (stylesheet 10, script 10, icon 3, image "
                           "23, font 10, robots.txt 2, sitemap 1;"},
    {"nginx-browsing.log",
     "24 requests from bots (search engine 5, command-line tool 14, http library 5;"},
    {"nginx-browsing.log", "6 requests not GET (HEAD 6;"},
    {"nginx-browsing.log", "2 redirects ("},
    {"nginx-browsing.log", "2 reloads, a page whose referer is itself"},
    {"apache-browsing.log", "9 requests counted, 0 dropped by status"},
    {"apache-browsing.log", "54 requests of static files (stylesheet 9, script 9, icon 3, image "
                            "21, font 9, robots.txt 2, sitemap 1;"},
    {"apache-browsing.log",
     "24 requests from bots (search engine 5, command-line tool 14, http library 5;"},
    {"apache-browsing.log", "6 requests not GET (HEAD 6;"},
    {"apache-browsing.log", "2 redirects ("},
    {"apache-browsing.log", "2 reloads, a page whose referer is itself"},
    {"apache-browsing-vhosts.log", "9 requests counted, 0 dropped by status"},
    {"apache-browsing-vhosts.log", "54 requests of static files (stylesheet 9, script 9, icon 3, "
                                   "image 21, font 9, robots.txt 2, sitemap 1;"},
    {"apache-browsing-vhosts.log",
     "24 requests from bots (search engine 5, command-line tool 14, http library 5;"},
    {"apache-browsing-vhosts.log", "6 requests not GET (HEAD 6;"},
    {"apache-browsing-vhosts.log", "2 redirects ("},
    {"apache-browsing-vhosts.log", "2 reloads, a page whose referer is itself"},
};

TEST(BrowsingLogs, TheSummaryCountsEverySetAsideByKind) {
  for (const SetAside& kind : SetAsides) {
    Graph graph = Convert(kind.log, "");
    EXPECT_NE(graph.said.find(kind.said), std::string::npos)
        << kind.log << ": the summary does not say \"" << kind.said << "\":\n"
        << graph.said;
  }
}

// The first number in `text` at or after `from`, or -1.
long NumberAfter(const std::string& text, size_t from) {
  size_t digit = text.find_first_of("0123456789", from);
  return digit == std::string::npos ? -1 : std::stol(text.substr(digit));
}

// The requests the log holds, as its reading line says them.
long RequestsRead(const std::string& said) {
  size_t format = said.find(" log format");
  size_t colon = format == std::string::npos ? format : said.find("): ", format);
  return colon == std::string::npos ? -1 : NumberAfter(said, colon);
}

// The requests counted and every one set aside, added up.
long RequestsAccountedFor(const std::string& said) {
  size_t counted = said.find(" requests counted");
  if (counted == std::string::npos)
    return -1;
  long sum = NumberAfter(said, said.rfind(' ', counted - 1));
  for (size_t at = said.find("set aside: "); at != std::string::npos;
       at = said.find("set aside: ", at + 1))
    sum += NumberAfter(said, at);
  return sum;
}

// Whatever is kept, every request of the log is counted or set aside under one kind.
TEST(BrowsingLogs, EveryRequestIsCountedOrSetAsideOnce) {
  for (const char* log : BrowsingLogs)
    for (const char* options : {"", "--keep-static", "--keep-bots", "--keep-bots --keep-methods",
                                "--keep-redirects", "--keep-reloads"}) {
      Graph graph = Convert(log, options);
      ASSERT_GT(RequestsRead(graph.said), 0) << log << ": no requests read\n" << graph.said;
      EXPECT_EQ(RequestsAccountedFor(graph.said), RequestsRead(graph.said))
          << log << " " << options << ": the requests read against those accounted for\n"
          << graph.said;
    }
}

// ---- Each option brings its requests back --------------------------------------------------

// An option (or two, where the requests are of two kinds), the requests then counted in the
// nginx log and in the Apache logs, and an edge "from -> to" or a node it brings back ("" for
// none: the uptime monitor's HEADs, kept as methods, are still a robot's).
struct Keep {
  const char* options;
  long nginx_counted;
  long apache_counted;
  const char* comes_back;
};

const Keep Keeps[] = {
    {"--keep-static", 65, 60, "/products/lamp.html -> /css/site.css"},
    {"--keep-static", 65, 60, "/css/site.css -> /images/background.png"},
    {"--keep-static", 65, 60, "/css/site.css -> /fonts/body.ttf"},
    {"--keep-static", 65, 60, "http://forum.example.org -> /images/logo.png"},
    {"--keep-bots", 33, 33, "/healthz"},
    {"--keep-bots", 33, 33, "http://best-online-casino.example -> /"},
    {"--keep-methods", 9, 9, ""},
    {"--keep-methods --keep-bots", 39, 39, "/healthz"},
    {"--keep-redirects", 10, 10, "/ -> /old-catalogue.html"},
    {"--keep-redirects --keep-methods", 11, 11, "/contact.html -> /contact"},
    {"--keep-reloads", 11, 11, "/products/ -> /products/"},
};

TEST(BrowsingLogs, EachKeepOptionBringsItsRequestsBack) {
  for (const char* log : BrowsingLogs) {
    Graph plain = Convert(log, "");
    for (const Keep& keep : Keeps) {
      Graph kept = Convert(log, keep.options);
      ASSERT_EQ(kept.status, 0) << log << " " << keep.options << ": " << kept.said;
      long counted =
          std::string(log).rfind("nginx", 0) == 0 ? keep.nginx_counted : keep.apache_counted;
      EXPECT_NE(kept.said.find(" " + std::to_string(counted) + " requests counted"),
                std::string::npos)
          << log << " " << keep.options << ": requests counted, not " << counted << "\n"
          << kept.said;
      std::string back = keep.comes_back;
      if (back.empty())
        continue;
      bool edge = back.find(" -> ") != std::string::npos;
      EXPECT_FALSE(edge ? plain.edges.count(back) > 0 : plain.HasNode(back))
          << log << ": " << back << " without " << keep.options;
      EXPECT_TRUE(edge ? kept.edges.count(back) > 0 : kept.HasNode(back))
          << log << " " << keep.options << ": " << back;
    }
  }
}

// With the robots kept, the health check is the heaviest node and the casino the third; the
// patterns for health checks and spam referers then take them out again, and the summary
// counts them.
struct Ignore {
  const char* options;
  const char* gone; // the node it takes out
  const char* said;
};

const Ignore Ignores[] = {
    {"--keep-bots --ignore-page /healthz", "/healthz",
     "set aside: 12 requests of a page that --ignore-page names"},
    {"--keep-bots --ignore-referer '*casino*'", "http://best-online-casino.example",
     "set aside: 5 requests from a referer that --ignore-referer names"},
};

TEST(BrowsingLogs, TheHealthCheckAndTheSpamCanBeIgnored) {
  for (const char* log : BrowsingLogs) {
    Graph robots = Convert(log, "--keep-bots");
    ASSERT_FALSE(robots.nodes.empty()) << log << ": " << robots.said;
    ASSERT_GE(robots.nodes.size(), 3u) << log << ": " << robots.said;
    EXPECT_EQ(robots.nodes[0], "/healthz") << log << ": the heaviest node with the robots";
    EXPECT_EQ(robots.nodes[2], "http://best-online-casino.example")
        << log << ": the third node with the robots";
    for (const Ignore& ignore : Ignores) {
      Graph graph = Convert(log, ignore.options);
      ASSERT_EQ(graph.status, 0) << log << " " << ignore.options << ": " << graph.said;
      EXPECT_TRUE(robots.HasNode(ignore.gone)) << log << ": " << ignore.gone;
      EXPECT_FALSE(graph.HasNode(ignore.gone)) << log << " " << ignore.options;
      EXPECT_NE(graph.said.find(ignore.said), std::string::npos)
          << log << " " << ignore.options << ": the summary does not say \"" << ignore.said
          << "\":\n"
          << graph.said;
    }
  }
}

} // namespace
