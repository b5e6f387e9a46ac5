// Arbitrary log bytes through the whole of graphview-referers: reading, format detection, the
// site's choice, naming and writing, then the written file read back by the viewer's own line
// rules. Whatever the log holds, the file must read back as exactly the names and edges the
// converter meant, each name a line the viewer reads whole.
#include "graph_readback.h"
#include "output/output_file.h"
#include "referers/log_reading.h"
#include "referers/page_names.h"
#include "referers/request_counts.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <set>
#include <string>
#include <unistd.h>

using namespace referers;

namespace {

// The first byte picks the options, so that each path through them is fuzzed.
struct FuzzOptions {
  NameRules rules;
  GraphLimits limits;
  bool formatNamed;
  LogFormat format = LogFormat::Combined;
};

FuzzOptions Pick(uint8_t flags) {
  FuzzOptions options;
  options.rules.keepQuery = flags & 1;
  if (flags & 2)
    options.rules.siteHosts.push_back(HostKey("example.org"));
  options.limits.nodes = flags & 4 ? 5 : 0;
  options.limits.edges = flags & 8 ? 3 : 0;
  options.formatNamed = flags & 16;
  if (options.formatNamed)
    options.format = LogFormats()[(flags >> 5) % LogFormats().size()].format;
  return options;
}

bool ReadsWhole(const std::string& name) {
  return !name.empty() && name.size() <= LongestNodeName &&
         name.find_first_of(std::string("\n\r\0\x1A", 4)) == std::string::npos;
}

void Check(bool holds, const char* what) {
  if (!holds) {
    std::fprintf(stderr, "property broken: %s\n", what);
    std::abort();
  }
}

// The file as the viewer reads it against what the converter meant to write.
void CheckReadBack(const ReadBackGraph& back, const GraphFileLayout& meant,
                   const WrittenGraph& written) {
  Check(back.names == meant.names, "every name reads back as written");
  Check(back.edges.size() == meant.edges.size(), "every edge reads back");
  for (size_t i = 0; i < meant.edges.size(); ++i)
    Check(back.edges[i].first == meant.names[meant.edges[i].first] &&
              back.edges[i].second == meant.names[meant.edges[i].second],
          "each edge joins the nodes it was meant to");
  Check(back.restIsEmpty, "nothing follows the last edge");
  for (const std::string& name : back.names)
    Check(ReadsWhole(name), "each name is one line of 1 to 254 bytes, without LF CR NUL 0x1A");
  Check(std::set<std::string>(back.names.begin(), back.names.end()).size() == back.names.size(),
        "no two nodes share a name");
  Check(written.nodes == static_cast<int64_t>(back.names.size()) &&
            written.pages + written.otherSites == written.nodes,
        "the summary's counts are the file's");
}

} // namespace

namespace {

char folder[] = "/tmp/graphview-referers-fuzz-XXXXXX";

// A run that ends normally takes its folder with it, so that replaying the corpus in every
// test run leaves nothing in /tmp; one that crashes leaves the input that did it.
void RemoveFolder() {
  std::remove("access.log");
  std::remove("graph.txt");
  if (chdir("/") == 0)
    rmdir(folder);
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  if (mkdtemp(folder) == nullptr || chdir(folder) != 0)
    std::abort();
  std::atexit(RemoveFolder);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0)
    return 0;
  FuzzOptions options = Pick(data[0]);
  std::FILE* log = std::fopen("access.log", "wb");
  std::fwrite(data + 1, 1, size - 1, log);
  std::fclose(log);

  StatusFilter statuses;
  ParseStatusFilter("2xx,3xx", &statuses);
  RequestCounts counts(options.rules, statuses);
  LogFileTally tally;
  std::string error;
  Check(ReadLogFile(
            "access.log", options.formatNamed ? &options.format : nullptr,
            [&](const LogRequest& request) { counts.Add(request); }, nullptr, &tally, &error),
        "the log reads");
  WeightedGraph graph;
  counts.Finish(&graph);
  GraphFileLayout meant = graph.Layout(options.limits);

  OutputPlan plan;
  Check(PlanOutput("graph.txt", {"access.log"}, &plan, &error), "the output is planned");
  WrittenGraph written;
  Check(
      WriteOutput(
          plan, [&](std::FILE* out) { return graph.Write(out, options.limits, &written); }, &error),
      "the graph is written");

  CheckReadBack(ReadGraphBack("graph.txt"), meant, written);
  return 0;
}
