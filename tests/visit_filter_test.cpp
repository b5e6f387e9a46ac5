// What a page view is, one request at a time: the kind each set-aside is counted under, and
// what each format's reader gives the filter (the method, the user agent, the content type).
#include "referers/log_formats.h"
#include "referers/visit_filter.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

using namespace referers;

namespace {

// Stands as the agent of every case that names none, so no bot word may match it: if one did, the
// plain page cases such as {"/"} would come out as a bot.
const char* const Firefox =
    "Mozilla/5.0 (X11; Linux x86_64; rv:109.0) Gecko/20100101 Firefox/115.0";

// Cases are written by position and stop at the last member they need: {"/"} is a GET by Firefox
// with a user agent logged, expected to be a page view. Reordering the members, or putting one in
// the middle, changes what the existing cases mean.
struct FilterCase {
  const char* target;
  std::string method = "GET";
  std::string agent = Firefox; // "" with `logged`: a line that records none was sent
  std::string kind = "";       // the kind counted, "" for a page view
  std::string contentType = "";
  bool logged = true; // whether the line records a user agent
  // Matches neither of the ignored referer patterns tested below, so a case that leaves it out is
  // judged by its other fields.
  std::string referer = "https://example.org/";
};

// The kind `filter` counts `request` under, as the summary names it; "" when it is kept.
std::string KindOf(VisitFilter* filter, const LogRequest& request) {
  // A tally of its own for each request: a count above zero then belongs to this request, though
  // the filter is shared by many.
  VisitTally tally;
  // A kept request is answered here, before the counts are looked at.
  if (filter->Keeps(request, &tally))
    return "";
  const VisitKinds& kinds = ListedKinds();
  // The tally may have a slot past the listed kinds, which stands for the endings given by option.
  // With n listed kinds, a count at index n reads "static --static-ext", as "/report.PDF" does
  // once ".pdf" is among the extra endings; a count at a lower index takes the name from the list.
  for (size_t i = 0; i < tally.staticByKind.size(); ++i)
    if (tally.staticByKind[i] > 0)
      return "static " + (i < kinds.staticKinds.size() ? kinds.staticKinds[i] : "--static-ext");
  // The same scheme for bots, but here the slot past the list means that the agent was empty or
  // "-".
  for (size_t i = 0; i < tally.botsByKind.size(); ++i)
    if (tally.botsByKind[i] > 0)
      return "bot " + (i < kinds.botKinds.size() ? kinds.botKinds[i] : "no user agent");
  // Returns on the first entry, so the loop only serves to take the first method if there is one;
  // with no entries it falls through to the checks below.
  for (const auto& [method, count] : tally.methods)
    return "method " + method;
  if (tally.ignoredPages > 0)
    return "ignored page";
  if (tally.ignoredReferers > 0)
    return "ignored referer";
  // Set aside but counted nowhere. No case expects "?", so such a request fails its case instead
  // of passing for a page view.
  return "?";
}

// Builds one filter from the rules and runs the cases through it in order. Requests are filled in
// by hand, so no log reader takes part. A mismatch is reported and the remaining cases still run.
void ExpectKinds(const VisitRules& rules, const std::vector<FilterCase>& cases) {
  VisitFilter filter(rules);
  for (const FilterCase& c : cases) {
    LogRequest request;
    request.target = c.target;
    request.method = c.method;
    request.userAgent = c.agent;
    // Tells an agent known to be empty from one the log has no place for: with an empty agent,
    // true gives "bot no user agent" and false keeps the request.
    request.userAgentLogged = c.logged;
    request.contentType = c.contentType;
    request.referer = c.referer;
    EXPECT_EQ(KindOf(&filter, request), c.kind)
        << c.method << " " << c.target << " by " << c.agent << " (" << c.contentType << ")";
  }
}

TEST(VisitFilter, TheDefaultsByKind) {
  // A search engine on its own, used again at the end of the list, where the method or the file
  // outranks it.
  const char* google = "Mozilla/5.0 (compatible; Googlebot/2.1; +http://www.google.com/bot.html)";
  ExpectKinds(
      VisitRules(),
      {
          {"/"},
          {"/shop/item-1.html"},
          {"/a.css", "GET", Firefox, "static stylesheet"},
          {"/A.CSS?v=3", "GET", Firefox, "static stylesheet"},
          {"/app.min.js#x", "GET", Firefox, "static script"},
          {"/app.js.map", "GET", Firefox, "static source map"},
          {"/favicon.ico", "GET", Firefox, "static icon"},
          {"/img/logo.svg", "GET", Firefox, "static image"},
          {"/fonts/a.woff2", "GET", Firefox, "static font"},
          {"/site.webmanifest", "GET", Firefox, "static web manifest"},
          {"/robots.txt", "GET", Firefox, "static robots.txt"},
          {"/sitemap.xml", "GET", Firefox, "static sitemap"},
          {"/video/seg-001.m4s", "GET", Firefox, "static media"},
          {"http://example.org/a.css", "GET", Firefox, "static stylesheet"},
          // A download a person clicks is a page; so is a name that only holds an ending.
          {"/report.pdf"},
          {"/release.tar.gz"},
          {"/notes.txt"},
          {"/css"},
          {"/a.css/"},
          // By content type, where the log records one.
          {"/logo", "GET", Firefox, "static image", "image/png"},
          {"/theme", "GET", Firefox, "static stylesheet", "text/css; charset=utf-8"},
          {"/page", "GET", Firefox, "", "text/html; charset=utf-8"},
          {"/paper", "GET", Firefox, "", "application/pdf"},
          // Bots by user agent, where the log has one.
          {"/", "GET", google, "bot search engine"},
          {"/", "GET", "Mozilla/5.0 (compatible; AhrefsBot/7.0; +http://ahrefs.com/robot/)",
           "bot seo tool"},
          {"/", "GET", "Feedly/1.0 (+http://www.feedly.com/fetcher.html)", "bot feed reader"},
          {"/", "GET", "facebookexternalhit/1.1", "bot link preview"},
          {"/", "GET", "Mozilla/5.0+(compatible;+UptimeRobot/2.0;+http://www.uptimerobot.com/)",
           "bot uptime monitor"},
          {"/", "GET", "curl/7.88.1", "bot command-line tool"},
          {"/", "GET", "Wget/1.21.3", "bot command-line tool"},
          {"/", "GET", "python-requests/2.28.1", "bot http library"},
          {"/", "GET", "Go-http-client/1.1", "bot http library"},
          {"/", "GET",
           "Mozilla/5.0 (X11; Linux x86_64) AppleWebKit/537.36 (KHTML, like Gecko) "
           "HeadlessChrome/120.0.0.0 Safari/537.36",
           "bot headless browser"},
          {"/", "GET", "Mozilla/5.0 (compatible; GPTBot/1.0; +https://openai.com/gptbot)",
           "bot ai crawler"},
          {"/", "GET", "SomeCrawler/3.1", "bot other bot"},
          {"/", "GET", "-", "bot no user agent"},
          {"/", "GET", "", "bot no user agent"},
          {"/", "GET", "", "", "", false},
          {"/", "GET",
           "Mozilla/5.0 (Linux; Android 13; Pixel 7) AppleWebKit/537.36 (KHTML, like Gecko) "
           "Chrome/120.0.0.0 Mobile Safari/537.36"},
          // Methods: GET alone, and a format without methods keeps its requests.
          {"/", "HEAD", Firefox, "method HEAD"},
          {"/contact", "POST", Firefox, "method POST"},
          {"/", "get", Firefox, "method get"},
          {"/", "", Firefox},
          // The first kind a request is counted under: the method, then the file, then the bot.
          {"/robots.txt", "HEAD", google, "method HEAD"},
          {"/robots.txt", "GET", google, "static robots.txt"},
      });
}

// People's browsers, in-app browsers included, are no bots by any word of the lists.
TEST(VisitFilter, BrowsersArePeople) {
  // Each case leaves the kind at its default "", so every agent below is expected to be a page
  // view.
  std::vector<FilterCase> cases;
  // Some of these hold text that a loose match would take for a bot: "CUBOT_X30" is a device name
  // with "bot" inside it. A new word in the bot lists has to pass all of them.
  for (const char* agent : {
           "Mozilla/5.0 (iPhone; CPU iPhone OS 17_1 like Mac OS X) AppleWebKit/605.1.15 (KHTML, "
           "like Gecko) Version/17.1 Mobile/15E148 Safari/604.1",
           "Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 (KHTML, like Gecko) "
           "Chrome/120.0.0.0 Safari/537.36 Edg/120.0.0.0",
           "Mozilla/5.0 (Linux; Android 13; SAMSUNG SM-S911B) AppleWebKit/537.36 (KHTML, like "
           "Gecko) SamsungBrowser/23.0 Chrome/115.0.0.0 Mobile Safari/537.36",
           "Mozilla/5.0 (Macintosh; Intel Mac OS X 10_15_7) AppleWebKit/537.36 (KHTML, like "
           "Gecko) Chrome/120.0.0.0 Safari/537.36 OPR/105.0.0.0",
           "Mozilla/5.0 (iPhone; CPU iPhone OS 17_1 like Mac OS X) AppleWebKit/605.1.15 (KHTML, "
           "like Gecko) Mobile/15E148 [FBAN/FBIOS;FBAV/441.0.0.35.117;FBBV/532262364]",
           "Mozilla/5.0 (iPhone; CPU iPhone OS 17_1 like Mac OS X) AppleWebKit/605.1.15 (KHTML, "
           "like Gecko) Mobile/15E148 Instagram 309.1.1.28.108 (iPhone14,2; iOS 17_1; en_US)",
           "Mozilla/5.0 (iPhone; CPU iPhone OS 17_1 like Mac OS X) AppleWebKit/605.1.15 (KHTML, "
           "like Gecko) Mobile/15E148 [Pinterest/iOS]",
           "Mozilla/5.0 (Linux; Android 10; CUBOT_X30) AppleWebKit/537.36 (KHTML, like Gecko) "
           "Chrome/119.0.0.0 Mobile Safari/537.36",
           "Mozilla/5.0 (X11; Linux x86_64; rv:115.0) Gecko/20100101 Firefox/115.0",
           "Lynx/2.9.0dev.10 libwww-FM/2.14 SSL-MM/1.4.1 GNUTLS/3.7.1",
       })
    cases.push_back({"/", "GET", agent});
  ExpectKinds(VisitRules(), cases);
}

TEST(VisitFilter, EachOptionKeepsItsKindOrSetsAsideMore) {
  VisitRules keepAll;
  // Each case below would be set aside under the default rules, for its file, its agent and its
  // method in turn, so one flag that has no effect shows as one failing case.
  keepAll.keepStatic = keepAll.keepBots = keepAll.keepMethods = true;
  ExpectKinds(keepAll, {{"/a.css"}, {"/", "GET", "curl/7.88.1"}, {"/", "HEAD"}});

  VisitRules endings;
  // Extra endings add to the built-in ones, as "/a.css" is still a stylesheet. Letter case does
  // not count, so ".pdf" catches "/report.PDF". The whole ending must be there: "/gz" stays a
  // page.
  endings.staticEndings = {".pdf", ".tar.gz"};
  ExpectKinds(endings, {{"/report.PDF", "GET", Firefox, "static --static-ext"},
                        {"/release.tar.gz", "GET", Firefox, "static --static-ext"},
                        {"/a.css", "GET", Firefox, "static stylesheet"},
                        {"/gz"}});

  VisitRules ignored;
  // The query takes no part: "/healthz" also covers "/healthz?full=1". A pattern starts at the
  // start of the path, so "/wp-*" leaves "/blog/wp-x" alone, and its star runs across slashes, as
  // in "/wp-admin/x.php".
  ignored.ignoredPages = {"/healthz", "/wp-*"};
  ignored.ignoredReferers = {"*.casino.example", "https://spam.example/*"};
  ExpectKinds(
      ignored,
      {
          {"/healthz", "GET", Firefox, "ignored page"},
          {"/healthz?full=1", "GET", Firefox, "ignored page"},
          {"/wp-admin/x.php", "GET", Firefox, "ignored page"},
          {"/blog/wp-x"},
          {"/", "GET", Firefox, "ignored referer", "", true, "https://www.casino.example/w"},
          {"/", "GET", Firefox, "ignored referer", "", true, "https://spam.example/a/b"},
          {"/", "GET", Firefox, "", "", true, "https://spam.example.net/"},
          {"/", "GET", Firefox, "", "", true, "-"},
      });
}

// The manual lists every kind of the built-in lists, as a row of its own that the summary's
// name starts.
TEST(VisitFilter, TheManualListsEveryKind) {
  std::ifstream file(GRAPHVIEW_REFERERS_MANUAL);
  std::stringstream manual;
  manual << file.rdbuf();
  // A file that cannot be opened leaves the text empty. Stopping here names the path once, where
  // going on would report every kind as missing.
  ASSERT_FALSE(manual.str().empty()) << GRAPHVIEW_REFERERS_MANUAL;
  // A copy, since the bot kinds are appended to it next.
  std::vector<std::string> kinds = ListedKinds().staticKinds;
  kinds.insert(kinds.end(), ListedKinds().botKinds.begin(), ListedKinds().botKinds.end());
  // Has no entry in the lists, as KindOf names it for the slot past the bot kinds, so it is added
  // by hand.
  kinds.push_back("no user agent");
  // The kind must fill the whole line after the .TP macro, with or without the indent of 14. The
  // line breaks on both sides keep a kind from being found inside a longer name or in running
  // text.
  for (const std::string& kind : kinds)
    EXPECT_TRUE(manual.str().find(".TP\n" + kind + "\n") != std::string::npos ||
                manual.str().find(".TP 14\n" + kind + "\n") != std::string::npos)
        << kind;
}

// What each reader gives the filter of a line.
struct AgentCase {
  const char* name;
  LogFormat format;
  std::string header; // the W3C "#Fields:" line, read first
  std::string line;
  std::string method, userAgent;
  // Whether the line has a place for the agent, even an empty one: "iis, no agent" and "w3c
  // without the fields" both give "", but the first is true and the second false.
  bool logged;
  std::string contentType = "";
};

TEST(VisitFilter, EachReaderGivesTheMethodTheAgentAndTheType) {
  // The readers differ in how they hand over the same thing. An agent of "-" stays "-" from the
  // combined format but becomes "" from W3C; the filter counts both as no user agent. Escaped
  // quotes are undone in the combined format, while the "+" and "%20" of W3C agents stay as
  // logged. One haproxy line needs the R"x( delimiter because its agent ends in a parenthesis
  // followed by a quote, which would close a plain raw string.
  const AgentCase cases[] = {
      {"combined", LogFormat::Combined, "",
       R"(203.0.113.9 - - [t] "HEAD /a HTTP/1.1" 200 0 "-" "curl/7.88.1")", "HEAD", "curl/7.88.1",
       true},
      {"combined, escaped agent", LogFormat::Combined, "",
       R"(h - - [t] "GET /a HTTP/1.1" 200 0 "-" "say \"hi\"")", "GET", "say \"hi\"", true},
      {"combined, no agent sent", LogFormat::Combined, "", R"(h - - [t] "GET /a" 200 0 "-" "-")",
       "GET", "-", true},
      {"common with a referer, no agent field", LogFormat::Combined, "",
       R"(h - - [t] "POST /a HTTP/1.1" 200 1 "-")", "POST", "", false},
      {"vhost_combined", LogFormat::VhostCombined, "",
       R"(example.org:443 h - - [t] "GET /a HTTP/1.1" 200 1 "-" "Wget/1.21")", "GET", "Wget/1.21",
       true},
      {"common", LogFormat::Common, "", R"(h - - [t] "DELETE /a HTTP/1.1" 200 1)", "DELETE", "",
       false},
      {"haproxy's clf, the agent captured after the referer", LogFormat::Combined, "",
       R"(203.0.113.9 - - [t] "GET /shop/ HTTP/1.1" 200 512 "" "" 41234 123 "www" "be" "s1" )"
       R"x(0 0 1 2 3 "----" 1 1 0 0 0 0 0 "" "" "https://www.example.org/" "Mozilla/5.0 (X11)")x",
       "GET", "Mozilla/5.0 (X11)", true},
      {"haproxy's clf, the referer alone captured", LogFormat::Combined, "",
       R"(203.0.113.9 - - [t] "GET /shop/ HTTP/1.1" 200 512 "" "" 41234 123 "www" "be" "s1" )"
       R"(0 0 1 2 3 "----" 1 1 0 0 0 0 0 "" "" "https://www.example.org/")",
       "GET", "", false},
      {"iis", LogFormat::W3c,
       "#Fields: date time cs-method cs-uri-stem cs-uri-query cs(User-Agent) cs(Referer) "
       "sc-status",
       "2026-12-22 08:27:56 HEAD /a - Mozilla/5.0+(X11) - 200", "HEAD", "Mozilla/5.0+(X11)", true},
      {"iis, no agent", LogFormat::W3c,
       "#Fields: date time cs-method cs-uri-stem cs-uri-query cs(User-Agent) sc-status",
       "2026-12-22 08:27:56 GET /a - - 200", "GET", "", true},
      {"w3c without the fields", LogFormat::W3c, "#Fields: date time cs-uri-stem sc-status",
       "2026-12-22 08:27:56 /a 200", "", "", false},
      {"cloudfront's content type", LogFormat::W3c,
       "#Fields: date time cs-method cs-uri-stem sc-status cs(User-Agent) sc-content-type",
       "2026-12-22\t08:27:56\tGET\t/logo\t200\tMozilla/5.0%20(X11)\timage/png", "GET",
       "Mozilla/5.0%20(X11)", true, "image/png"},
      {"caddy", LogFormat::CaddyJson, "",
       R"({"logger":"http.log.access.log0","request":{"method":"POST","uri":"/a",)"
       R"("headers":{"User-Agent":["curl/7.88.1"]}},"status":200,)"
       R"("resp_headers":{"Content-Type":["text/css; charset=utf-8"]}})",
       "POST", "curl/7.88.1", true, "text/css; charset=utf-8"},
      {"caddy, no agent sent", LogFormat::CaddyJson, "",
       R"({"logger":"http.log.access.log0","request":{"method":"GET","uri":"/a","headers":{}},)"
       R"("status":304})",
       "GET", "", true},
  };
  for (const AgentCase& c : cases) {
    // A new reader for each case, so that the fields named by one case's header cannot shape how
    // the next case's line is read.
    std::unique_ptr<LogReader> reader = MakeLogReader(c.format);
    // Left over from an earlier line: a reader sets every field of a request.
    LogRequest request;
    request.method = "STALE";
    request.userAgent = "stale";
    // The opposite of what is expected, so a reader that leaves the flag alone fails whichever
    // value the case wants.
    request.userAgentLogged = !c.logged;
    request.contentType = "stale/stale";
    if (!c.header.empty()) {
      ASSERT_EQ(reader->Read(c.header, &request), LineKind::Metadata) << c.name;
    }
    // A line not taken for a request ends the whole test, as its fields would mean nothing; the
    // comparisons below report and go on.
    ASSERT_EQ(reader->Read(c.line, &request), LineKind::Request) << c.name;
    EXPECT_EQ(request.method, c.method) << c.name << ": method";
    EXPECT_EQ(request.userAgent, c.userAgent) << c.name << ": userAgent";
    EXPECT_EQ(request.userAgentLogged, c.logged) << c.name << ": userAgentLogged";
    // The type comes with its parameters, as in "text/css; charset=utf-8"; looking past them is
    // left to the filter, which the "/theme" case covers.
    EXPECT_EQ(request.contentType, c.contentType) << c.name << ": contentType";
  }
}

} // namespace
