// graphview-referers draws how people move through a site: on one visit's log, with the
// requests a browser makes by itself, the bots, the methods, the redirects and the reloads
// that every site's log holds, the graph is the visit's moves, the summary counts each
// request set aside by kind, and each option brings its requests back.
#include "captured_output.h"
#include "graph_readback.h"
#include "scratch_folder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <set>
#include <string>
#include <sys/wait.h>
#include <vector>

namespace {

const char* const Browser = "Mozilla/5.0 (X11; Linux x86_64) AppleWebKit/537.36 (KHTML, like "
                            "Gecko) Chrome/120.0.0.0 Safari/537.36";

// One line of the combined format, from `agent`.
std::string Line(const std::string& request, int status, const std::string& referer,
                 const std::string& agent = Browser) {
  return "203.0.113.9 - - [26/Dec/2026:08:00:00 +0000] \"" + request + " HTTP/1.1\" " +
         std::to_string(status) + " 100 \"" + referer + "\" \"" + agent + "\"\n";
}

// A visit to example.org from a search page, and what comes with it.
std::string VisitLog() {
  const std::string site = "https://example.org";
  return Line("GET /", 200, "https://www.google.com/") + Line("GET /style.css", 200, site + "/") +
         Line("GET /app.js", 200, site + "/") + Line("GET /logo.png", 200, site + "/") +
         Line("GET /favicon.ico", 200, site + "/") +
         Line("GET /fonts/a.woff2", 200, site + "/style.css") +
         Line("GET /blog/", 200, site + "/") + Line("GET /blog/", 200, site + "/blog/") +
         Line("GET /report.pdf", 200, site + "/blog/") + Line("GET /about", 304, site + "/") +
         Line("POST /contact", 200, site + "/about") + Line("HEAD /", 200, "-") +
         Line("GET /old", 301, site + "/") + Line("GET /new", 200, site + "/") +
         Line("GET /missing", 404, site + "/") +
         Line("GET /robots.txt", 200, "-",
              "Mozilla/5.0 (compatible; Googlebot/2.1; +http://www.google.com/bot.html)") +
         Line("GET /blog/", 200, site + "/",
              "Mozilla/5.0 (compatible; Googlebot/2.1; +http://www.google.com/bot.html)") +
         Line("GET /", 200, "-", "curl/7.88.1") + Line("GET /", 200, "-", "-") +
         Line("GET /blog/", 200, "https://casino.example/win") +
         Line("GET /wp-login.php", 200, "-");
}

// One run on the visit's log: its exit status, what it said, and the graph's nodes and
// "from -> to" edges.
struct Outcome {
  int status = -1;
  std::string said;
  std::set<std::string> nodes, edges;
};

Outcome RunOnVisit(const std::string& options) {
  ScratchFolder folder;
  folder.Write("access.log", VisitLog());
  std::string command = std::string(GRAPHVIEW_REFERERS_PROGRAM) + " -H example.org -o '" +
                        folder.Path("graph.txt") + "' " + options + " '" +
                        folder.Path("access.log") + "' 2>'" + folder.Path("said.txt") + "'";
  int status = std::system(command.c_str());
  Outcome run;
  run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  run.said = ReadFile(folder.Path("said.txt"));
  // Read back as the viewer reads it; no file reads as an empty graph.
  ReadBackGraph back = ReadGraphBack(folder.Path("graph.txt"));
  run.nodes.insert(back.names.begin(), back.names.end());
  for (const auto& [source, destination] : back.edges)
    run.edges.insert(source + " -> " + destination);
  return run;
}

bool Has(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

std::string Listed(const std::set<std::string>& items) {
  std::string list;
  for (const std::string& item : items)
    list += "  " + item + "\n";
  return list;
}

TEST(Visits, TheDefaultGraphIsTheVisitsMoves) {
  Outcome run = RunOnVisit("");
  ASSERT_EQ(run.status, 0) << run.said;
  EXPECT_EQ(run.edges, (std::set<std::string>{"https://www.google.com -> /", "/ -> /blog/",
                                              "/blog/ -> /report.pdf", "/ -> /about", "/ -> /new",
                                              "https://casino.example -> /blog/"}))
      << Listed(run.edges);
  EXPECT_EQ(run.nodes,
            (std::set<std::string>{"https://www.google.com", "/", "/blog/", "/report.pdf", "/about",
                                   "/new", "https://casino.example", "/wp-login.php"}))
      << Listed(run.nodes);
  for (const char* line : {
           "7 requests counted, 1 dropped by status\n",
           "set aside: 6 requests of static files (stylesheet 1, script 1, icon 1, image 1, "
           "font 1, robots.txt 1; --keep-static keeps them)\n",
           "set aside: 3 requests from bots (search engine 1, command-line tool 1, no user "
           "agent 1; --keep-bots keeps them)\n",
           "set aside: 2 requests not GET (HEAD 1, POST 1; --keep-methods keeps them)\n",
           "set aside: 1 redirect (301, 302, 303, 307, 308; --keep-redirects keeps it)\n",
           "set aside: 1 reload, a page whose referer is itself (--keep-reloads keeps it)\n",
       })
    EXPECT_TRUE(Has(run.said, line)) << "missing: " << line << "in:\n" << run.said;
}

// Each option against the default: the node or edge it brings back or leaves out, and what
// the summary then says.
struct OptionCase {
  const char* options;
  std::string edgeOrNode; // "from -> to", or a node's name
  bool present;           // with the options
  std::string said;       // a line of the summary with the options, or ""
  std::string notSaid;    // what the summary no longer says, or ""
};

const OptionCase optionCases[] = {
    {"--keep-static", "/ -> /style.css", true, "12 requests counted", "static files"},
    {"--keep-static", "/style.css -> /fonts/a.woff2", true, "", ""},
    {"--static-ext pdf", "/report.pdf", false,
     "robots.txt 1, --static-ext 1; --keep-static keeps them)", ""},
    {"--static-ext .PDF", "/report.pdf", false, "", ""},
    {"--static-ext md --static-ext pdf", "/report.pdf", false, "", ""},
    {"--keep-bots", "/robots.txt", false, "10 requests counted", "from bots"},
    {"--keep-bots --keep-static", "/robots.txt", true, "", ""},
    {"--keep-methods", "/about -> /contact", true, "9 requests counted", "not GET"},
    {"--keep-redirects", "/ -> /old", true, "8 requests counted", "redirect"},
    {"--status 2xx,3xx", "/ -> /old", true, "", "redirect"},
    {"--keep-reloads", "/blog/ -> /blog/", true, "8 requests counted", "reload"},
    {"--ignore-page '/wp-*'", "/wp-login.php", false,
     "set aside: 1 request of a page that --ignore-page names\n", ""},
    {"--ignore-page /nothing --ignore-page '/wp-*'", "/wp-login.php", false, "", ""},
    {"--ignore-page '*.php'", "/wp-login.php", false, "", ""},
    {"--ignore-referer '*casino*'", "https://casino.example -> /blog/", false,
     "set aside: 1 request from a referer that --ignore-referer names\n", ""},
    {"--ignore-referer casino.example", "https://casino.example", false, "", ""},
    {"--ignore-referer 'https://casino.example/*'", "https://casino.example", false, "", ""},
    {"--ignore-referer other.example", "https://casino.example", true, "", "--ignore-referer"},
};

class VisitOptions : public testing::TestWithParam<OptionCase> {};

TEST_P(VisitOptions, BringBackOrLeaveOut) {
  const OptionCase& c = GetParam();
  Outcome run = RunOnVisit(c.options);
  ASSERT_EQ(run.status, 0) << c.options << "\n" << run.said;
  bool found = run.edges.count(c.edgeOrNode) > 0 || run.nodes.count(c.edgeOrNode) > 0;
  EXPECT_EQ(found, c.present) << c.options << ": " << c.edgeOrNode << "\nnodes:\n"
                              << Listed(run.nodes) << "edges:\n"
                              << Listed(run.edges);
  if (!c.said.empty()) {
    EXPECT_TRUE(Has(run.said, c.said)) << c.options << ": missing " << c.said << " in:\n"
                                       << run.said;
  }
  if (!c.notSaid.empty()) {
    EXPECT_FALSE(Has(run.said, c.notSaid)) << c.options << ": still says " << c.notSaid << " in:\n"
                                           << run.said;
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, VisitOptions, testing::ValuesIn(optionCases));

// A log of nothing but what is set aside writes nothing, and says why and how to keep it.
TEST(Visits, ALogOfBotsAloneSaysWhatKeepsThem) {
  ScratchFolder folder;
  folder.Write("access.log", Line("GET /", 200, "-", "curl/7.88.1") +
                                 Line("GET /a", 200, "https://example.org/", "Wget/1.21.3"));
  std::string command = std::string(GRAPHVIEW_REFERERS_PROGRAM) + " -o '" +
                        folder.Path("graph.txt") + "' '" + folder.Path("access.log") + "' 2>'" +
                        folder.Path("said.txt") + "'";
  int status = std::system(command.c_str());
  std::string said = ReadFile(folder.Path("said.txt"));
  EXPECT_EQ(WIFEXITED(status) ? WEXITSTATUS(status) : -1, 2) << said;
  EXPECT_TRUE(Has(said, "set aside: 2 requests from bots (command-line tool 2; --keep-bots "
                        "keeps them)\n"))
      << said;
  EXPECT_TRUE(Has(said, "nothing written: none of the 2 requests is counted")) << said;
}

} // namespace
