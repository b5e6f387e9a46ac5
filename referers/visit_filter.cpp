#include "referers/visit_filter.h"

#include "referers/bytes.h"
#include "referers/page_names.h"

#include <algorithm>
#include <cstring>
#include <fnmatch.h>
#include <sstream>

namespace referers {

// The text of visit_lists.txt, which the build puts in the program.
extern const char* const VisitListsText;

namespace {

struct ListRow {
  std::string kind;                // as the summary says it
  std::vector<std::string> values; // endings, names, content types, or words, in lower case
};

struct Lists {
  std::vector<ListRow> staticRows, botRows;
};

// `text` with its ASCII letters in lower case.
std::string Lower(std::string_view text) {
  std::string lower(text);
  for (char& byte : lower)
    byte = LowerAscii(byte);
  return lower;
}

// The rows of visit_lists.txt: "static KIND VALUE..." or "bot KIND VALUE...", a line that
// starts with a blank going on with the row before it, "#" starting a comment line.
const Lists& BuiltInLists() {
  static const Lists lists = [] {
    Lists parsed;
    std::vector<ListRow>* rows = nullptr;
    std::istringstream text(VisitListsText);
    for (std::string line; std::getline(text, line);) {
      if (line.empty() || line[0] == '#')
        continue;
      std::istringstream words(line);
      std::string word;
      if (line[0] != ' ') {
        std::string list, kind;
        words >> list >> kind;
        rows = list == "static" ? &parsed.staticRows : &parsed.botRows;
        for (char& byte : kind)
          byte = byte == '_' ? ' ' : byte;
        rows->push_back({kind, {}});
      }
      while (rows != nullptr && words >> word)
        rows->back().values.push_back(Lower(word));
    }
    return parsed;
  }();
  return lists;
}

// Adds one to `counts[index]`, making room for it.
void Bump(std::vector<int64_t>* counts, size_t index) {
  if (counts->size() <= index)
    counts->resize(index + 1);
  ++(*counts)[index];
}

int64_t Sum(const std::vector<int64_t>& counts) {
  int64_t sum = 0;
  for (int64_t count : counts)
    sum += count;
  return sum;
}

// The last segment of a target's path, without its query or fragment: "/a/b.css?v=2" ->
// "b.css"; for an absolute-form target, of the path after its host. Found by memchr: the
// standard find_first_of looks up each byte in the set on its own.
std::string_view LastSegment(std::string_view target) {
  if (target.empty() || target[0] != '/') {
    size_t scheme = target.find("://");
    size_t slash = scheme == std::string_view::npos ? scheme : target.find('/', scheme + 3);
    if (slash == std::string_view::npos)
      return {};
    target.remove_prefix(slash);
  }
  const char* bytes = target.data();
  const void* query = std::memchr(bytes, '?', target.size());
  size_t end = query != nullptr ? static_cast<const char*>(query) - bytes : target.size();
  const void* fragment = std::memchr(bytes, '#', end);
  if (fragment != nullptr)
    end = static_cast<const char*>(fragment) - bytes;
  const void* slash = memrchr(bytes, '/', end);
  size_t start = slash != nullptr ? static_cast<const char*>(slash) - bytes + 1 : 0;
  return target.substr(start, end - start);
}

// Puts `text` in lower case into `lower`, whose room is kept from one request to the next.
void AssignLower(std::string_view text, std::string* lower) {
  lower->assign(text.data(), text.size());
  for (char& byte : *lower)
    byte = LowerAscii(byte);
}

// Whether a shell pattern of `patterns` matches `text`.
bool AnyMatches(const std::vector<std::string>& patterns, const std::string& text) {
  for (const std::string& pattern : patterns)
    if (fnmatch(pattern.c_str(), text.c_str(), 0) == 0)
      return true;
  return false;
}

// The most distinct methods counted by name: what a scanner sends can be anything.
constexpr size_t MostMethods = 32;
// The most distinct user agents whose kind is kept: a log of millions of them starts over.
constexpr size_t MostAgents = 100000;

} // namespace

std::vector<std::string> VisitRuleOptions(const VisitRules& rules) {
  std::vector<std::string> options;
  if (rules.keepStatic)
    options.push_back("--keep-static");
  for (const std::string& ending : rules.staticEndings)
    options.push_back("--static-ext=" + ending);
  if (rules.keepBots)
    options.push_back("--keep-bots");
  if (rules.keepMethods)
    options.push_back("--keep-methods");
  if (rules.keepRedirects)
    options.push_back("--keep-redirects");
  if (rules.keepReloads)
    options.push_back("--keep-reloads");
  for (const std::string& pattern : rules.ignoredPages)
    options.push_back("--ignore-page=" + pattern);
  for (const std::string& pattern : rules.ignoredReferers)
    options.push_back("--ignore-referer=" + pattern);
  return options;
}

bool IsRedirect(int status) {
  for (int redirect : RedirectStatuses)
    if (status == redirect)
      return true;
  return false;
}

const VisitKinds& ListedKinds() {
  static const VisitKinds kinds = [] {
    VisitKinds listed;
    for (const ListRow& row : BuiltInLists().staticRows)
      listed.staticKinds.push_back(row.kind);
    for (const ListRow& row : BuiltInLists().botRows)
      listed.botKinds.push_back(row.kind);
    return listed;
  }();
  return kinds;
}

namespace {

const char* const SetAside = "set-aside:";

// Adds `count` to `*total`; false, leaving it, when the sum is more than a count holds.
bool AddTo(int64_t* total, int64_t count) {
  int64_t sum;
  if (__builtin_add_overflow(*total, count, &sum))
    return false;
  *total = sum;
  return true;
}

// The name of kind `index` of `names`, or `extra` past them.
std::string KindName(const std::vector<std::string>& names, size_t index, const char* extra) {
  return index < names.size() ? names[index] : extra;
}

} // namespace

std::vector<std::pair<std::string, int64_t>> VisitTally::Named() const {
  const VisitKinds& kinds = ListedKinds();
  std::vector<std::pair<std::string, int64_t>> named;
  std::string prefix = SetAside;
  for (size_t i = 0; i < staticByKind.size(); ++i)
    if (staticByKind[i] > 0)
      named.push_back(
          {prefix + "static:" + KindName(kinds.staticKinds, i, "--static-ext"), staticByKind[i]});
  for (size_t i = 0; i < botsByKind.size(); ++i)
    if (botsByKind[i] > 0)
      named.push_back(
          {prefix + "bot:" + KindName(kinds.botKinds, i, "no user agent"), botsByKind[i]});
  for (const auto& [method, count] : methods)
    named.push_back({prefix + "method:" + method, count});
  for (const auto& [name, count] : {std::pair<const char*, int64_t>{"redirects", redirects},
                                    {"ignored-pages", ignoredPages},
                                    {"ignored-referers", ignoredReferers}})
    if (count > 0)
      named.push_back({prefix + name, count});
  return named;
}

std::string VisitTally::AddNamed(const std::string& name, int64_t count) {
  const VisitKinds& kinds = ListedKinds();
  std::string_view rest = name;
  if (rest.substr(0, std::strlen(SetAside)) != SetAside)
    return "no count set aside is named \"" + name + "\"";
  rest.remove_prefix(std::strlen(SetAside));
  int64_t* total = nullptr;
  auto kindOf = [&rest](std::string_view list, const std::vector<std::string>& names,
                        const char* extra, std::vector<int64_t>* counts) -> int64_t* {
    if (rest.substr(0, list.size()) != list)
      return nullptr;
    std::string_view kind = rest.substr(list.size());
    for (size_t i = 0; i <= names.size(); ++i)
      if (kind == KindName(names, i, extra)) {
        if (counts->size() <= i)
          counts->resize(i + 1);
        return &(*counts)[i];
      }
    return nullptr;
  };
  if (rest.substr(0, 7) == "method:" && rest.size() > 7) {
    total = &methods[std::string(rest.substr(7))];
  } else if (rest == "redirects") {
    total = &redirects;
  } else if (rest == "ignored-pages") {
    total = &ignoredPages;
  } else if (rest == "ignored-referers") {
    total = &ignoredReferers;
  } else {
    total = kindOf("static:", kinds.staticKinds, "--static-ext", &staticByKind);
    if (total == nullptr)
      total = kindOf("bot:", kinds.botKinds, "no user agent", &botsByKind);
  }
  if (total == nullptr)
    return "no count set aside is named \"" + name + "\"";
  if (!AddTo(total, count))
    return "the " + name + " add up to more than a count holds";
  return {};
}

void VisitTally::Add(const VisitTally& other) {
  for (const auto& [name, count] : other.Named())
    AddNamed(name, count);
  reloads += other.reloads;
}

int64_t VisitTally::Static() const {
  return Sum(staticByKind);
}

int64_t VisitTally::Bots() const {
  return Sum(botsByKind);
}

int64_t VisitTally::Methods() const {
  int64_t sum = 0;
  for (const auto& [method, count] : methods)
    sum += count;
  return sum;
}

int64_t VisitTally::Total() const {
  return Static() + Bots() + Methods() + redirects + reloads + ignoredPages + ignoredReferers;
}

VisitFilter::VisitFilter(const VisitRules& rules) : rules_(rules) {
  const Lists& lists = BuiltInLists();
  for (size_t kind = 0; kind < lists.staticRows.size(); ++kind)
    for (const std::string& value : lists.staticRows[kind].values) {
      if (value.find('/') != std::string::npos) {
        bool any = value.size() > 2 && value.compare(value.size() - 2, 2, "/*") == 0;
        contentTypes_.push_back({any ? value.substr(0, value.size() - 1) : value, int(kind)});
      } else {
        staticNames_.emplace(value, int(kind));
      }
    }
  for (const std::string& ending : rules_.staticEndings)
    staticNames_.emplace(ending, int(lists.staticRows.size()));
  for (const auto& [name, kind] : staticNames_) {
    size_t lastDot = name.rfind('.');
    if (lastDot == std::string::npos)
      continue; // a name without an ending is no file's
    lastEndings_.insert(name.substr(lastDot));
    if (name.size() < 3)
      shortEnding_ = true;
    else
      tails_[TailBit(name)] = true;
    longestEnding_ = std::max(longestEnding_, name.size() - (name[0] == '.' ? 0 : lastDot));
  }
  for (size_t kind = 0; kind < lists.botRows.size(); ++kind)
    for (const std::string& word : lists.botRows[kind].values)
      botWords_.push_back({word, int(kind)});
}

// The bit of the last three bytes of `name`, in lower case: every name and ending of the rows
// sets its own, so that a name whose bit is not set ends none of them. An ending shorter than
// three bytes (--static-ext x) has no such bit, and then every name is looked up.
size_t VisitFilter::TailBit(std::string_view name) {
  size_t bit = 0;
  for (size_t i = name.size() - 3; i < name.size(); ++i)
    bit = bit << 8 | static_cast<unsigned char>(LowerAscii(name[i]));
  return (bit ^ bit >> 13) % TailBits;
}

bool VisitFilter::MayEndOne(std::string_view name) const {
  return shortEnding_ || (name.size() >= 3 && tails_[TailBit(name)]);
}

// The kind of static file `request` asks for, by its path's last segment (its whole name,
// then its endings from the longest) or else by its content type; -1 for a page. Every name
// and ending of the rows ends in one of a few last endings, so that a page's name is looked
// up once, by its last ending.
int VisitFilter::StaticKind(const LogRequest& request) {
  std::string_view name = LastSegment(request.target);
  size_t lastDot = MayEndOne(name) ? name.rfind('.') : std::string_view::npos;
  if (lastDot != std::string_view::npos && name.size() - lastDot <= longestEnding_) {
    AssignLower(name.substr(lastDot), &key_);
    if (lastEndings_.count(key_) > 0) {
      AssignLower(name, &key_);
      auto found = staticNames_.find(key_);
      if (found != staticNames_.end())
        return found->second;
      for (size_t dot = key_.find('.'); dot != std::string::npos; dot = key_.find('.', dot + 1)) {
        if (key_.size() - dot > longestEnding_)
          continue;
        suffix_.assign(key_, dot, std::string::npos);
        found = staticNames_.find(suffix_);
        if (found != staticNames_.end())
          return found->second;
      }
    }
  }
  if (request.contentType.empty())
    return -1;
  // A log holds a few types, most of them a page's, which lines repeat.
  if (request.contentType == lastType_)
    return lastTypeKind_;
  lastType_ = request.contentType;
  return lastTypeKind_ = TypeKind(request.contentType);
}

// The kind of static file of the content type `type` ("text/css; charset=utf-8"); -1 for a
// page's.
int VisitFilter::TypeKind(std::string_view type) {
  type = type.substr(0, type.find(';'));
  while (!type.empty() && type.back() == ' ')
    type.remove_suffix(1);
  AssignLower(type, &key_);
  for (const auto& [value, kind] : contentTypes_)
    if (value.back() == '/' ? key_.compare(0, value.size(), value) == 0 : key_ == value)
      return kind;
  return -1;
}

// The kind of bot the user agent of `request` is, by the first word of the rows it holds;
// the kind after the rows' for a line that records no user agent was sent; -1 for a person
// or a log without user agents.
int VisitFilter::BotKind(const LogRequest& request) {
  if (!request.userAgentLogged)
    return -1;
  const std::string& agent = request.userAgent;
  if (agent.empty() || (agent.size() == 1 && agent[0] == '-'))
    return static_cast<int>(BuiltInLists().botRows.size());
  // Lines from one visitor, or from one crawler, come in runs.
  if (agent == lastAgent_)
    return lastAgentKind_;
  auto found = agentKinds_.find(agent);
  if (found != agentKinds_.end()) {
    lastAgent_ = agent;
    return lastAgentKind_ = found->second;
  }
  std::string lower = Lower(agent);
  int kind = -1;
  for (const auto& [word, wordKind] : botWords_)
    if (lower.find(word) != std::string::npos) {
      kind = wordKind;
      break;
    }
  if (agentKinds_.size() >= MostAgents)
    agentKinds_.clear();
  agentKinds_.emplace(agent, kind);
  lastAgent_ = agent;
  return lastAgentKind_ = kind;
}

bool VisitFilter::Keeps(const LogRequest& request, VisitTally* tally) {
  const std::string& method = request.method;
  bool get = method.size() == 3 && method[0] == 'G' && method[1] == 'E' && method[2] == 'T';
  if (!rules_.keepMethods && !method.empty() && !get) {
    auto found = tally->methods.find(request.method);
    if (found != tally->methods.end())
      ++found->second;
    else
      ++tally->methods[tally->methods.size() < MostMethods ? request.method : "other"];
    return false;
  }
  if (!rules_.keepStatic) {
    int kind = StaticKind(request);
    if (kind >= 0) {
      Bump(&tally->staticByKind, kind);
      return false;
    }
  }
  if (!rules_.ignoredPages.empty() &&
      AnyMatches(rules_.ignoredPages, PageName(request.target, NameRules()))) {
    ++tally->ignoredPages;
    return false;
  }
  if (!rules_.keepBots) {
    int kind = BotKind(request);
    if (kind >= 0) {
      Bump(&tally->botsByKind, kind);
      return false;
    }
  }
  if (!rules_.ignoredReferers.empty() && !request.referer.empty() && request.referer != "-" &&
      (AnyMatches(rules_.ignoredReferers, request.referer) ||
       (request.referer.find("//") != std::string::npos &&
        AnyMatches(rules_.ignoredReferers, HostKey(request.referer))))) {
    ++tally->ignoredReferers;
    return false;
  }
  return true;
}

} // namespace referers
