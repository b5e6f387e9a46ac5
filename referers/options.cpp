#include "referers/options.h"

#include "cli/program_messages.h"

#include <getopt.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>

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
    "                      such as 200,304 or 200-299 or 2xx,3xx (default: 2xx,3xx)\n"
    "  -H, --host NAME     a host name of the site itself, as a host, host:port or URL;\n"
    "                      referers from it are pages of the site, and in logs that record\n"
    "                      the host, only requests to it count (repeat for more;\n"
    "                      default: guessed from the log)\n"
    "  -q, --keep-query    keep query strings in page names\n"
    "  -n, --top N         keep only the N heaviest nodes, and the edges among them\n"
    "  -e, --top-edges M   keep only the M edges with the most requests\n"
    "  -h, --help          show this help and exit\n"
    "      --version       show the version and exit\n"
    "\n"
    "A page is named by its path; a referer from another site by its scheme and host. Every\n"
    "distinct referer -> page pair is one edge. Lines that are not in the format are counted\n"
    "and skipped. A graph file is written whole and then renamed into place.\n"
    "Exit status: 0 written; 1 written, but some input was damaged; 2 nothing written.\n";

namespace {

void AddFormatNames(std::string* message) {
  const char* separator = " (one of: ";
  for (const LogFormatInfo& info : LogFormats()) {
    *message += separator;
    *message += info.name;
    separator = ", ";
  }
  *message += ")";
}

// A whole number from 1 to INT32_MAX, the most a graph file can count.
int64_t PositiveCount(const char* text, const char* what) {
  errno = 0;
  char* end = nullptr;
  long long value = std::strtoll(text, &end, 10);
  if (*text == '\0' || *end != '\0' || errno != 0 || value <= 0 || value > INT32_MAX)
    SayUsageErrorAndExit(std::string("not a number of ") + what + " from 1 to 2147483647: " + text);
  return value;
}

void ParseOption(int option, const char* value, Options* options) {
  switch (option) {
  case 'o':
    if (*value == '\0')
      SayUsageErrorAndExit("the name of the output file is empty");
    options->output = value;
    break;
  case 'f':
    if (!FormatFromName(value, &options->format)) {
      std::string message = std::string("not a log format: ") + value;
      AddFormatNames(&message);
      SayUsageErrorAndExit(message);
    }
    options->formatNamed = true;
    break;
  case 's':
    if (!ParseStatusFilter(value, &options->statuses))
      SayUsageErrorAndExit(std::string("not a list of statuses: ") + value);
    break;
  case 'H':
    if (HostKey(value).empty())
      SayUsageErrorAndExit(std::string("not a host name: ") + value);
    options->rules.siteHosts.push_back(HostKey(value));
    options->namedHosts.push_back(value);
    break;
  case 'q':
    options->rules.keepQuery = true;
    break;
  case 'n':
    options->limits.nodes = PositiveCount(value, "nodes");
    break;
  case 'e':
    options->limits.edges = PositiveCount(value, "edges");
    break;
  }
}

// The option getopt_long just refused, as the user wrote it: an unknown short option is in
// optopt; a long one, and one whose value is missing, is the argument just read.
std::string OptionText(char** argv, bool missingValue) {
  std::string written = argv[optind - 1];
  if ((missingValue || optopt == 0) && written.rfind("--", 0) == 0)
    return written.substr(0, written.find('='));
  return std::string("-") + static_cast<char>(optopt);
}

} // namespace

Options ParseOptions(int argc, char** argv) {
  enum { VersionOption = 256 };
  static const option longOptions[] = {{"output", required_argument, nullptr, 'o'},
                                       {"out", required_argument, nullptr, 'o'},
                                       {"format", required_argument, nullptr, 'f'},
                                       {"status", required_argument, nullptr, 's'},
                                       {"host", required_argument, nullptr, 'H'},
                                       {"keep-query", no_argument, nullptr, 'q'},
                                       {"top", required_argument, nullptr, 'n'},
                                       {"top-edges", required_argument, nullptr, 'e'},
                                       {"help", no_argument, nullptr, 'h'},
                                       {"version", no_argument, nullptr, VersionOption},
                                       {nullptr, 0, nullptr, 0}};
  Options options;
  ParseStatusFilter("2xx,3xx", &options.statuses);
  opterr = 0; // the messages are this program's own
  // Options may come before or after the logs; "--" ends them.
  for (int option;
       (option = getopt_long(argc, argv, ":o:f:s:H:qn:e:h", longOptions, nullptr)) != -1;) {
    if (option == 'h') {
      std::fputs(Usage, stdout);
      ExitAfterStandardOutput(2);
    } else if (option == VersionOption) {
      std::puts("graphview-referers " GRAPHVIEW_VERSION);
      ExitAfterStandardOutput(2);
    } else if (option == ':') {
      SayUsageErrorAndExit("option " + OptionText(argv, true) + " needs a value");
    } else if (option == '?') {
      SayUsageErrorAndExit("unknown option " + OptionText(argv, false));
    }
    ParseOption(option, optarg, &options);
  }
  for (int i = optind; i < argc; ++i)
    options.logs.push_back(argv[i]);
  if (options.logs.empty())
    options.logs.push_back("-");
  return options;
}
