// graphview-referers-steps [OPTION]... LOG...: the converter's steps on the logs, each timed
// on its own: the reading (every line split and counted), the site's choice and the naming
// (RequestCounts::Finish), the layout of what is written (order, names and the edges kept
// within -n and -e), and the write of the graph file. It takes the converter's options and
// writes the graph where -o says, so that its output can be compared with the converter's;
// it prints one line to standard output: each step's milliseconds, as
// "reading=MS naming=MS layout=MS write=MS" (the write's including its own layout), then
// "nodes=N edges=M". For the figures of the last step in docs/performance.md.
#include "referers/log_reading.h"
#include "referers/options.h"
#include "referers/request_counts.h"

#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

using namespace referers;

namespace {

// Milliseconds since `start`, and `start` moved to now.
double Lap(std::chrono::steady_clock::time_point* start) {
  auto now = std::chrono::steady_clock::now();
  double ms = std::chrono::duration<double, std::milli>(now - *start).count();
  *start = now;
  return ms;
}

} // namespace

int main(int argc, char** argv) {
  CommandLine line = ParseCommandLine(argc, argv);
  if (line.request != cli::Asked::Run) {
    std::fprintf(stderr, "usage: graphview-referers-steps [OPTION]... LOG...\n");
    return 2;
  }
  const Options& options = line.options;
  auto start = std::chrono::steady_clock::now();
  RequestCounts counts(options.rules, options.statuses);
  RequestVisitor visit = [&counts](const LogRequest& request) { counts.Add(request); };
  for (const std::string& log : options.logs) {
    LogFileTally tally;
    std::string error;
    if (!ReadLogFile(log, options.formatNamed ? &options.format : nullptr, visit, nullptr, &tally,
                     &error)) {
      std::fprintf(stderr, "cannot read %s: %s\n", log.c_str(), error.c_str());
      return 2;
    }
  }
  double reading = Lap(&start);
  WeightedGraph graph;
  counts.Finish(&graph);
  double naming = Lap(&start);
  GraphFileLayout layout = graph.Layout(options.limits);
  double laying = Lap(&start);
  std::FILE* out = std::fopen(options.output.c_str(), "wb");
  WrittenGraph written;
  bool ok = out != nullptr && graph.Write(out, options.limits, &written);
  ok = out != nullptr && std::fclose(out) == 0 && ok;
  double writing = Lap(&start);
  std::printf("reading=%.0f naming=%.0f layout=%.0f write=%.0f nodes=%lld edges=%lld\n", reading,
              naming, laying, writing, static_cast<long long>(layout.counts.nodes),
              static_cast<long long>(layout.counts.edges));
  return ok ? 0 : 1;
}
