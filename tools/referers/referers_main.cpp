// graphview-referers: turns web server access logs into the graph file graphview shows.
#include "access_log.h"
#include "page_names.h"
#include "referer_graph.h"
#include "status_filter.h"

#include <zlib.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <unordered_map>
#include <vector>

namespace {

const char* const Usage =
    "Usage: graphview-referers [OPTION]... [LOG]...\n"
    "Reads web server access logs in the combined log format (the default of Apache httpd\n"
    "and nginx) and writes the graph of pages and the pages that refer to them, for\n"
    "graphview. LOG files ending in .gz are read compressed; with no LOG, or for -, standard\n"
    "input is read.\n"
    "\n"
    "  -o, --output FILE   write the graph to FILE, or to standard output for -\n"
    "                      (default: referer_final_b.txt)\n"
    "  -s, --status LIST   the response statuses that count, as codes, ranges and classes,\n"
    "                      such as 200,304 or 200-299 or 2xx,3xx (default: 2xx,3xx)\n"
    "  -H, --host NAME     a host name of the site itself; referers from it are pages of\n"
    "                      the site (repeat for more; default: the host that refers most)\n"
    "  -q, --keep-query    keep query strings in page names\n"
    "  -n, --top N         keep only the N most requested pages, and the edges among them\n"
    "  -h, --help          show this help and exit\n"
    "      --version       show the version and exit\n"
    "\n"
    "A page is named by its path; a referer from another site by its scheme and host. Every\n"
    "distinct referer -> page pair is one edge. Lines that are not in the format are counted\n"
    "and skipped. The graph file is written whole and then renamed into place.\n";

struct Options {
  std::string output = "referer_final_b.txt";
  StatusFilter statuses;
  NameRules rules;
  int64_t top = 0;
  std::vector<std::string> logs;
};

[[noreturn]] void Fail(const std::string& message) {
  std::fprintf(stderr, "graphview-referers: %s\n", message.c_str());
  std::exit(2);
}

Options ParseOptions(int argc, char** argv) {
  Options options;
  ParseStatusFilter("2xx,3xx", &options.statuses);
  bool onlyFiles = false;
  for (int i = 1; i < argc; ++i) {
    std::string argument = argv[i];
    auto value = [&](const char* name) -> std::string {
      size_t equals = argument.find('=');
      if (equals != std::string::npos && argument.rfind("--", 0) == 0)
        return argument.substr(equals + 1);
      if (i + 1 >= argc)
        Fail(std::string("option ") + name + " needs a value");
      return argv[++i];
    };
    auto is = [&](const char* shortName, const char* longName) {
      return argument == shortName || argument == longName ||
             argument.rfind(std::string(longName) + "=", 0) == 0;
    };
    if (onlyFiles || argument == "-" || argument.empty() || argument[0] != '-') {
      options.logs.push_back(argument);
    } else if (argument == "--") {
      onlyFiles = true;
    } else if (argument == "-h" || argument == "--help") {
      std::fputs(Usage, stdout);
      std::exit(0);
    } else if (argument == "--version") {
      std::puts("graphview-referers 1.0.0");
      std::exit(0);
    } else if (is("-o", "--output")) {
      options.output = value("--output");
    } else if (is("-s", "--status")) {
      std::string list = value("--status");
      if (!ParseStatusFilter(list, &options.statuses))
        Fail("not a list of statuses: " + list);
    } else if (is("-H", "--host")) {
      std::string host = value("--host");
      for (char& byte : host)
        byte = static_cast<char>(std::tolower(static_cast<unsigned char>(byte)));
      options.rules.siteHosts.push_back(host);
    } else if (argument == "-q" || argument == "--keep-query") {
      options.rules.keepQuery = true;
    } else if (is("-n", "--top")) {
      std::string count = value("--top");
      char* end = nullptr;
      long long top = std::strtoll(count.c_str(), &end, 10);
      if (count.empty() || *end != '\0' || top <= 0)
        Fail("not a number of pages above 0: " + count);
      options.top = top;
    } else {
      Fail("unknown option " + argument + " (see --help)");
    }
  }
  if (options.logs.empty())
    options.logs.push_back("-");
  return options;
}

// Reads every line of every log into `entries`, counting what does not parse. Statuses are
// filtered here; names are made later, once the site's hosts are known.
struct Tally {
  int64_t lines = 0;
  int64_t skipped = 0;
};

template <typename Visit>
void ReadLogs(const std::vector<std::string>& logs, Tally* tally, Visit visit) {
  std::vector<char> chunk(1 << 16);
  std::string line;
  LogEntry entry;
  for (const std::string& log : logs) {
    // zlib reads plain files as they are, and .gz files decompressed.
    gzFile file = log == "-" ? gzdopen(dup(0), "rb") : gzopen(log.c_str(), "rb");
    if (file == nullptr)
      Fail("cannot read " + log + ": " + std::strerror(errno));
    gzbuffer(file, 1 << 17);
    line.clear();
    for (;;) {
      if (gzgets(file, chunk.data(), static_cast<int>(chunk.size())) == nullptr)
        break;
      size_t length = std::strlen(chunk.data());
      line.append(chunk.data(), length);
      if (length == 0 || line.back() != '\n')
        continue; // a longer line: read on
      line.pop_back();
      if (!line.empty() && line.back() == '\r')
        line.pop_back();
      ++tally->lines;
      if (ParseLogLine(line, &entry))
        visit(entry);
      else
        ++tally->skipped;
      line.clear();
    }
    if (!line.empty()) { // a last line without a line feed
      ++tally->lines;
      if (ParseLogLine(line, &entry))
        visit(entry);
      else
        ++tally->skipped;
    }
    int error = 0;
    const char* message = gzerror(file, &error);
    if (error != Z_OK && error != Z_STREAM_END)
      Fail("cannot read " + log + ": " + (error == Z_ERRNO ? std::strerror(errno) : message));
    gzclose(file);
  }
}

// Writes the graph to `path` by way of a temporary file beside it, renamed into place once it
// is complete, so that a viewer started meanwhile reads the old graph or the new, never half.
bool WriteGraphFile(const RefererGraph& graph, const Options& options, int64_t* nodes,
                    int64_t* edges) {
  if (options.output == "-")
    return graph.Write(stdout, options.top, nodes, edges) && std::fflush(stdout) == 0;
  std::string temporary = options.output + ".XXXXXX";
  int descriptor = mkstemp(temporary.data());
  if (descriptor < 0)
    Fail("cannot write " + options.output + ": " + std::strerror(errno));
  // A new file gets the permissions any new file would, not mkstemp's 0600.
  mode_t mask = umask(0);
  umask(mask);
  fchmod(descriptor, 0666 & ~mask);
  std::FILE* out = fdopen(descriptor, "wb");
  bool written = graph.Write(out, options.top, nodes, edges);
  written = std::fflush(out) == 0 && written && fsync(descriptor) == 0;
  written = std::fclose(out) == 0 && written;
  if (!written || std::rename(temporary.c_str(), options.output.c_str()) != 0) {
    int error = errno;
    std::remove(temporary.c_str());
    Fail("cannot write " + options.output + ": " + std::strerror(error));
  }
  return true;
}

} // namespace

