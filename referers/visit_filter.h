// What a page view is: the requests a person's browser makes to show a page, as against the
// files it fetches by itself to draw one, the bots, the methods other than GET, and what the
// user names with --ignore-page and --ignore-referer. Each request set aside is counted by
// its kind, so that the summary can say what was left out and which option keeps it.
// Redirects are set aside by the status filter and reloads once the site is known; both are
// counted here too.
#pragma once

#include "referers/log_formats.h"

#include <bitset>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace referers {

// The options that say which requests are page views. Every field changes which requests are
// counted; VisitRuleOptions says them as the command line does.
struct VisitRules {
  bool keepStatic = false;                  // --keep-static
  std::vector<std::string> staticEndings;   // --static-ext, as ".ext" in lower case
  bool keepBots = false;                    // --keep-bots
  bool keepMethods = false;                 // --keep-methods
  bool keepRedirects = false;               // --keep-redirects
  bool keepReloads = false;                 // --keep-reloads
  std::vector<std::string> ignoredPages;    // --ignore-page, shell patterns
  std::vector<std::string> ignoredReferers; // --ignore-referer, shell patterns
};

// The options of `rules` that differ from the defaults, each as one argument that the command
// line takes back ("--keep-bots", "--static-ext=.md", "--ignore-page=/healthz"), in the order
// of the fields.
std::vector<std::string> VisitRuleOptions(const VisitRules& rules);

// The statuses of a redirect, which the default --status leaves out and --keep-redirects adds:
// the browser's next request, with the same referer, is the page shown.
bool IsRedirect(int status);
constexpr int RedirectStatuses[] = {301, 302, 303, 307, 308};

// The kinds of the built-in lists, in their order.
struct VisitKinds {
  std::vector<std::string> staticKinds; // "stylesheet", ...: as the summary says them
  std::vector<std::string> botKinds;    // "search engine", ...
};
const VisitKinds& ListedKinds();

// The requests set aside, by kind.
struct VisitTally {
  std::vector<int64_t> staticByKind;      // by ListedKinds().staticKinds, then --static-ext
  std::vector<int64_t> botsByKind;        // by ListedKinds().botKinds, then no user agent
  std::map<std::string, int64_t> methods; // by method, a few dozen at most ("other" beyond)
  int64_t redirects = 0;
  int64_t reloads = 0;
  int64_t ignoredPages = 0;
  int64_t ignoredReferers = 0;

  // Each count as "set-aside:static:stylesheet", "set-aside:bot:no user agent",
  // "set-aside:method:HEAD", "set-aside:redirects", ..., for counts files; reloads, which are
  // known from the rows, are not among them.
  std::vector<std::pair<std::string, int64_t>> Named() const;
  // Adds `count` to the count `name` names, as Named names it; returns why it cannot (a name
  // that names none, a sum past what a count holds), or an empty string.
  std::string AddNamed(const std::string& name, int64_t count);
  // Adds every count of `other`, its reloads too.
  void Add(const VisitTally& other);

  int64_t Static() const;
  int64_t Bots() const;
  int64_t Methods() const;
  int64_t Total() const;
};

// Sets aside what is no page view, in a fixed order: a method other than GET, a static file,
// a page --ignore-page names, a bot, a referer --ignore-referer names. A request is counted
// under the first of these it is.
class VisitFilter {
public:
  explicit VisitFilter(const VisitRules& rules);

  // Whether `request` is a page view; when it is not, it is counted in `tally` by its kind.
  bool Keeps(const LogRequest& request, VisitTally* tally);

  const VisitRules& Rules() const { return rules_; }

private:
  static constexpr size_t TailBits = 1 << 16;
  static size_t TailBit(std::string_view name);
  bool MayEndOne(std::string_view name) const;
  int StaticKind(const LogRequest& request);
  int TypeKind(std::string_view type);
  int BotKind(const LogRequest& request);

  VisitRules rules_;
  // Endings and whole names of the static rows and --static-ext, lower case -> kind.
  std::unordered_map<std::string, int> staticNames_;
  std::vector<std::pair<std::string, int>> contentTypes_; // "text/css", "image/" for image/*
  // Where every name and ending ends (".css", ".txt"), and the longest ending (of the endings,
  // and of the names' last ones).
  std::unordered_set<std::string> lastEndings_;
  size_t longestEnding_ = 0;
  std::bitset<TailBits> tails_;                       // TailBit of every name and ending
  bool shortEnding_ = false;                          // an ending too short to have one
  std::vector<std::pair<std::string, int>> botWords_; // in the rows' order
  // The kind of each user agent met: a log holds few distinct ones, each on many lines.
  std::unordered_map<std::string, int> agentKinds_;
  std::string lastType_; // the content type last looked up, and its kind
  int lastTypeKind_ = -1;
  std::string lastAgent_; // the user agent of the request before, and its kind
  int lastAgentKind_ = -1;
  std::string key_, suffix_; // kept, so that a lookup costs no allocation
};

} // namespace referers
