// graphview-referers on logs as real servers write them: the fixtures that nginx, Apache httpd,
// Caddy, lighttpd and Varnish wrote (tests/fixtures/logs/README.md says how), and the shapes
// of file that go wrong on real machines.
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

std::string Fixture(const std::string& name) {
  return std::string(GRAPHVIEW_LOG_FIXTURES) + "/" + name;
}

bool Has(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

// One run: its exit status, what it said, and the graph as node names and "from -> to" edges.
struct Outcome {
  int status = -1;
  std::string said;
  std::vector<std::string> nodes; // in the order written
  std::set<std::string> edges;
  bool HasNode(const std::string& name) const {
    return std::find(nodes.begin(), nodes.end(), name) != nodes.end();
  }
};

// Runs the program with `arguments` (logs as paths, shell-quoted by the caller). curl made
// every request of the fixtures, so the bots are kept unless `keepBots` says otherwise.
Outcome RunOn(const std::string& arguments, bool keepBots = true) {
  ScratchFolder folder;
  std::string command = std::string(GRAPHVIEW_REFERERS_PROGRAM) + " -o '" +
                        folder.Path("graph.txt") + "' " + (keepBots ? "--keep-bots " : "") +
                        arguments + " 2>'" + folder.Path("stderr.txt") + "'";
  int status = std::system(command.c_str());
  Outcome run;
  run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  run.said = ReadFile(folder.Path("stderr.txt"));
  // Read back as the viewer reads it; no file reads as an empty graph.
  ReadBackGraph back = ReadGraphBack(folder.Path("graph.txt"));
  run.nodes.assign(back.names.begin(), back.names.end());
  for (const auto& [source, destination] : back.edges)
    run.edges.insert(source + " -> " + destination);
  return run;
}

std::string Quoted(const std::string& path) {
  return "'" + path + "'";
}

// ---- The site guess under today's browsers ------------------------------------------------

// Other sites send the origin alone; the site's links all start at its home page, and search
// visits outnumber them. A referer of "/" alone is what any origin gives, so nothing tells the
// site from the search engines: no site is guessed, every referer is another site, and the
// summary says how to name the site, which then gives its links.
TEST(WildSite, OriginOnlyRefererFromASearchEngineIsNotTheSite) {
  Outcome run = RunOn(Quoted(Fixture("nginx-origin-referers.log")));
  ASSERT_EQ(run.status, 0) << run.said;
  EXPECT_TRUE(Has(run.said, "site not guessed (no referer names a page of this log other than "
                            "/): every referer is another site; name the site with -H HOST"))
      << run.said;
  for (const char* page : {"/", "/shop/", "/cart", "/help/faq.html"})
    EXPECT_TRUE(run.HasNode(page)) << page;
  EXPECT_EQ(run.edges, (std::set<std::string>{
                           "http://shop.example.net -> /shop/", "http://shop.example.net -> /cart",
                           "https://www.shop.example.net -> /help/faq.html",
                           "https://shop.example.net -> /shop/", "https://www.google.com -> /",
                           "https://www.bing.com -> /", "https://duckduckgo.com -> /"}));
  Outcome named = RunOn("-H shop.example.net " + Quoted(Fixture("nginx-origin-referers.log")));
  ASSERT_EQ(named.status, 0) << named.said;
  EXPECT_EQ(named.edges,
            (std::set<std::string>{"/ -> /shop/", "/ -> /cart", "/ -> /help/faq.html",
                                   "https://www.google.com -> /", "https://www.bing.com -> /",
                                   "https://duckduckgo.com -> /"}));
}

// ---- Reading every line of a file ---------------------------------------------------------

TEST(WildLines, TlsProbesFirstDoNotHideTheRequests) {
  for (std::string arguments :
       {Quoted(Fixture("nginx-tls-probes.log")),
        Quoted(Fixture("apache-combined.log")) + " " + Quoted(Fixture("nginx-tls-probes.log"))}) {
    Outcome run = RunOn("-H shop.example.net " + arguments);
    EXPECT_EQ(run.status, 0) << run.said;
    EXPECT_TRUE(Has(run.said, "nginx-tls-probes.log: 140 lines, in the combined log format"))
        << run.said;
    EXPECT_TRUE(Has(run.said, ": 100 requests, 40 not for a page, 0 malformed\n")) << run.said;
    EXPECT_TRUE(run.HasNode("/help/faq.html")) << run.said;
  }
}

TEST(WildLines, AFormatChangedAtAReloadReadsEveryLine) {
  Outcome run = RunOn("-H shop.example.net " + Quoted(Fixture("nginx-reload.log")));
  EXPECT_EQ(run.status, 0) << run.said;
  EXPECT_TRUE(Has(run.said, "140 requests counted")) << run.said;
  EXPECT_TRUE(Has(run.said, "0 malformed")) << run.said;
  EXPECT_TRUE(Has(run.said, "; 40 of them in the common log format")) << run.said;
  EXPECT_TRUE(run.edges.count("/cart -> /help/faq.html")) << "the combined part's edges";
}

TEST(WildLines, RequestsOfNoPageAreNotMalformed) {
  Outcome run = RunOn("-H shop.example.net " + Quoted(Fixture("nginx-no-page.log")));
  EXPECT_EQ(run.status, 0) << run.said;
  EXPECT_TRUE(Has(run.said, "27 lines, in the combined log format"));
  EXPECT_TRUE(Has(run.said, ": 21 requests, 6 not for a page, 0 malformed\n")) << run.said;
  EXPECT_TRUE(Has(run.said, "20 requests counted, 1 dropped by status")) << run.said;
}

// curl made the fixtures' requests: by default each format's user agent sets them aside as a
// command-line tool's, counted, where the format records one.
TEST(WildLines, CurlsRequestsAreABotsInEveryFormatThatRecordsTheAgent) {
  struct {
    const char* file;
    int status;
    std::string said;
  } cases[] = {
      {"nginx-combined.log", 2,
       "set aside: 23 requests from bots (command-line tool 23; --keep-bots keeps them)\n"},
      {"apache-other_vhosts_access.log", 2, "set aside: 23 requests from bots ("},
      {"iis-w3c.log", 2, "set aside: 23 requests from bots ("},
      {"caddy-json.log", 2, "set aside: 23 requests from bots ("},
      {"lighttpd-access.log", 2, "set aside: 22 requests from bots ("},
      {"apache-common.log", 0, "23 requests counted, 2 dropped by status\n"},
      {"nginx-reload.log", 0, "40 requests counted, 0 dropped by status\n"},
      {"nginx-reload.log", 0, "set aside: 100 requests from bots ("},
  };
  for (const auto& c : cases) {
    Outcome run = RunOn("-H shop.example.net " + Quoted(Fixture(c.file)), false);
    EXPECT_EQ(run.status, c.status) << c.file << ": " << run.said;
    EXPECT_TRUE(Has(run.said, c.said)) << c.file << ": missing " << c.said << " in:\n" << run.said;
  }
}

// One of the requests sent byte for byte is of a page with its own address as the referer.
TEST(WildNames, ARequestReferredByItselfIsAReload) {
  for (const char* file : {"nginx-escapes.log", "apache-escapes.log"}) {
    Outcome run = RunOn("-H shop.example.net " + Quoted(Fixture(file)));
    EXPECT_TRUE(Has(run.said, "set aside: 1 reload, a page whose referer is itself")) << run.said;
    for (const std::string& edge : run.edges)
      EXPECT_NE(edge.substr(0, edge.find(" -> ")), edge.substr(edge.find(" -> ") + 4))
          << file << ": " << edge;
  }
}

// ---- The shapes other servers write -------------------------------------------------------

TEST(WildShapes, LighttpdsSecondFieldIsTheHost) {
  Outcome hosts = RunOn(Quoted(Fixture("lighttpd-access.log")));
  EXPECT_EQ(hosts.status, 0) << hosts.said;
  EXPECT_TRUE(Has(hosts.said, "sites blog.example.org, shop.example.net (the hosts the requests "
                              "were sent to"))
      << hosts.said;
  Outcome named = RunOn("-H blog.example.org " + Quoted(Fixture("lighttpd-access.log")));
  EXPECT_TRUE(Has(named.said, "2 requests counted, 0 dropped by status, 20 sent to other hosts"))
      << named.said;
}

TEST(WildShapes, AnAbsoluteTargetNamesTheHost) {
  Outcome run = RunOn("-H blog.example.net " + Quoted(Fixture("varnishncsa.log")));
  EXPECT_EQ(run.status, 0) << run.said;
  EXPECT_TRUE(Has(run.said, "2 requests counted, 0 dropped by status, 10 sent to other hosts"))
      << run.said;
  EXPECT_EQ(run.edges, (std::set<std::string>{"/ -> /shop/", "/shop/ -> /cart"}));
}

TEST(WildShapes, CaddysErrorLinesAreNoRequests) {
  Outcome run = RunOn("-s 5xx " + Quoted(Fixture("caddy-escapes-and-errors.log")));
  EXPECT_EQ(run.status, 0) << run.said;
  EXPECT_TRUE(Has(run.said, "1 request counted")) << run.said;
}

TEST(WildShapes, AByteOrderMarkIsIgnoredInEveryFormat) {
  ScratchFolder folder;
  for (const char* file : {"caddy-json.log", "nginx-combined.log", "apache-common.log",
                           "apache-other_vhosts_access.log", "lighttpd-access.log"}) {
    std::string log = folder.Write(file, "\xEF\xBB\xBF" + ReadFile(Fixture(file)));
    Outcome run = RunOn(Quoted(log));
    EXPECT_EQ(run.status, 0) << file << ": " << run.said;
    EXPECT_TRUE(Has(run.said, ", 0 malformed")) << file << ": " << run.said;
  }
}

TEST(WildShapes, WhatAFileThatGivesNoRequestIsSaidToBe) {
  ScratchFolder folder;
  folder.Write("headers.log", "#Software: Microsoft Internet Information Services 10.0\r\n"
                              "#Version: 1.0\r\n#Date: 2026-12-22 00:00:00\r\n"
                              "#Fields: date time cs-method cs-uri-stem sc-status\r\n");
  folder.Write("haproxy.log",
               "Dec 24 06:00:00 lb haproxy[123]: 203.0.113.9:41234 [24/Dec/2026:06:00:00.123] "
               "www be/s1 0/0/1/2/3 200 512 - - ---- 1/1/0/0/0 0/0 \"GET / HTTP/1.1\"\n");
  folder.Write("alb.log", "http 2026-12-24T06:00:00.186641Z app/shop/50dc6c495c0c9188 "
                          "203.0.113.9:2817 10.0.0.1:80 0.000 0.001 0.000 200 200 34 366 "
                          "\"GET http://www.example.org:80/ HTTP/1.1\" \"curl/7.88.1\" - -\n");
  folder.Write("s3.log", "79a59df900b949e55d96a1e698fbacedfd6e09d98eacf8f8d5218e7cd47ef2be "
                         "shop [24/Dec/2026:06:00:00 +0000] 203.0.113.9 - 3E57427F3EXAMPLE "
                         "REST.GET.OBJECT index.html \"GET /shop/index.html HTTP/1.1\" 200 - 113 "
                         "113 7 - \"-\" \"curl/7.88.1\" -\n");
  struct {
    const char* log;
    const char* said;
    bool suggestsFormat;
  } cases[] = {
      {"headers.log",
       "headers.log is in the W3C extended log format (IIS, CloudFront), with no "
       "requests",
       false},
      {"haproxy.log",
       "the one line read is not a request in a format it reads (combined, vhost_combined, "
       "common, w3c, caddy_json)",
       false},
      {"alb.log", "the one line read is not a request in a format it reads (combined,", false},
      {"s3.log", "the one line read is not a request in a format it reads (combined,", false},
  };
  for (const auto& c : cases) {
    Outcome run = RunOn(Quoted(folder.Path(c.log)));
    EXPECT_EQ(run.status, 2) << c.log;
    EXPECT_TRUE(Has(run.said, c.said)) << c.log << ": " << run.said;
    EXPECT_EQ(Has(run.said, "--format"), c.suggestsFormat) << c.log << ": " << run.said;
  }
}

// ---- One page, one name -------------------------------------------------------------------

TEST(WildNames, EachServersEscapingGivesTheSameGraph) {
  std::string first;
  for (const char* file :
       {"nginx-escapes.log", "apache-escapes.log", "caddy-escapes-and-errors.log"}) {
    for (const char* options : {"", "-q"}) {
      Outcome run =
          RunOn(std::string("-H shop.example.net ") + options + " " + Quoted(Fixture(file)));
      ASSERT_EQ(run.status, 0) << file << ": " << run.said;
      EXPECT_TRUE(run.HasNode("/\"q\"")) << file;
      EXPECT_TRUE(run.HasNode("/caf\xC3\xA9.html")) << file;
      EXPECT_TRUE(run.HasNode("/caf%C3%A9.html")) << file << ": upper-case hex digits";
      EXPECT_TRUE(run.HasNode("/~item")) << file << ": %7E is ~";
      EXPECT_FALSE(run.HasNode("/%7Eitem")) << file;
      EXPECT_FALSE(run.HasNode("/cart?")) << file << " " << options << ": an empty query";
      EXPECT_FALSE(run.HasNode("/shop/../cart")) << file << ": a dot segment";
      EXPECT_TRUE(run.edges.count("/\"q\" -> /caf\xC3\xA9.html")) << file;
      std::string graph;
      for (const std::string& edge : run.edges)
        graph += edge + "\n";
      if (first.empty())
        first = graph;
      EXPECT_EQ(graph, first) << file << " " << options << " against nginx-escapes.log";
    }
  }
}

} // namespace
