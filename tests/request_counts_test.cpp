// From requests to the graph: the site's hosts chosen from the requests, the names they
// give, and the status filter's place.
#include "captured_output.h"
#include "referers/request_counts.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

using namespace referers;

namespace {

LogRequest Request(const std::string& host, const std::string& target, const std::string& referer,
                   int status = 200) {
  LogRequest request;
  request.host = host;
  request.target = target;
  request.referer = referer;
  request.status = status;
  return request;
}

// The graph file that `counts` make once every request is in, and (when asked) the site chosen.
std::string Built(RequestCounts* counts, SiteChoice* site = nullptr) {
  WeightedGraph graph;
  SiteChoice chosen = counts->Finish(&graph);
  if (site != nullptr)
    *site = chosen;
  std::FILE* out = std::tmpfile();
  WrittenGraph written;
  EXPECT_TRUE(graph.Write(out, GraphLimits(), &written));
  std::string bytes = ReadWholeStream(out);
  std::fclose(out);
  return bytes;
}

StatusFilter Usual() {
  StatusFilter filter;
  ParseStatusFilter("2xx,3xx", &filter);
  return filter;
}

NameRules Named(std::vector<std::string> hosts) {
  NameRules rules;
  rules.siteHosts = std::move(hosts);
  return rules;
}

// A landing-page log: half the referers are a search engine's, whose paths are never pages
// of this site.
std::vector<LogRequest> LandingPages() {
  std::vector<LogRequest> requests;
  for (int i = 0; i < 6; ++i)
    requests.push_back(Request("", "/", "https://www.google.com/search?q=" + std::to_string(i)));
  requests.push_back(Request("", "/", "https://www.google.com/"));
  requests.push_back(Request("", "/offer", "https://www.example.org/"));
  requests.push_back(Request("", "/buy", "https://www.example.org/offer"));
  return requests;
}

TEST(SiteChoice, TheSiteIsTheHostWhoseRefererPathsArePagesOfTheLog) {
  RequestCounts counts(NameRules(), Usual());
  for (const LogRequest& request : LandingPages())
    counts.Add(request);
  SiteChoice site;
  // Google refers 7 requests, as many as "/" has, and goes after it by name.
  EXPECT_EQ(Built(&counts, &site), "4\n/\nhttps://www.google.com\n/buy\n/offer\n"
                                   "3\n/\n/offer\nhttps://www.google.com\n/\n/offer\n/buy\n");
  EXPECT_EQ(site.source, SiteChoice::Guessed);
  EXPECT_EQ(site.hosts, std::vector<std::string>{"www.example.org"});
}

// Browsers send other sites the origin alone ("https://www.google.com/"), so a referer path of
// "/" that is a page of the log is no evidence: what an origin cannot give is.
TEST(SiteChoice, EvidenceThatAnOriginAloneCannotGive) {
  struct {
    const char* name;
    std::vector<std::pair<std::string, std::string>> requests; // target, referer
    std::vector<std::string> site;
  } cases[] = {
      {"a path other than / outweighs any count of origins",
       {{"/", "https://www.google.com/"},
        {"/", "https://www.google.com/"},
        {"/a", "https://www.google.com/"},
        {"/b", "https://www.google.com/"},
        {"/c", "https://example.org/a"}},
       {"example.org"}},
      {"www and not, http and https, are one site",
       {{"/", "https://www.google.com/"},
        {"/", "https://www.google.com/"},
        {"/a", "https://www.google.com/"},
        {"/b", "http://example.org/a"},
        {"/c", "https://www.example.org/b"}},
       {"example.org", "www.example.org"}},
      {"a search engine's own paths are never pages",
       {{"/", "https://www.google.com/search?q=a"}, {"/b", "https://example.org/a"}, {"/a", "-"}},
       {"example.org"}},
  };
  for (const auto& c : cases) {
    RequestCounts counts(NameRules(), Usual());
    for (const auto& [target, referer] : c.requests)
      counts.Add(Request("", target, referer));
    SiteChoice site;
    std::string graph = Built(&counts, &site);
    EXPECT_EQ(site.source, SiteChoice::Guessed) << c.name;
    EXPECT_EQ(site.hosts, c.site) << c.name;
    EXPECT_EQ(graph.find("example.org"), std::string::npos)
        << c.name << ": no other site of its own\n"
        << graph;
  }
}

// A site's deep paths and links are counted once each, however many rows name them: the same
// link from http and https, with and without "www.", is one link. The site with fewer rows and
// more distinct paths, or links, is the site, in a few requests and in many.
TEST(SiteChoice, EvidenceCountsEachPathAndLinkOnce) {
  using Requests = std::vector<std::pair<std::string, std::string>>; // target, referer
  auto fromEveryOrigin = [](const std::string& site, const std::string& path) {
    return std::vector<std::string>{"http://" + site + path, "https://" + site + path,
                                    "http://www." + site + path, "https://www." + site + path};
  };
  Requests onePath{{"/x", "-"}}, oneLink{{"/x", "-"}}, many;
  for (const std::string& referer : fromEveryOrigin("a.example", "/x")) {
    onePath.push_back({"/y", referer});
    oneLink.push_back({"/y", referer});
  }
  onePath.insert(onePath.end(), {{"/z", "https://b.example/x"}, {"/z", "https://b.example/y"}});
  oneLink.insert(oneLink.end(), {{"/y", "https://b.example/x"}, {"/z", "https://b.example/x"}});
  const int pages = 300;
  auto page = [](int i) { return "/p" + std::to_string(i % pages); };
  for (int i = 0; i < pages; ++i) {
    for (const std::string& referer : fromEveryOrigin("a.example", page(i)))
      many.push_back({page(i + 1), referer});
    many.push_back({page(i + 1), "https://b.example" + page(i)});
    many.push_back({page(i + 2), "https://b.example" + page(i)});
  }
  const struct {
    const char* name;
    Requests requests;
  } cases[] = {
      {"one deep path named by four rows against two", onePath},
      {"one link named by four rows against two", oneLink},
      {"a link of each page named by four rows against two of each", many},
  };
  for (const auto& c : cases) {
    RequestCounts counts(NameRules(), Usual());
    for (const auto& [target, referer] : c.requests)
      counts.Add(Request("", target, referer));
    SiteChoice site;
    Built(&counts, &site);
    EXPECT_EQ(site.source, SiteChoice::Guessed) << c.name << ": source";
    EXPECT_EQ(site.hosts, std::vector<std::string>{"b.example"}) << c.name << ": hosts";
  }
}

// A referer that names only "/" is what an origin gives, a search engine's as much as the
// site's own: without a referer path beyond it no host is the site, and every referer is
// another site rather than a guess that makes a search engine's origin the home page.
TEST(SiteChoice, NoEvidenceBeyondTheRootIsNoSite) {
  struct {
    const char* name;
    std::vector<std::pair<std::string, std::string>> requests; // target, referer
    std::string graph;
  } cases[] = {
      {"the site's pages send their origin alone, fewer than the search visits",
       {{"/", "https://www.google.com/"},
        {"/", "https://www.google.com/"},
        {"/", "https://www.google.com/"},
        {"/a", "https://example.org/"},
        {"/b", "https://example.org/"}},
       "5\n/\nhttps://www.google.com\nhttps://example.org\n/a\n/b\n"
       "3\nhttps://www.google.com\n/\nhttps://example.org\n/a\nhttps://example.org\n/b\n"},
      {"a search engine's own paths are never pages, nor is an origin alone",
       {{"/", "https://www.google.com/search?q=a"}, {"/a", "https://example.org/"}},
       "4\n/\n/a\nhttps://example.org\nhttps://www.google.com\n"
       "2\nhttps://example.org\n/a\nhttps://www.google.com\n/\n"},
      {"the site's pages send no referer, a search engine led to its landing pages",
       {{"/", "https://www.google.com/"},
        {"/a", "https://www.google.com/"},
        {"/b", "https://www.google.com/"},
        {"/a", "-"},
        {"/b", "-"}},
       "4\nhttps://www.google.com\n/a\n/b\n/\n"
       "3\nhttps://www.google.com\n/a\nhttps://www.google.com\n/b\nhttps://www.google.com\n/\n"},
      {"a site reached by its address is not named by it",
       {{"/", "-"}, {"/a", "http://203.0.113.5/"}, {"/b", "http://203.0.113.5/a"}},
       "4\nhttp://203.0.113.5\n/\n/a\n/b\n"
       "2\nhttp://203.0.113.5\n/a\nhttp://203.0.113.5\n/b\n"},
  };
  for (const auto& c : cases) {
    RequestCounts counts(NameRules(), Usual());
    for (const auto& [target, referer] : c.requests)
      counts.Add(Request("", target, referer));
    SiteChoice site;
    EXPECT_EQ(Built(&counts, &site), c.graph) << c.name;
    EXPECT_EQ(site.source, SiteChoice::NoneFound) << c.name;
  }
}

TEST(SiteChoice, ANamedHostIsTheSameSiteWithAndWithoutWww) {
  RequestCounts counts(Named({"example.org"}), Usual());
  counts.Add(Request("", "/a", "https://www.example.org/"));
  counts.Add(Request("", "/b", "http://example.org/a"));
  EXPECT_EQ(Built(&counts), "3\n/\n/a\n/b\n2\n/\n/a\n/a\n/b\n");
  EXPECT_TRUE(counts.Tally().unmatchedHosts.empty());
}

TEST(SiteChoice, TheSameLinesInAnotherOrderGiveTheSameGraph) {
  std::vector<LogRequest> requests = {
      Request("", "/a", "https://b.example/b"), Request("", "/b", "https://a.example/a"),
      Request("", "/a", "https://b.example/x"), Request("", "/b", "https://a.example/y")};
  std::string first;
  for (int round = 0; round < 2; ++round) {
    RequestCounts counts(NameRules(), Usual());
    for (const LogRequest& request : requests)
      counts.Add(request);
    SiteChoice site;
    std::string graph = Built(&counts, &site);
    EXPECT_EQ(site.hosts, std::vector<std::string>{"a.example"}) << "a tie goes by name";
    if (round == 0)
      first = graph;
    EXPECT_EQ(graph, first);
    std::reverse(requests.begin(), requests.end());
  }
}

TEST(SiteChoice, NoEvidenceMeansNoSite) {
  RequestCounts counts(NameRules(), Usual());
  counts.Add(Request("", "/", "https://www.google.com/search?q=a"));
  SiteChoice site;
  EXPECT_EQ(Built(&counts, &site), "2\n/\nhttps://www.google.com\n1\nhttps://www.google.com\n/\n");
  EXPECT_EQ(site.source, SiteChoice::NoneFound);
}

TEST(SiteChoice, ANamedHostMatchingNoRefererIsReported) {
  RequestCounts counts(Named({"www.example.org", "typo.example.org"}), Usual());
  for (const LogRequest& request : LandingPages())
    counts.Add(request);
  Built(&counts);
  EXPECT_EQ(counts.Tally().unmatchedHosts, std::vector<std::string>{"typo.example.org"});
}

TEST(SiteChoice, StatusZeroAndOthersOutsideTheFilterAreDropped) {
  RequestCounts counts(NameRules(), Usual());
  counts.Add(Request("", "/closed", "-", 0));
  counts.Add(Request("", "/missing", "-", 404));
  counts.Add(Request("", "/", "-", 200));
  EXPECT_EQ(Built(&counts), "1\n/\n0\n");
  EXPECT_EQ(counts.Tally().droppedByStatus, 2);
  EXPECT_EQ(counts.Tally().counted, 1);
}

// A reload, a page whose referer is itself, is known only once the site is, however it is
// known; a page of another site by the same path is no reload.
TEST(SiteChoice, AReloadIsSetAsideOnceTheSiteIsKnown) {
  struct {
    const char* name;
    std::vector<std::string> named; // --host
    std::string host;               // the requests' host field
    bool keepReloads;
    int64_t reloads, counted;
  } cases[] = {
      {"guessed", {}, "", false, 2, 4},
      {"named", {"example.org"}, "", false, 2, 4},
      {"the log's host", {}, "example.org", false, 2, 4},
      {"kept", {}, "", true, 0, 6},
      {"named and kept", {"example.org"}, "", true, 0, 6},
  };
  for (const auto& c : cases) {
    VisitRules visits;
    visits.keepReloads = c.keepReloads;
    RequestCounts counts(Named(c.named), Usual(), visits);
    counts.Add(Request(c.host, "/a", "https://example.org/"));
    counts.Add(Request(c.host, "/b", "https://example.org/a"));
    counts.Add(Request(c.host, "/a", "https://example.org/a"));
    counts.Add(Request(c.host, "/a", "https://www.example.org/a"));
    counts.Add(Request(c.host, "/a", "https://other.example/a"));
    counts.Add(Request(c.host, "/c", "https://example.org/b"));
    std::string graph = Built(&counts);
    EXPECT_EQ(counts.Tally().setAside.reloads, c.reloads) << c.name << ": reloads";
    EXPECT_EQ(counts.Tally().counted, c.counted) << c.name << ": counted";
    EXPECT_EQ(graph.find("\n/a\n/a\n") != std::string::npos, c.keepReloads)
        << c.name << ": the edge of /a to itself\n"
        << graph;
  }
}

// A redirect outside the status filter is counted as a redirect, any other status as dropped.
TEST(SiteChoice, RedirectsApartFromOtherStatuses) {
  StatusFilter views;
  ParseStatusFilter("2xx,304", &views);
  RequestCounts counts(NameRules(), views);
  for (int status : {200, 301, 302, 303, 304, 307, 308, 300, 404, 0})
    counts.Add(Request("", "/", "-", status));
  Built(&counts);
  EXPECT_EQ(counts.Tally().counted, 2);
  EXPECT_EQ(counts.Tally().setAside.redirects, 5);
  EXPECT_EQ(counts.Tally().droppedByStatus, 3);
}

// Logs that record each request's host.
TEST(SiteChoice, TheLogsHostsAreTheSite) {
  struct {
    const char* name;
    std::vector<std::string> named;
    std::string graph;
  } cases[] = {
      {"several hosts name pages host/path",
       {},
       "3\na.example/\nb.example/\nhttps://www.google.com\n"
       "2\na.example/\nb.example/\nhttps://www.google.com\na.example/\n"},
      {"a named host keeps its requests only, named by path",
       {"B.example:443"},
       "2\n/\nhttp://a.example\n1\nhttp://a.example\n/\n"},
  };
  for (const auto& c : cases) {
    NameRules rules;
    for (const std::string& host : c.named)
      rules.siteHosts.push_back(HostKey(host));
    RequestCounts counts(rules, Usual());
    counts.Add(Request("a.example:80", "/", "https://www.google.com/"));
    counts.Add(Request("A.example.", "/", ""));
    counts.Add(Request("b.example", "/", "http://a.example/"));
    SiteChoice site;
    EXPECT_EQ(Built(&counts, &site), c.graph) << c.name;
    if (c.named.empty()) {
      EXPECT_EQ(site.source, SiteChoice::LogHosts) << c.name;
      EXPECT_EQ(site.hosts, (std::vector<std::string>{"a.example", "b.example"})) << c.name;
    } else {
      EXPECT_EQ(counts.Tally().droppedOtherHost, 2) << c.name;
    }
  }
}

TEST(SiteChoice, OneHostInTheLogNamesPagesByPath) {
  RequestCounts counts(NameRules(), Usual());
  counts.Add(Request("www.example.org:443", "/a", "https://www.example.org/"));
  counts.Add(Request("www.example.org", "/", ""));
  EXPECT_EQ(Built(&counts), "2\n/\n/a\n1\n/\n/a\n");
}

} // namespace