int main(int argc, char** argv) {
  Options options = ParseOptions(argc, argv);

  // The names are made as the lines come, so memory grows with the distinct pages and edges,
  // not with the log. Without --host, the site's host is the one that refers most, which is
  // known only at the end: until then each distinct page and referer is kept with its count,
  // which still grows with what is distinct, not with the log.
  RefererGraph graph;
  Tally tally;
  bool guessHost = options.rules.siteHosts.empty();
  std::unordered_map<std::string, int64_t> pending; // page '\n' referer -> requests
  std::unordered_map<std::string, int64_t> hostCounts;
  ReadLogs(options.logs, &tally, [&](const LogEntry& entry) {
    if (!options.statuses.Accepts(entry.status))
      return;
    std::string page = PageName(entry.target, options.rules);
    if (!guessHost) {
      graph.Add(page, RefererName(entry.referer, options.rules));
      return;
    }
    std::string host = RefererHost(entry.referer);
    if (!host.empty())
      ++hostCounts[host];
    ++pending[page + '\n' + entry.referer]; // no line of a log holds a line feed
  });
  if (guessHost) {
    std::string site;
    int64_t most = 0;
    for (const auto& [host, count] : hostCounts)
      if (count > most) {
        site = host;
        most = count;
      }
    if (!site.empty())
      options.rules.siteHosts.push_back(site);
    for (const auto& [request, count] : pending) {
      size_t split = request.find('\n');
      std::string page = request.substr(0, split);
      std::string referer = RefererName(request.substr(split + 1), options.rules);
      for (int64_t i = 0; i < count; ++i)
        graph.Add(page, referer);
    }
  }

  int64_t nodes = 0, edges = 0;
  WriteGraphFile(graph, options, &nodes, &edges);
  std::fprintf(stderr,
               "graphview-referers: %lld lines read, %lld skipped, %lld pages, %lld edges\n",
               static_cast<long long>(tally.lines), static_cast<long long>(tally.skipped),
               static_cast<long long>(nodes), static_cast<long long>(edges));
  return 0;
}
