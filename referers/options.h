// The command line of graphview-referers.
#pragma once

#include "cli/command_line.h"
#include "graph/graph_file.h"
#include "referers/log_formats.h"
#include "referers/page_names.h"
#include "referers/status_filter.h"
#include "referers/visit_filter.h"
#include "referers/weighted_graph.h"

#include <string>
#include <vector>

namespace referers {

// What -S is when it is not given: more than a run over logs of a few hundred thousand
// distinct requests keeps, so that those never touch a temporary file.
constexpr int64_t DefaultBufferBytes = int64_t(64) << 20;

struct Options {
  std::string output = GraphFileName;
  bool outputNamed = false;
  bool counts = false; // --counts: the rows and tallies written, for a later run to merge
  StatusFilter statuses;
  NameRules rules;                     // siteHosts: the hosts --host names, as HostKey gives them
  VisitRules visits;                   // which requests are page views
  std::vector<std::string> namedHosts; // as given, for messages
  // Without --host: the counts file whose first line the site's hosts (or none) were taken
  // from, for the refusal of counts that say others; empty before one is read.
  std::string hostsFrom;
  GraphLimits limits;
  bool formatNamed = false;
  LogFormat format = LogFormat::Combined;
  int jobs = 0; // logs and parts of logs read at once; 0: one a core it may use
  // -S: about how much memory the rows kept until the site is known may take before those
  // of no use until then are written to a temporary file (in -T's folder, else TMPDIR's).
  int64_t bufferBytes = DefaultBufferBytes;
  std::string temporaryFolder;
  int64_t part = 0, parts = 0;   // --part K/N: only the K-th (from 1) of N parts of each log
  std::vector<std::string> logs; // "-" for standard input
};

using CommandLine = cli::CommandLine<Options>;

// Reads the options and the logs, without printing or ending anything: --help and --version
// are asked for as soon as they are met, and the first option refused is a UsageError. With
// no LOG, the one log is standard input.
CommandLine ParseCommandLine(int argc, char** argv);

// The usage text.
extern const char* const Usage;

} // namespace referers
