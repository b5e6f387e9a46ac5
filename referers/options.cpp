#include "referers/options.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <string>
#include <unistd.h>

namespace referers {

const char* const Usage =
    "Usage: graphview-referers [OPTION]... [LOG]...\n"
    "Reads web server access logs and writes the graph of pages and the pages that refer to\n"
    "them, for graphview. The format of each LOG is detected from its first lines. A LOG\n"
    "compressed by gzip, bzip2, xz or zstd is read decompressed, whatever its name; with no\n"
    "LOG, or for -, standard input is read.\n"
    "\n"
    "  -o, --output FILE   write the graph to FILE, or to standard output for -\n"
    "                      (default: referer_final_b.txt; --out is the same)\n"
    "  -f, --format NAME   read every LOG in the format NAME rather than detect it\n"
    "  -s, --status LIST   the response statuses that count, as codes, ranges and classes,\n"
    "                      such as 200,304 or 200-299 or 2xx,3xx (default: 2xx,304)\n"
    "  -H, --host NAME     a host name of the site itself, as a host, host:port or URL;\n"
    "                      referers from it are pages of the site, and in logs that record\n"
    "                      the host, only requests to it count (repeat for more;\n"
    "                      default: those the counts files read were counted with, or\n"
    "                      guessed from the log)\n"
    "  -q, --keep-query    keep query strings in page names\n"
    "\n"
    "What is no person's view of a page is set aside, counted in the summary by kind:\n"
    "      --keep-static   keep the files a browser fetches by itself to draw a page\n"
    "                      (stylesheets, scripts, images, fonts, icons, media, robots.txt)\n"
    "      --static-ext EXT\n"
    "                      set aside the paths ending in EXT too (repeat for more)\n"
    "      --keep-bots     keep requests whose user agent is a bot, a tool or a library,\n"
    "                      or that sent none\n"
    "      --keep-methods  keep requests with methods other than GET (HEAD, POST, ...)\n"
    "      --keep-redirects\n"
    "                      keep redirects (301, 302, 303, 307, 308)\n"
    "      --keep-reloads  keep requests of a page whose referer is the page itself\n"
    "      --ignore-page PATTERN\n"
    "                      set aside the pages whose path matches the shell PATTERN\n"
    "      --ignore-referer PATTERN\n"
    "                      set aside the requests whose referer, or its host, matches\n"
    "                      the shell PATTERN (both repeat for more)\n"
    "\n"
    "  -n, --top N         keep only the N heaviest nodes, and the edges among them\n"
    "  -e, --top-edges M   keep only the M edges with the most requests\n"
    "  -j, --jobs N        read N logs, or parts of a large plain log, at once\n"
    "                      (default: one a processor this process may run on)\n"
    "  -S, --buffer-size SIZE\n"
    "                      keep about SIZE of requests in memory; past it, without\n"
    "                      --host, those that only name another site wait for the\n"
    "                      site's choice in a temporary file (a number of KiB, or\n"
    "                      with a suffix b, K, M, G, T, or % of memory; default: 64M)\n"
    "  -T, --temporary-directory DIR\n"
    "                      make temporary files in DIR, not in $TMPDIR or /tmp\n"
    "      --part K/N      read only the K-th of N parts of each LOG, a plain file split\n"
    "                      at line ends, as a reading of the whole would read them\n"
    "      --counts        write, rather than the graph, what was counted before the site\n"
    "                      is chosen, for a later run to merge with other counts and logs\n"
    "                      (to standard output unless -o names a file)\n"
    "  -h, --help          show this help and exit\n"
    "      --version       show the version and exit\n"
    "\n"
    "A LOG may be a counts file that --counts wrote: it is merged as if its logs were read.\n"
    "A page is named by its path; a referer from another site by its scheme and host. Every\n"
    "distinct referer -> page pair is one edge. Lines that are not in the format are counted\n"
    "and skipped. A graph file is written whole and then renamed into place.\n"
    "Exit status: 0 written; 1 written, but some input was damaged; 2 nothing written.\n";

namespace {

// The long options without a short one, numbered after those every program has.
constexpr int CountsOption = cli::VersionOption + 1;
constexpr int PartOption = CountsOption + 1;

// The most threads --jobs starts: far more than any machine's cores.
constexpr int64_t MostJobs = 4096;

// --jobs N, from 1 to MostJobs; returns the refusal of anything else.
std::string TakeJobs(const char* text, Options* options) {
  errno = 0;
  char* end = nullptr;
  long long value = std::strtoll(text, &end, 10);
  if (*text == '\0' || *end != '\0' || errno != 0 || value <= 0 || value > MostJobs)
    return cli::NotA("a number of jobs from 1 to " + std::to_string(MostJobs), text);
  options->jobs = static_cast<int>(value);
  return {};
}

// -S SIZE, as sort(1) takes it: a whole number of KiB, or of the unit its suffix names (b
// bytes; K, M, G, T, P, E powers of 1024; % of the machine's memory); returns the refusal of
// anything else, or of less than a byte.
std::string TakeBufferSize(const char* text, Options* options) {
  errno = 0;
  char* end = nullptr;
  unsigned long long value = std::strtoull(text, &end, 10);
  const std::string units = "bKMGTPE";
  int64_t unit = 1024;
  bool share = false;
  if (*end != '\0' && end[1] == '\0') {
    size_t power = units.find(char(*end == 'k' ? 'K' : *end));
    if (power != std::string::npos)
      unit = int64_t(1) << (10 * power);
    share = *end == '%';
    if (power != std::string::npos || share)
      ++end;
  }
  if (*text < '0' || *text > '9' || *end != '\0' || errno != 0 || value == 0 ||
      (share && value > 100) || value > uint64_t(INT64_MAX / unit))
    return cli::NotA("a size, such as 500M, 2G or 10%", text);
  if (share) {
    long pages = sysconf(_SC_PHYS_PAGES), pageSize = sysconf(_SC_PAGE_SIZE);
    if (pages <= 0 || pageSize <= 0)
      return cli::NotA("a size in bytes here: the machine's memory is unknown", text);
    options->bufferBytes = std::max<int64_t>(1, int64_t(pages) / 100 * pageSize * int64_t(value));
    return {};
  }
  options->bufferBytes = int64_t(value) * unit;
  return {};
}

// --part K/N: whole numbers with 1 <= K <= N; returns the refusal of anything else.
std::string TakePart(const char* text, Options* options) {
  errno = 0;
  char* slash = nullptr;
  long long part = std::strtoll(text, &slash, 10);
  char* end = slash;
  long long parts = 0;
  if (*slash == '/' && slash[1] >= '0' && slash[1] <= '9')
    parts = std::strtoll(slash + 1, &end, 10);
  if (*text < '0' || *text > '9' || *slash != '/' || *end != '\0' || errno != 0 || part < 1 ||
      parts < part || parts > INT32_MAX)
    return cli::NotA("a part K/N, with 1 <= K <= N", text);
  options->part = part;
  options->parts = parts;
  return {};
}

// The formats --format takes, as its refusal lists them.
std::string FormatNames() {
  std::string names = "one of: ";
  for (const LogFormatInfo& info : LogFormats())
    names += std::string(&info == &LogFormats().front() ? "" : ", ") + info.name;
  return names;
}

// A whole number from 1 to INT32_MAX, the most a graph file can count, into `count`; returns
// the refusal of anything else.
std::string TakeCount(const char* text, const char* what, int64_t* count) {
  errno = 0;
  char* end = nullptr;
  long long value = std::strtoll(text, &end, 10);
  if (*text == '\0' || *end != '\0' || errno != 0 || value <= 0 || value > INT32_MAX)
    return cli::NotA(std::string("a number of ") + what + " from 1 to 2147483647", text);
  *count = value;
  return {};
}

// The format --format names, which every log is then read in; returns the refusal of a name
// that is none, with the names there are.
std::string TakeFormat(const char* name, Options* options) {
  if (!FormatFromName(name, &options->format))
    return cli::NotA("a log format", name, FormatNames());
  options->formatNamed = true;
  return {};
}

// One more host of the site, kept as hosts are compared and as given, for the summary;
// returns the refusal of a name that holds no host.
std::string TakeHost(const char* name, Options* options) {
  if (HostKey(name).empty())
    return cli::NotA("a host name", name);
  options->rules.siteHosts.push_back(HostKey(name));
  options->namedHosts.push_back(name);
  return {};
}

// The options that have no short form.
enum LongOnly {
  KeepStatic = PartOption + 1,
  StaticExt,
  KeepBots,
  KeepMethods,
  KeepRedirects,
  KeepReloads,
  IgnorePage,
  IgnoreReferer
};

// One more ending that --static-ext names ("pdf", ".PDF" and "*.pdf" are ".pdf"); returns the
// refusal of one that is empty or holds a "/".
std::string TakeStaticEnding(const char* value, Options* options) {
  std::string ending = value;
  if (ending.rfind("*", 0) == 0)
    ending.erase(0, 1);
  if (ending.rfind(".", 0) != 0)
    ending.insert(0, ".");
  if (ending.size() < 2 || ending.find('/') != std::string::npos)
    return cli::NotA("a file name's ending", value);
  for (char& byte : ending)
    byte = static_cast<char>(byte >= 'A' && byte <= 'Z' ? byte - 'A' + 'a' : byte);
  options->visits.staticEndings.push_back(ending);
  return {};
}

// One more shell pattern into `patterns`; returns the refusal of an empty one.
std::string TakePattern(const char* value, std::vector<std::string>* patterns) {
  if (*value == '\0')
    return cli::NotA("a shell pattern", value);
  patterns->push_back(value);
  return {};
}

// Takes `option` and its `value` into `options`; returns what is wrong with the value, or an
// empty string.
std::string TakeOption(int option, const char* value, Options* options) {
  switch (option) {
  case 'o':
    options->outputNamed = true;
    return cli::TakeFileName(value, "--output", &options->output);
  case CountsOption:
    options->counts = true;
    return {};
  case 'f':
    return TakeFormat(value, options);
  case 's':
    return ParseStatusFilter(value, &options->statuses) ? ""
                                                        : cli::NotA("a list of statuses", value);
  case 'H':
    return TakeHost(value, options);
  case 'q':
    options->rules.keepQuery = true;
    return {};
  case 'n':
    return TakeCount(value, "nodes", &options->limits.nodes);
  case 'e':
    return TakeCount(value, "edges", &options->limits.edges);
  case 'j':
    return TakeJobs(value, options);
  case PartOption:
    return TakePart(value, options);
  case 'S':
    return TakeBufferSize(value, options);
  case 'T':
    if (*value == '\0')
      return cli::NotA("a folder", value);
    options->temporaryFolder = value;
    return {};
  case KeepStatic:
    options->visits.keepStatic = true;
    return {};
  case StaticExt:
    return TakeStaticEnding(value, options);
  case KeepBots:
    options->visits.keepBots = true;
    return {};
  case KeepMethods:
    options->visits.keepMethods = true;
    return {};
  case KeepRedirects:
    options->visits.keepRedirects = true;
    return {};
  case KeepReloads:
    options->visits.keepReloads = true;
    return {};
  case IgnorePage:
    return TakePattern(value, &options->visits.ignoredPages);
  case IgnoreReferer:
    return TakePattern(value, &options->visits.ignoredReferers);
  }
  return {};
}

} // namespace

CommandLine ParseCommandLine(int argc, char** argv) {
  static const option longOptions[] = {
      {"output", required_argument, nullptr, 'o'},
      {"out", required_argument, nullptr, 'o'},
      {"format", required_argument, nullptr, 'f'},
      {"status", required_argument, nullptr, 's'},
      {"host", required_argument, nullptr, 'H'},
      {"keep-query", no_argument, nullptr, 'q'},
      {"top", required_argument, nullptr, 'n'},
      {"top-edges", required_argument, nullptr, 'e'},
      {"jobs", required_argument, nullptr, 'j'},
      {"part", required_argument, nullptr, PartOption},
      {"buffer-size", required_argument, nullptr, 'S'},
      {"temporary-directory", required_argument, nullptr, 'T'},
      {"counts", no_argument, nullptr, CountsOption},
      {"keep-static", no_argument, nullptr, KeepStatic},
      {"static-ext", required_argument, nullptr, StaticExt},
      {"keep-bots", no_argument, nullptr, KeepBots},
      {"keep-methods", no_argument, nullptr, KeepMethods},
      {"keep-redirects", no_argument, nullptr, KeepRedirects},
      {"keep-reloads", no_argument, nullptr, KeepReloads},
      {"ignore-page", required_argument, nullptr, IgnorePage},
      {"ignore-referer", required_argument, nullptr, IgnoreReferer},
      {nullptr, 0, nullptr, 0}};
  CommandLine line;
  Options& options = line.options;
  // A redirect is no page shown, and a cached page (304) is one: see IsRedirect.
  ParseStatusFilter("2xx,304", &options.statuses);
  auto take = [&options](int option, const char* value) {
    return TakeOption(option, value, &options);
  };
  cli::Asked& asked = line;
  asked = cli::ReadOptions(argc, argv, "o:f:s:H:qn:e:j:S:T:", longOptions, take, &options.logs);
  if (options.visits.keepRedirects)
    for (int status : RedirectStatuses)
      options.statuses.accepted[status] = true;
  if (options.logs.empty())
    options.logs.push_back("-");
  // Counts are for another program or run to read, not a graph file to replace.
  if (options.counts && !options.outputNamed)
    options.output = "-";
  return line;
}

} // namespace referers