// The rows of one count handed to another, as a counts file carries them between runs, name
// the same graph, the same site and the same tallies, split among counts in any way, with or
// without --host, and whether the count that takes them keeps them as rows or not.
TEST(CountsRows, RowsCarriedToAnotherCountGiveTheSameGraph) {
  std::vector<LogRequest> requests = LandingPages();
  requests.push_back(Request("www.example.org", "/buy", "https://example.org/offer"));
  requests.push_back(Request("other.example", "/x", "-"));
  requests.push_back(Request("", "/gone", "-", 404));
  requests.push_back(Request("", "/from-path", "/offer"));
  struct {
    const char* name;
    std::vector<std::string> hosts;
    bool keepRows; // in the counts that take the rows
  } cases[] = {
      {"guessed site", {}, false},
      {"named site", {"example.org", "typo.example"}, false},
      {"named site, kept as rows until the end", {"example.org"}, true},
  };
  for (const auto& c : cases) {
    RequestCounts whole(Named(c.hosts), Usual());
    for (const LogRequest& request : requests)
      whole.Add(request);
    // Each half counted apart, its rows kept, then handed on.
    RequestCounts merged(Named(c.hosts), Usual());
    if (c.keepRows)
      merged.KeepRows();
    for (size_t half = 0; half < 2; ++half) {
      RequestCounts part(Named(c.hosts), Usual());
      part.KeepRows();
      for (size_t i = half; i < requests.size(); i += 2)
        part.Add(requests[i]);
      part.ForEachRow(
          [&merged](const CountsRow& row, int64_t count) { merged.AddRow(row, count); });
      merged.AddDropped(part.Tally());
    }
    SiteChoice wholeSite, mergedSite;
    EXPECT_EQ(Built(&merged, &mergedSite), Built(&whole, &wholeSite)) << c.name << ": graph";
    EXPECT_EQ(mergedSite.source, wholeSite.source) << c.name << ": site source";
    EXPECT_EQ(mergedSite.hosts, wholeSite.hosts) << c.name << ": site hosts";
    EXPECT_EQ(merged.Tally().counted, whole.Tally().counted) << c.name << ": counted";
    EXPECT_EQ(merged.Tally().droppedByStatus, whole.Tally().droppedByStatus)
        << c.name << ": dropped by status";
    EXPECT_EQ(merged.Tally().droppedOtherHost, whole.Tally().droppedOtherHost)
        << c.name << ": sent to other hosts";
    EXPECT_EQ(merged.Tally().unmatchedHosts, whole.Tally().unmatchedHosts)
        << c.name << ": unmatched hosts";
  }
}
