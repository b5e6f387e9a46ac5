// The access-log formats: each reader on one line at a time, the detector on the first lines
// of a file, and the fixtures that real servers wrote.
#include "captured_output.h"
#include "case_name.h"
#include "child_process.h"
#include "graph_readback.h"
#include "referers/log_formats.h"
#include "scratch_folder.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <set>
#include <string>
#include <vector>

using namespace referers;

namespace {

const char* Name(LogFormat format) {
  return FormatInfo(format).name;
}

// ---- Each reader, one line at a time --------------------------------------------------------

const std::string IisFields = "#Fields: date time s-ip cs-method cs-uri-stem cs-uri-query s-port "
                              "cs-username c-ip cs(User-Agent) cs(Referer) sc-status sc-substatus "
                              "sc-win32-status time-taken";
const std::string IisHostFields = "#Fields: date time cs-method cs-uri-stem cs-uri-query cs-host "
                                  "cs(Referer) sc-status";
// CloudFront names its fields with spaces and writes its lines with tabs.
const std::string CloudFrontFields =
    "#Fields: date time x-edge-location sc-bytes c-ip cs-method cs(Host) cs-uri-stem sc-status "
    "cs(Referer) cs(User-Agent) cs-uri-query cs(Cookie) x-edge-result-type x-edge-request-id "
    "x-host-header";
std::string Tabbed(std::vector<std::string> fields) {
  std::string line;
  for (const std::string& field : fields)
    line += (line.empty() ? "" : "\t") + field;
  return line;
}

const std::string CaddyLine =
    R"({"level":"info","ts":1797928077.99,"logger":"http.log.access.log0","msg":"handled request",)"
    R"("request":{"remote_ip":"127.0.0.1","proto":"HTTP/1.1","method":"GET",)"
    R"("host":"shop.example.net:39343","uri":"/shop/","headers":{"User-Agent":["curl/7.88.1"],)"
    R"("Referer":["http://shop.example.net:39343/"]}},"duration":0.003,"size":123,"status":200})";
std::string Caddy(const std::string& request, const std::string& rest = R"("status":200)") {
  return R"({"level":"info","request":)" + request + "," + rest + "}";
}

struct ReadCase {
  const char* name;
  LogFormat format;
  std::string header; // read first, as a file's earlier line (the W3C "#Fields:" line)
  std::string line;
  LineKind kind;
  // what a request holds (rows of other kinds leave them out)
  std::string host = "", target = "", referer = "";
  int status = 0;
};

const LineKind Request = LineKind::Request, Malformed = LineKind::Malformed,
               Metadata = LineKind::Metadata, NoPage = LineKind::NoPage;
const LogFormat Combined = LogFormat::Combined, Vhost = LogFormat::VhostCombined,
                Common = LogFormat::Common, W3c = LogFormat::W3c, Json = LogFormat::CaddyJson;

const ReadCase readCases[] = {
    // combined
    {"combined: nginx", Combined, "",
     R"(127.0.0.1 - - [22/Dec/2026:08:27:56 +0000] "GET /shop/?utm_source=news HTTP/1.1" 200 123 "https://www.google.com/" "curl/7.88.1")",
     Request, "", "/shop/?utm_source=news", "https://www.google.com/", 200},
    {"combined: status 000 of a client that left", Combined, "",
     R"(h - - [t] "GET /slow HTTP/1.1" 000 0 "-" "-")", Request, "", "/slow", "-", 0},
    {"combined: IPv6 client, HTTP/2", Combined, "",
     R"(2001:db8::7 - - [t] "GET /a HTTP/2.0" 304 0 "https://example.org/" "UA")", Request, "",
     "/a", "https://example.org/", 304},
    {"combined: a vhost line is not one", Combined, "",
     R"(shop.example.net:80 127.0.0.1 - - [t] "GET / HTTP/1.1" 200 1 "-" "-")", Malformed},
    {"combined: a common line is not one", Combined, "", R"(h - - [t] "GET / HTTP/1.1" 200 1)",
     Malformed},
    {"combined: a JSON line is not one", Combined, "", CaddyLine, Malformed},
    // requests that name no page, as nginx logs them
    {"combined: a dash", Combined, "", R"(h - - [t] "-" 400 0 "-" "-")", NoPage},
    {"combined: an empty request", Combined, "", R"(h - - [t] "" 408 0 "-" "-")", NoPage},
    {"combined: a method alone", Combined, "", R"(h - - [t] "GET" 408 0 "-" "-")", NoPage},
    {"combined: CONNECT", Combined, "",
     R"(h - - [t] "CONNECT shop.example.net:443 HTTP/1.1" 400 157 "-" "-")", NoPage},
    {"combined: OPTIONS *", Combined, "", R"(h - - [t] "OPTIONS * HTTP/1.1" 400 157 "-" "-")",
     NoPage},
    {"combined: PRI * of HTTP/2", Combined, "", R"(h - - [t] "PRI * HTTP/2.0" 400 157 "-" "-")",
     NoPage},
    {"combined: a TLS handshake with a space and a slash in it", Combined, "",
     R"(h - - [t] "\x16\x03\x01\x02\x00 /a\xFC" 400 157 "-" "-")", NoPage},
    {"combined: a request of no page still needs its status", Combined, "",
     R"(h - - [t] "-" 4x0 0 "-" "-")", Malformed},
    // lighttpd writes the host where the others write the ident "-"
    {"combined: lighttpd's host", Combined, "",
     R"(127.0.0.1 shop.example.net:33637 - [24/Dec/2026:10:00:22 +0000] "GET /shop/ HTTP/1.1" 200 29 "http://shop.example.net:33637/" "curl/7.88.1")",
     Request, "shop.example.net:33637", "/shop/", "http://shop.example.net:33637/", 200},
    {"combined: lighttpd without a Host header", Combined, "",
     R"(127.0.0.1 - - [t] "GET /cart HTTP/1.0" 200 18 "-" "curl/7.88.1")", Request, "", "/cart",
     "-", 200},
    {"combined: an ident that is no host name", Combined, "",
     R"(127.0.0.1 al\x22ice - [t] "GET /a HTTP/1.0" 200 18 "-" "-")", Request, "", "/a", "-", 200},
    // what proxies, load balancers and users put in the client fields
    {"combined: a client that is a list of addresses", Combined, "",
     R"(10.0.0.1, 203.0.113.9 - - [t] "GET /a HTTP/1.1" 200 1 "https://example.org/" "UA")",
     Request, "", "/a", "https://example.org/", 200},
    {"combined: X-Forwarded-For before the client", Combined, "",
     R"(198.51.100.7 10.0.0.1 - - [t] "GET /a HTTP/1.1" 200 1 "https://example.org/" "UA")",
     Request, "", "/a", "https://example.org/", 200},
    {"combined: an X-Forwarded-For list before the client", Combined, "",
     R"(2001:db8::7, 10.0.0.2 10.0.0.1 - - [t] "GET /a HTTP/1.1" 200 1 "-" "UA")", Request, "",
     "/a", "-", 200},
    {"combined: no X-Forwarded-For before the client", Combined, "",
     R"(- 10.0.0.1 - - [t] "GET /a HTTP/1.1" 200 1 "-" "UA")", Request, "", "/a", "-", 200},
    {"combined: a user's name with a space", Combined, "",
     R"(203.0.113.9 - John Smith [t] "GET /a HTTP/1.1" 200 1 "-" "UA")", Request, "", "/a", "-",
     200},
    {"combined: a host name before the client is vhost's", Combined, "",
     R"(shop.example.net 10.0.0.1 - - [t] "GET /a HTTP/1.1" 200 1 "-" "UA")", Malformed},
    {"combined: too many fields after lighttpd's host", Combined, "",
     R"(10.0.0.1 shop.example.net a b [t] "GET /a HTTP/1.1" 200 1 "-" "UA")", Malformed},
    {"combined: no time", Combined, "", R"(10.0.0.1 - - "GET /a HTTP/1.1" 200 1 "-" "UA")",
     Malformed},
    // HAProxy's "option httplog clf": an empty referer and user agent where the combined format
    // has them, 20 fields of its own, then the captured request headers
    {"combined: HAProxy's clf, the Referer captured first", Combined, "",
     R"(203.0.113.9 - - [24/Dec/2026:06:00:00 +0000] "GET /shop/ HTTP/1.1" 200 512 "" "" 41234 )"
     R"(123 "www" "be" "s1" 0 0 1 2 3 "----" 1 1 0 0 0 0 0 "" "" "https://www.example.org/" )"
     R"x("Mozilla/5.0 (X11)")x",
     Request, "", "/shop/", "https://www.example.org/", 200},
    {"combined: HAProxy's clf, no Referer sent", Combined, "",
     R"(203.0.113.9 - - [t] "GET / HTTP/1.1" 200 512 "" "" 41234 123 "www" "be" "s1" 0 0 1 2 3 )"
     R"("----" 1 1 0 0 0 0 0 "-" "-" "" "curl/7.88.1")",
     Request, "", "/", "", 200},
    {"combined: HAProxy's clf without a captured header holds no referer", Combined, "",
     R"(203.0.113.9 - - [t] "GET / HTTP/1.1" 200 512 "" "" 41234 123 "www" "be" "s1" 0 0 1 2 3 )"
     R"("----" 1 1 0 0 0 0 0 "-" "-")",
     Malformed},
    {"combined: an empty referer and user agent", Combined, "",
     R"(h - - [t] "GET /a HTTP/1.1" 200 1 "" "")", Request, "", "/a", "", 200},
    {"combined: fields of its own after an empty referer and user agent", Combined, "",
     R"(h - - [t] "GET /a HTTP/1.1" 200 1 "" "" 0.003 "upstream")", Request, "", "/a", "", 200},
    // vhost_combined
    {"vhost: Debian Apache other_vhosts_access.log", Vhost, "",
     R"(shop.example.net:80 127.0.0.1 - - [22/Dec/2026:08:27:56 +0000] "GET /shop/ HTTP/1.1" 200 353 "http://shop.example.net:38251/" "curl/7.88.1")",
     Request, "shop.example.net:80", "/shop/", "http://shop.example.net:38251/", 200},
    {"vhost: nginx with $host, no port", Vhost, "",
     R"(example.org 203.0.113.9 - - [t] "GET /blog/ HTTP/1.1" 200 5 "https://example.org/" "UA")",
     Request, "example.org", "/blog/", "https://example.org/", 200},
    {"vhost: IPv6 literal host", Vhost, "",
     R"([2001:db8::5]:8080 ::1 - - [t] "GET /x HTTP/1.1" 301 0 "-" "UA")", Request,
     "[2001:db8::5]:8080", "/x", "-", 301},
    {"vhost: a dash is no host", Vhost, "",
     R"(- 127.0.0.1 - - [t] "GET /x HTTP/1.1" 200 0 "-" "UA")", Request, "", "/x", "-", 200},
    {"vhost: a combined line is not one", Vhost, "",
     R"(127.0.0.1 - - [22/Dec/2026:08:27:56 +0000] "GET / HTTP/1.1" 200 1 "-" "-")", Malformed},
    {"vhost: the host alone", Vhost, "", "shop.example.net:80", Malformed},
    // common
    {"common: Apache", Common, "",
     R"(127.0.0.1 - frank [10/Oct/2000:13:55:36 -0700] "GET /apache_pb.gif HTTP/1.0" 200 2326)",
     Request, "", "/apache_pb.gif", "", 200},
    {"common: CR LF line end and trailing blank", Common, "",
     "h - - [t] \"GET /a HTTP/1.1\" 404 - \r", Request, "", "/a", "", 404},
    {"common: a combined line is not one, its referer would be lost", Common, "",
     R"(h - - [t] "GET /a HTTP/1.1" 200 1 "https://example.org/" "UA")", Malformed},
    {"common: asterisk target", Common, "", R"(h - - [t] "OPTIONS * HTTP/1.1" 200 0)", NoPage},
    {"common: a combined line of no page is not one", Common, "", R"(h - - [t] "-" 400 0 "-" "-")",
     Malformed},
    // W3C extended
    {"w3c: IIS line", W3c, IisFields,
     "2026-12-22 08:27:56 10.0.0.5 GET /shop/ - 80 - 127.0.0.1 curl/7.88.1 "
     "http://shop.example.net:40039/ 200 0 0 15",
     Request, "", "/shop/", "http://shop.example.net:40039/", 200},
    {"w3c: the query joins the stem", W3c, IisFields,
     "2026-12-22 08:27:56 10.0.0.5 GET /cart utm_source=news 80 - 127.0.0.1 curl/7.88.1 "
     "https://www.google.com/ 200 0 0 15",
     Request, "", "/cart?utm_source=news", "https://www.google.com/", 200},
    {"w3c: dash is an empty referer", W3c, IisFields,
     "2026-12-22 08:27:56 10.0.0.5 GET / - 80 - 127.0.0.1 Mozilla/5.0+(X11) - 304 0 0 15\r",
     Request, "", "/", "", 304},
    {"w3c: plus in the referer stays a plus", W3c, IisFields,
     "2026-12-22 08:27:56 10.0.0.5 GET / - 80 - 127.0.0.1 UA https://example.org/c++/ 200 0 0 1",
     Request, "", "/", "https://example.org/c++/", 200},
    {"w3c: cs-host is the host", W3c, IisHostFields,
     "2026-12-22 08:27:56 GET /a - www.example.org https://www.example.org/ 200", Request,
     "www.example.org", "/a", "https://www.example.org/", 200},
    {"w3c: CloudFront tabs, x-host-header over cs(Host), spaces inside a field", W3c,
     CloudFrontFields,
     Tabbed({"2026-12-22", "08:27:56", "FRA56-C1", "2390", "192.0.2.10", "GET",
             "d111111abcdef8.cloudfront.net", "/index.html", "200", "https://www.example.org/",
             "Mozilla/5.0 (X11)", "a=1&b=2", "-", "Hit", "abc==", "www.example.org"}),
     Request, "www.example.org", "/index.html?a=1&b=2", "https://www.example.org/", 200},
    {"w3c: CloudFront status 000", W3c, CloudFrontFields,
     Tabbed({"2026-12-22", "08:27:56", "FRA56-C1", "0", "192.0.2.10", "GET", "d1.cloudfront.net",
             "/big.iso", "000", "-", "UA", "-", "-", "Error", "abc==", "www.example.org"}),
     Request, "www.example.org", "/big.iso", "", 0},
    {"w3c: one field too few", W3c, IisFields,
     "2026-12-22 08:27:56 10.0.0.5 GET /shop/ - 80 - 127.0.0.1 curl/7.88.1 200 0 0 15", Malformed},
    {"w3c: stem of a dash", W3c, IisFields,
     "2026-12-22 08:27:56 10.0.0.5 GET - - 80 - 127.0.0.1 UA - 400 0 0 15", NoPage},
    {"w3c: CloudFront's stem is decoded once", W3c, CloudFrontFields,
     Tabbed({"2026-12-22", "08:27:56", "FRA56-C1", "2390", "192.0.2.10", "GET", "d1.cloudfront.net",
             "/a%2520b.html", "200", "https://www.example.org/", "UA", "-", "-", "Hit",
             "abc==", "www.example.org"}),
     Request, "www.example.org", "/a%20b.html", "https://www.example.org/", 200},
    {"w3c: IIS's stem is taken as written", W3c, IisFields,
     "2026-12-22 08:27:56 10.0.0.5 GET /a%2520b - 80 - 127.0.0.1 UA - 200 0 0 15", Request, "",
     "/a%2520b", "", 200},
    {"w3c: status with a letter", W3c, IisFields,
     "2026-12-22 08:27:56 10.0.0.5 GET / - 80 - 127.0.0.1 UA - 2x0 0 0 15", Malformed},
    {"w3c: a line before any header", W3c, "",
     "2026-12-22 08:27:56 10.0.0.5 GET / - 80 - 127.0.0.1 UA - 200 0 0 15", Malformed},
    {"w3c: a header without sc-status", W3c, "#Fields: date time cs-uri-stem cs(Referer)",
     "2026-12-22 08:27:56 / -", Malformed},
    {"w3c: the header is metadata", W3c, "", IisFields, Metadata},
    {"w3c: other directives are metadata", W3c, "",
     "#Software: Microsoft Internet Information "
     "Services 10.0\r",
     Metadata},
    {"w3c: a byte order mark before the header", W3c, "\xEF\xBB\xBF" + IisHostFields,
     "2026-12-22 08:27:56 GET /a - - - 200", Request, "", "/a", "", 200},
    // Caddy's JSON
    {"caddy: Caddy 2.6 line", Json, "", CaddyLine, Request, "shop.example.net:39343", "/shop/",
     "http://shop.example.net:39343/", 200},
    {"caddy: no Referer header", Json, "",
     Caddy(R"({"host":"a.example","uri":"/x?y=1","headers":{"Accept":["*/*"]}})"), Request,
     "a.example", "/x?y=1", "", 200},
    {"caddy: escapes in strings", Json, "",
     Caddy(R"({"uri":"\/caf\u00e9\/\"q\"","headers":{"Referer":["https://e.example/\u0041"]}})",
           R"("status":404)"),
     Request, "", "/caf\xC3\xA9/\"q\"", "https://e.example/A", 404},
    {"caddy: an empty Referer list", Json, "", Caddy(R"({"uri":"/","headers":{"Referer":[]}})"),
     Request, "", "/", "", 200},
    {"caddy: a log line that is no request", Json, "",
     R"({"level":"info","ts":1.5,"msg":"server running","name":"srv0"})", Metadata},
    {"caddy: no uri", Json, "", Caddy(R"({"host":"a.example"})"), Malformed},
    {"caddy: asterisk uri", Json, "", Caddy(R"({"uri":"*"})"), NoPage},
    {"caddy: the error line beside a failed request's access line", Json, "",
     R"({"level":"error","logger":"http.log.error.log0","msg":"dial tcp: refused",)"
     R"("request":{"host":"a.example","uri":"/api/orders","headers":{}},"status":502})",
     Metadata},
    {"caddy: an access logger of its own name", Json, "",
     R"({"logger":"http.log.access.shop","request":{"uri":"/a"},"status":200})", Request, "", "/a",
     "", 200},
    {"caddy: status as a string", Json, "", Caddy(R"({"uri":"/"})", R"("status":"200")"),
     Malformed},
    {"caddy: status past 999", Json, "", Caddy(R"({"uri":"/"})", R"("status":1000)"), Malformed},
    {"caddy: no status", Json, "", Caddy(R"({"uri":"/"})", R"("size":0)"), Malformed},
    {"caddy: a cut line", Json, "", CaddyLine.substr(0, 200), Malformed},
    {"caddy: bytes after the object", Json, "", CaddyLine + " {}", Malformed},
    {"caddy: a NUL byte inside", Json, "",
     std::string(R"({"request":{"uri":"/a)") + '\0' + R"("},"status":200})", Malformed},
    {"caddy: an array", Json, "", "[1,2]", Malformed},
    {"caddy: a combined line", Json, "", R"(h - - [t] "GET /a HTTP/1.1" 200 1 "-" "-")", Malformed},
};

class ReadLine : public testing::TestWithParam<ReadCase> {};

TEST_P(ReadLine, Fields) {
  const ReadCase& c = GetParam();
  std::unique_ptr<LogReader> reader = MakeLogReader(c.format);
  // Left over from an earlier line: a reader must set every field of a request.
  LogRequest request;
  request.host = "stale.example";
  request.target = "/stale";
  request.referer = "https://stale.example/";
  request.status = 999;
  if (!c.header.empty()) {
    ASSERT_EQ(reader->Read(c.header, &request), LineKind::Metadata) << c.name << ": the header";
  }
  ASSERT_EQ(reader->Read(c.line, &request), c.kind) << c.name;
  if (c.kind != LineKind::Request)
    return;
  EXPECT_EQ(request.host, c.host) << c.name << ": host";
  EXPECT_EQ(request.target, c.target) << c.name << ": target";
  EXPECT_EQ(request.referer, c.referer) << c.name << ": referer";
  EXPECT_EQ(request.status, c.status) << c.name << ": status";
}

INSTANTIATE_TEST_SUITE_P(Cases, ReadLine, testing::ValuesIn(readCases),
                         [](const auto& info) { return CaseName(info.param.name); });

TEST(W3cReader, ANewHeaderChangesTheColumns) {
  std::unique_ptr<LogReader> reader = MakeLogReader(LogFormat::W3c);
  LogRequest request;
  EXPECT_EQ(reader->Read("#Fields: cs-uri-stem sc-status cs(Referer)", &request), Metadata);
  ASSERT_EQ(reader->Read("/a 200 https://example.org/x", &request), Request);
  EXPECT_EQ(request.target, "/a");
  EXPECT_EQ(request.referer, "https://example.org/x");
  // As IIS writes when its logged fields change mid-file.
  EXPECT_EQ(reader->Read("#Fields: sc-status cs(Referer) cs-uri-query cs-uri-stem", &request),
            Metadata);
  ASSERT_EQ(reader->Read("301 - q=1 /b", &request), Request);
  EXPECT_EQ(request.target, "/b?q=1");
  EXPECT_EQ(request.referer, "");
  EXPECT_EQ(request.status, 301);
  EXPECT_EQ(reader->Read("/a 200 https://example.org/x", &request), Malformed)
      << "a line in the old columns no longer fits";
}

TEST(CaddyJsonReader, DeepNestingIsMalformedNotACrash) {
  std::unique_ptr<LogReader> reader = MakeLogReader(LogFormat::CaddyJson);
  LogRequest request;
  auto nested = [](size_t depth) {
    return R"({"request":{"uri":"/","x":)" + std::string(depth, '[') + std::string(depth, ']') +
           R"(},"status":200})";
  };
  EXPECT_EQ(reader->Read(std::string(200000, '['), &request), Malformed);
  EXPECT_EQ(reader->Read(nested(100000), &request), Malformed) << "past the parser's depth";
  EXPECT_EQ(reader->Read(nested(100), &request), Request);
  EXPECT_EQ(reader->Read(CaddyLine, &request), Request) << "the reader still reads after it";
  EXPECT_EQ(request.target, "/shop/");
}

// ---- The table of formats ---------------------------------------------------------------------

// The names --format takes, as the manual page gives them; a refused name leaves the format
// as it was.
TEST(LogFormatTable, FormatFromName) {
  struct {
    const char* name;
    bool known;
    LogFormat format;
  } cases[] = {
      {"combined", true, LogFormat::Combined},
      {"vhost_combined", true, LogFormat::VhostCombined},
      {"common", true, LogFormat::Common},
      {"w3c", true, LogFormat::W3c},
      {"caddy_json", true, LogFormat::CaddyJson},
      {"Combined", false, LogFormat::W3c},
      {"", false, LogFormat::W3c},
      {"caddy", false, LogFormat::W3c},
  };
  for (const auto& c : cases) {
    LogFormat format = LogFormat::W3c;
    EXPECT_EQ(FormatFromName(c.name, &format), c.known) << "'" << c.name << "'";
    EXPECT_EQ(format, c.format) << "'" << c.name << "'";
  }
}

// ---- Detection ----------------------------------------------------------------------------------

std::string Fixture(const std::string& name) {
  return ReadFile(std::string(GRAPHVIEW_LOG_FIXTURES) + "/" + name);
}

TEST(DetectLogFormat, EachFixture) {
  struct {
    const char* file;
    LogFormat format;
  } cases[] = {
      {"nginx-combined.log", Combined},
      {"apache-combined.log", Combined},
      {"apache-other_vhosts_access.log", Vhost},
      {"apache-common.log", Common},
      {"iis-w3c.log", W3c},
      {"caddy-json.log", Json},
  };
  for (const auto& c : cases) {
    std::vector<std::string> lines = SplitLines(Fixture(c.file));
    ASSERT_FALSE(lines.empty()) << c.file;
    LogFormat format = LogFormat::Common;
    ASSERT_TRUE(DetectLogFormat(lines, &format)) << c.file;
    EXPECT_STREQ(Name(format), Name(c.format)) << c.file;
    // A log's first line alone says it too (the W3C header comes first, with no data yet).
    if (c.format != W3c) {
      ASSERT_TRUE(DetectLogFormat({lines[0]}, &format)) << c.file << ": first line";
      EXPECT_STREQ(Name(format), Name(c.format)) << c.file << ": first line";
    }
  }
}

TEST(DetectLogFormat, Rows) {
  const std::string combined = R"(h - - [t] "GET /a HTTP/1.1" 200 1 "-" "-")";
  const std::string common = R"(h - - [t] "GET /a HTTP/1.1" 200 1)";
  const std::string iisLine = "2026-12-22 08:27:56 GET /a - - - 200";
  struct {
    const char* name;
    std::vector<std::string> lines;
    bool found;
    LogFormat format;
  } cases[] = {
      {"no lines", {}, false, Combined},
      {"empty lines", {"", "", ""}, false, Combined},
      {"garbage", {"\x16\x03\x01\x00\xCA", "hello world", "GET / HTTP/1.1"}, false, Combined},
      {"W3C headers but no data yet: a W3C log without requests",
       {"#Version: 1.0", IisHostFields},
       true,
       W3c},
      {"requests of no page alone",
       {R"(h - - [t] "\x16\x03" 400 0 "-" "-")", R"(h - - [t] "PRI * HTTP/2.0" 400 0 "-" "-")"},
       true,
       Combined},
      {"a comment is no W3C directive", {"# made by hand"}, false, Combined},
      {"JSON that is no Caddy request", {R"({"msg":"server running"})", "[1]"}, false, Combined},
      {"W3C header mid-file, after a cut first part",
       {"GET /a - - - 200", "#Software: IIS", IisHostFields, iisLine, iisLine},
       true,
       W3c},
      {"a damaged first line", {"\x01garbage", combined, combined}, true, Combined},
      {"most lines decide", {combined, common, common}, true, Common},
      {"a tie goes to the format first in the table", {common, combined}, true, Combined},
  };
  for (const auto& c : cases) {
    LogFormat format = LogFormat::CaddyJson;
    ASSERT_EQ(DetectLogFormat(c.lines, &format), c.found) << c.name;
    if (c.found)
      EXPECT_STREQ(Name(format), Name(c.format)) << c.name;
    else
      EXPECT_EQ(format, LogFormat::CaddyJson) << c.name << ": left as it was";
  }
}

// The detector says of each line whether it is a request in some format, as it reads it: the
// reading of a file counts its first requests by that while the detector chooses.
TEST(FormatDetector, EachLineSaysWhetherItIsARequest) {
  struct {
    const char* name;
    std::string line;
    bool request;
  } cases[] = {
      {"combined", R"(h - - [t] "GET /a HTTP/1.1" 200 1 "-" "-")", true},
      {"common", R"(h - - [t] "GET /a HTTP/1.1" 200 1)", true},
      {"W3C header", "#Fields: cs-uri-stem sc-status", false},
      {"W3C line after its header", "/a 200", true},
      {"no page", R"(h - - [t] "PRI * HTTP/2.0" 400 0 "-" "-")", false},
      {"garbage", "hello world", false},
      {"empty", "", false},
  };
  FormatDetector detector;
  for (const auto& c : cases)
    EXPECT_EQ(detector.Add(c.line), c.request) << c.name;
  LogFormat format = LogFormat::CaddyJson;
  ASSERT_TRUE(detector.Detected(&format));
  EXPECT_STREQ(Name(format), Name(Combined)) << "a tie goes to the format first in the table";
}

// Every line of each fixture that is a request of the site reads the same in every format.
TEST(LogFormats, EachFixtureHoldsTheSameRequests) {
  struct {
    const char* file;
    LogFormat format;
    size_t metadata;
  } cases[] = {
      {"nginx-combined.log", Combined, 0},
      {"apache-combined.log", Combined, 0},
      {"apache-other_vhosts_access.log", Vhost, 0},
      {"apache-common.log", Common, 0},
      {"iis-w3c.log", W3c, 4},
      {"caddy-json.log", Json, 0},
  };
  std::vector<std::string> reference;
  for (const auto& c : cases) {
    std::unique_ptr<LogReader> reader = MakeLogReader(c.format);
    std::vector<std::string> targets;
    size_t metadata = 0;
    for (const std::string& line : SplitLines(Fixture(c.file))) {
      LogRequest request;
      LineKind kind = reader->Read(line, &request);
      ASSERT_NE(kind, LineKind::Malformed) << c.file << ": " << line;
      if (kind == LineKind::Metadata) {
        ++metadata;
        continue;
      }
      targets.push_back(request.target + " " + std::to_string(request.status));
      if (FormatInfo(c.format).hasReferers) {
        EXPECT_NE(request.referer, "") << c.file << ": " << line;
      }
      if (c.format == Vhost || c.format == Json) {
        EXPECT_EQ(request.host.rfind("shop.example.net:", 0), 0u) << c.file << ": " << line;
      }
    }
    EXPECT_EQ(metadata, c.metadata) << c.file;
    EXPECT_EQ(targets.size(), 25u) << c.file;
    if (reference.empty())
      reference = targets;
    EXPECT_EQ(targets, reference) << c.file << " against " << cases[0].file;
  }
}

// ---- The program on each fixture ------------------------------------------------------------

// The graph file's nodes and its edges as "source -> destination".
struct Graph {
  std::set<std::string> nodes;
  std::set<std::string> edges;
  bool wellFormed = false;
};

// The graph file at `path`, read by the viewer's rules.
Graph ReadGraph(const std::string& path) {
  ReadBackGraph read = ReadGraphBack(path);
  Graph graph;
  graph.nodes.insert(read.names.begin(), read.names.end());
  for (const auto& [source, destination] : read.edges)
    graph.edges.insert(source + " -> " + destination);
  graph.wellFormed = read.complete && read.restIsEmpty && graph.nodes.size() == read.names.size() &&
                     graph.edges.size() == read.edges.size();
  return graph;
}

TEST(GraphviewReferers, EachServersLogGivesTheGraphItHolds) {
  std::set<std::string> expectedEdges, expectedNodes, pages;
  for (const std::string& edge : SplitLines(Fixture("expected-edges.txt"))) {
    expectedEdges.insert(edge);
    size_t arrow = edge.find(" -> ");
    expectedNodes.insert(edge.substr(0, arrow));
    expectedNodes.insert(edge.substr(arrow + 4));
    pages.insert(edge.substr(arrow + 4));
  }
  ASSERT_EQ(expectedEdges.size(), 23u);
  ASSERT_EQ(pages.size(), 7u);
  struct {
    const char* file;
    const char* options;
  } cases[] = {
      {"nginx-combined.log", ""},
      {"apache-combined.log", ""},
      {"apache-other_vhosts_access.log", ""},
      {"apache-common.log", ""},
      {"iis-w3c.log", ""},
      {"caddy-json.log", ""},
      {"iis-w3c.log", "--format w3c"},
      {"caddy-json.log", "--format caddy_json"},
  };
  ScratchFolder folder;
  for (const auto& c : cases) {
    // curl made these requests: they are the crawl only with the bots kept.
    std::string command = std::string(GRAPHVIEW_REFERERS_PROGRAM) +
                          " -H shop.example.net --keep-bots " + c.options + " -o graph.txt '" +
                          GRAPHVIEW_LOG_FIXTURES + "/" + c.file + "'";
    std::string output, error;
    ChildEnd end = RunShellCommand(folder.path, command, 60, &output, &error);
    ASSERT_EQ(end.status, 0) << c.file << ":\n" << error;
    Graph graph = ReadGraph(folder.Path("graph.txt"));
    ASSERT_TRUE(graph.wellFormed) << c.file;
    bool common = std::string(c.file) == "apache-common.log";
    // The common format holds no referers: its pages, and no edge.
    EXPECT_EQ(graph.nodes, common ? pages : expectedNodes) << c.file << " " << c.options;
    EXPECT_EQ(graph.edges, common ? std::set<std::string>() : expectedEdges)
        << c.file << " " << c.options;
  }
}

// The generated logs the speed figures are measured on hold the same requests in every format,
// so each gives the same graph file, byte for byte (the common format: its pages alone).
TEST(GraphviewReferers, EveryGeneratedFormatGivesTheSameGraph) {
  ScratchFolder folder;
  std::string graphs[5];
  const char* formats[] = {"combined", "vhost_combined", "w3c", "caddy_json", "common"};
  for (int i = 0; i < 5; ++i) {
    std::string log = folder.Path(std::string(formats[i]) + ".log");
    std::string graph = folder.Path(std::string(formats[i]) + ".txt");
    std::string command = std::string("sh ") + GRAPHVIEW_LOG_GENERATOR + " " + formats[i] +
                          " 3000 > '" + log + "' && " + GRAPHVIEW_REFERERS_PROGRAM +
                          " -H example.org -o '" + graph + "' '" + log + "'";
    std::string output, error;
    ChildEnd end = RunShellCommand(folder.path, command, 60, &output, &error);
    ASSERT_EQ(end.status, 0) << formats[i] << ":\n" << error;
    graphs[i] = ReadFile(graph);
  }
  Graph combined = ReadGraph(folder.Path("combined.txt"));
  ASSERT_TRUE(combined.wellFormed);
  EXPECT_GT(combined.edges.size(), 1000u);
  for (int i = 1; i < 4; ++i)
    EXPECT_EQ(graphs[i], graphs[0]) << formats[i] << " against combined";
  Graph common = ReadGraph(folder.Path("common.txt"));
  EXPECT_TRUE(common.edges.empty());
  for (const std::string& node : common.nodes)
    EXPECT_EQ(node[0], '/') << "only pages: " << node;
}

// The combined reader, line by line.
struct LineCase {
  const char* name;
  std::string line;
  bool parses;
  std::string target;
  int status;
  std::string referer;
};

const LineCase lineCases[] = {
    {"apache combined",
     R"(203.0.113.9 - - [22/Dec/2026:06:00:00 +0000] "GET /index.html HTTP/1.1" 200 5120 "https://www.google.com/search?q=graphs" "Mozilla/5.0")",
     true, "/index.html", 200, "https://www.google.com/search?q=graphs"},
    {"nginx combined, no referer",
     R"(198.51.100.7 - alice [22/Dec/2026:06:00:01 +0100] "POST /api/v1/items?id=3 HTTP/2.0" 301 0 "-" "curl/8.0")",
     true, "/api/v1/items?id=3", 301, "-"},
    {"escaped quotes in the user agent",
     R"(192.0.2.1 - - [x] "GET /a HTTP/1.0" 404 12 "http://example.org/b" "say \"hi\"")", true,
     "/a", 404, "http://example.org/b"},
    {"escaped quote in the referer",
     R"(192.0.2.1 - - [x] "GET /a HTTP/1.0" 200 12 "http://example.org/\"q\"" "-")", true, "/a",
     200, "http://example.org/\"q\""},
    {"HTTP/0.9 request without protocol", R"(h - - [t] "GET /old" 200 1 "-" "-")", true, "/old",
     200, "-"},
    {"nginx's \\xHH escapes",
     R"(h - - [t] "GET /\x22q\x22/caf\xC3\xA9 HTTP/1.1" 200 1 "http://e.example/\x5C" "-")", true,
     "/\"q\"/caf\xC3\xA9", 200, "http://e.example/\\"},
    {"Apache's lower-case \\xhh and \\\"",
     R"(h - - [t] "GET /\"q\"/caf\xc3\xa9 HTTP/1.1" 200 1 "-" "-")", true, "/\"q\"/caf\xC3\xA9",
     200, "-"},
    {"a backslash that escapes nothing stays", R"(h - - [t] "GET /a\qb\x4 HTTP/1.1" 200 1 "-" "-")",
     true, "/a\\qb\\x4", 200, "-"},
    {"an escaped backslash before the closing quote",
     R"(h - - [t] "GET /a\\ HTTP/1.1" 200 1 "http://e.example/\\" "-")", true, "/a\\", 200,
     "http://e.example/\\"},
    {"a run of escaped quotes at the referer's end",
     R"(h - - [t] "GET /a HTTP/1.1" 200 1 "http://e.example/\"\"\"" "\"")", true, "/a", 200,
     "http://e.example/\"\"\""},
    {"a backslash as the line's last byte", R"(h - - [t] "GET /a HTTP/1.1" 200 1 "-" "x\)", true,
     "/a", 200, "-"},
    {"a quote escaped at the end of the request", R"(h - - [t] "GET /a HTTP/1.1\" 200 1 "-" "-")",
     false, "", 0, ""},
    {"absolute target, as to a proxy",
     R"(h - - [t] "GET http://example.org/x?y HTTP/1.1" 200 1 "-" "-")", true,
     "http://example.org/x?y", 200, "-"},
    {"no user agent (common format plus referer)", R"(h - - [t] "GET /a HTTP/1.1" 200 1 "-")", true,
     "/a", 200, "-"},
    {"common format, no referer", R"(h - - [t] "GET /a HTTP/1.1" 200 1)", false, "", 0, ""},
    {"TLS handshake bytes", R"(h - - [t] "\x16\x03\x01\x00\xCA" 400 157 "-" "-")", false, "", 0,
     ""},
    {"request of a single dash", R"(h - - [t] "-" 408 0 "-" "-")", false, "", 0, ""},
    {"asterisk target", R"(h - - [t] "OPTIONS * HTTP/1.1" 200 0 "-" "-")", false, "", 0, ""},
    {"status not three digits", R"(h - - [t] "GET /a HTTP/1.1" 20 1 "-" "-")", false, "", 0, ""},
    {"status with a letter", R"(h - - [t] "GET /a HTTP/1.1" 2x0 1 "-" "-")", false, "", 0, ""},
    {"unterminated request", R"(h - - [t] "GET /a HTTP/1.1 200 1 "-" "-")", false, "", 0, ""},
    {"no time", R"(h - - "GET /a HTTP/1.1" 200 1 "-" "-")", false, "", 0, ""},
    {"empty line", "", false, "", 0, ""},
    {"garbage", "\x01\x02 not a log line", false, "", 0, ""},
};

class LogLines : public testing::TestWithParam<LineCase> {};

TEST_P(LogLines, Parse) {
  const LineCase& c = GetParam();
  LogRequest request;
  bool parsed = MakeLogReader(LogFormat::Combined)->Read(c.line, &request) == LineKind::Request;
  ASSERT_EQ(parsed, c.parses) << c.name;
  if (!c.parses)
    return;
  EXPECT_EQ(request.target, c.target) << c.name;
  EXPECT_EQ(request.status, c.status) << c.name;
  EXPECT_EQ(request.referer, c.referer) << c.name;
}

INSTANTIATE_TEST_SUITE_P(Cases, LogLines, testing::ValuesIn(lineCases),
                         [](const auto& info) { return CaseName(info.param.name); });

} // namespace
