// The names of pages and referers: host keys, page and referer names as the site's hosts
// give them, and the text a name is written as in the graph file.
#include "referers/page_names.h"

#include <gtest/gtest.h>

#include <string>

using namespace referers;

namespace {

TEST(HostKey, Table) {
  struct {
    const char* written;
    const char* key;
  } cases[] = {
      {"www.example.org", "www.example.org"},
      {"WWW.Example.ORG", "www.example.org"},
      {"www.example.org.", "www.example.org"},
      {"www.example.org:443", "www.example.org"},
      {"www.example.org.:8080", "www.example.org"},
      {"https://www.example.org", "www.example.org"},
      {"https://user@WWW.example.org.:443/path?q", "www.example.org"},
      {"www.example.org/path", "www.example.org"},
      {"[2001:DB8::5]:8080", "[2001:db8::5]"},
      {"http://[2001:db8::5]:8080/x", "[2001:db8::5]"},
      {"2001:db8::5", "2001:db8::5"},
      {"", ""},
  };
  // EXPECT_EQ lets the loop go on after a failure, so one run names every bad row by its input.
  for (const auto& c : cases)
    EXPECT_EQ(HostKey(c.written), c.key) << c.written;
}

// The two addresses differ only in their last group: the site's own gives a path, the other keeps
// scheme and host but loses its port.
TEST(RefererName, APortIsDroppedFromIpv6Hosts) {
  NameRules rules;
  rules.siteHosts = {"[2001:db8::5]"};
  EXPECT_EQ(RefererName("http://[2001:db8::5]:8080/x", rules), "/x");
  EXPECT_EQ(RefererName("http://[2001:db8::6]:8080/x", rules), "http://[2001:db8::6]");
}

// The order of the steps shows in the rows. "%2E%2E" is decoded before dot segments are resolved,
// so "/a/%2E%2E/b" gives "/b", yet the dots in the query of "/x/..?q=/../" stay. "%2f" is only put
// in upper case, because decoding it would add a path separator.
TEST(PageName, Table) {
  // Left at its defaults, so the rows with false also require that keepQuery starts out off.
  NameRules plain;
  NameRules keep;
  keep.keepQuery = true;
  struct {
    const char* target;
    bool keepQuery;
    const char* page;
  } cases[] = {
      {"/index.html", false, "/index.html"},
      {"/search?q=a", false, "/search"},
      {"/search?q=a", true, "/search?q=a"},
      {"/page#part", false, "/page"},
      {"/page?x#part", true, "/page?x"},
      {"http://Example.org:8080/x?y", false, "/x"},
      {"http://example.org", false, "/"},
      // One page, one name: percent-encoding as RFC 3986 normalises it, and dot segments.
      {"/a%7Eb", false, "/a~b"},
      {"/caf%c3%a9.html", false, "/caf%C3%A9.html"},
      {"/a%2fb", false, "/a%2Fb"},
      {"/%41%2D%5f%2e%7e%30", false, "/A-_.~0"},
      {"/50%", false, "/50%25"},
      {"/bad%g1%4", false, "/bad%25g1%254"},
      {"/%%61", false, "/%25a"},
      {"/y?", true, "/y"},
      {"/y?a%3db", true, "/y?a%3Db"},
      {"/y?#frag", true, "/y"},
      {"/shop/../cart", false, "/cart"},
      {"/a/./b/.", false, "/a/b/"},
      {"/../../x", false, "/x"},
      {"/a/%2E%2E/b", false, "/b"},
      {"/a/..b/c", false, "/a/..b/c"},
      {"/x/..?q=/../", true, "/?q=/../"},
      {"./a", false, "/a"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(PageName(c.target, c.keepQuery ? keep : plain), c.page) << c.target;
}

TEST(RefererName, Table) {
  NameRules rules;
  rules.siteHosts = {"www.example.org", "example.org"};
  struct {
    const char* referer;
    // An empty text means that the referer gives no name.
    const char* node;
  } cases[] = {
      {"-", ""},
      {"", ""},
      {"https://www.example.org/blog/?page=2", "/blog/"},
      {"http://EXAMPLE.org:80/about", "/about"},
      {"https://www.example.org", "/"},
      {"https://user@www.example.org/x", "/x"},
      {"https://www.google.com/search?q=example", "https://www.google.com"},
      {"android-app://com.google.android.gm/", "android-app://com.google.android.gm"},
      {"/relative/path?x", "/relative/path"},
      {"not a url", ""},
      {"https://www.example.org/a%7eb/%c3%a9", "/a~b/%C3%A9"},
      {"https://www.example.org/a/../b", "/b"},
      // A referer without a scheme but with a host is another site's URL, not a path.
      {"//evil.example/x", "//evil.example"},
      {"//EVIL.example:8080", "//evil.example"},
      {"//www.example.org/a?b", "/a"},
      {"///a", ""},
  };
  for (const auto& c : cases)
    EXPECT_EQ(RefererName(c.referer, rules), c.node) << c.referer;
}

TEST(SafeNodeName, EncodesBytesThatWouldBreakALine) {
  struct {
    // A std::string, since one row holds a NUL byte at which a C string would end.
    std::string name;
    std::string written;
  } cases[] = {
      {"/plain", "/plain"},
      {std::string("/a\nb"), "/a%0Ab"},
      {std::string("/a\rb"), "/a%0Db"},
      {std::string("/a\0b", 4), "/a%00b"},
      {std::string("/a\x1A"
                   "b"),
       "/a%1Ab"},
      {std::string("/tab\there"), "/tab%09here"},
      {std::string("/caf\xC3\xA9"), "/caf\xC3\xA9"}, // UTF-8 stays as it is
  };
  for (const auto& c : cases)
    EXPECT_EQ(SafeNodeName(c.name), c.written) << c.written;
}

// Both names share their first 301 bytes, so the difference has to come from an ending that
// depends on the whole name, not from the part that is kept.
TEST(SafeNodeName, ShortensLongNamesSoTheyStayDistinct) {
  std::string base = "/" + std::string(300, 'a');
  std::string first = SafeNodeName(base + "1");
  std::string second = SafeNodeName(base + "2");
  EXPECT_EQ(first.size(), 254u);
  EXPECT_EQ(second.size(), 254u);
  EXPECT_NE(first, second);
  // 237 bytes of the name are kept, which leaves 17 of the 254 for the ending.
  EXPECT_EQ(first.substr(0, 237), base.substr(0, 237));
  EXPECT_EQ(SafeNodeName(base + "1"), first) << "the same name always gives the same text";
  EXPECT_EQ(SafeNodeName(std::string(254, 'b')).size(), 254u) << "254 bytes are kept whole";
  EXPECT_EQ(SafeNodeName(std::string(255, 'b')).size(), 254u) << "255 bytes are one too many";
  // Encoding can push a name past 254 bytes, and a cut never splits a %XX code.
  std::string encoded = SafeNodeName("/" + std::string(235, 'c') + std::string(10, '\n'));
  // The first 236 bytes are plain and each newline becomes three, 266 in all. A cut at 237 would
  // fall just after the first "%", so it moves back to 236, and with the 17-byte ending the text
  // has 253 bytes.
  EXPECT_LT(encoded.size(), 254u) << "cut before the code that would be split";
  EXPECT_EQ(encoded.find("%0~"), std::string::npos);
  EXPECT_EQ(encoded.find("%~"), std::string::npos);
}

} // namespace
