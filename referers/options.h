// The command line of graphview-referers.
#pragma once

#include "graph/graph_file.h"
#include "referers/log_formats.h"
#include "referers/page_names.h"
#include "referers/status_filter.h"
#include "referers/weighted_graph.h"

#include <string>
#include <vector>

struct Options {
  std::string output = GraphFileName;
  StatusFilter statuses;
  NameRules rules;                     // siteHosts: the hosts --host names, as HostKey gives them
  std::vector<std::string> namedHosts; // as given, for messages
  GraphLimits limits;
  bool formatNamed = false;
  LogFormat format = LogFormat::Combined;
  std::vector<std::string> logs; // "-" for standard input
};

// Parses the command line. Prints the help or the version and exits 0 when asked; prints a
// message and exits 2 for an option it refuses.
Options ParseOptions(int argc, char** argv);

// The usage text.
extern const char* const Usage;
