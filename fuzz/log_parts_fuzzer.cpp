// A log read in parts on threads, on arbitrary bytes: whatever the cuts, the graph, the site
// and every count of the summary must be those of the whole file read from its start, and the
// parts that --part K/N names, merged, must be the whole file too.
#include "referers/counts_file.h"
#include "referers/fnv1a.h"
#include "referers/options.h"
#include "referers/parallel_reading.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <sys/mman.h>
#include <unistd.h>
#include <vector>

using namespace referers;

namespace {

void Check(bool holds) {
  if (!holds)
    std::abort();
}

// Everything a run prints or writes from its counts: the graph file, the site and the tallies.
std::string Outcome(RequestCounts* counts, const LogFileTally& file) {
  WeightedGraph graph;
  SiteChoice site = counts->Finish(&graph);
  char* text = nullptr;
  size_t length = 0;
  std::FILE* out = open_memstream(&text, &length);
  Check(out != nullptr);
  WrittenGraph written;
  Check(graph.Write(out, GraphLimits(), &written));
  std::fclose(out);
  std::string outcome(text, length);
  std::free(text);
  const RequestTally& tally = counts->Tally();
  outcome += "site " + std::to_string(int(site.source)) + " " + std::to_string(site.hosts.size());
  for (const std::string& host : site.hosts)
    outcome += " " + host;
  outcome += " |";
  for (int64_t figure :
       {tally.counted, tally.droppedByStatus, tally.droppedOtherHost,
        int64_t(tally.unmatchedHosts.size()), file.lines, file.requests, file.metadata, file.noPage,
        file.malformed, int64_t(file.format), int64_t(file.formatKnown), int64_t(file.detectionCut),
        int64_t(file.otherFormats.size()), file.input.size})
    outcome += " " + std::to_string(figure);
  for (const auto& [format, requests] : file.otherFormats)
    outcome += " " + std::to_string(int(format)) + ":" + std::to_string(requests);
  return outcome + " " + file.damage;
}

Options OptionsOf(std::vector<const char*> words) {
  words.insert(words.begin(), "graphview-referers");
  CommandLine line = ParseCommandLine(int(words.size()), const_cast<char**>(words.data()));
  return line.options;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string bytes(reinterpret_cast<const char*>(data), size);
  int descriptor = memfd_create("log", MFD_CLOEXEC);
  Check(descriptor >= 0);
  Check(write(descriptor, bytes.data(), bytes.size()) == ssize_t(bytes.size()));
  const std::string path = "/proc/self/fd/" + std::to_string(descriptor);
  int64_t plainSize = 0;
  std::string error;
  // Compressed bytes are read whole; so is a file that starts as a counts file, as counts: it
  // is never a log read in parts, and --part refuses it.
  if (!IsPlainFile(path, &plainSize, &error) ||
      IsCountsFileStart(std::string_view(bytes).substr(0, bytes.find('\n')))) {
    close(descriptor);
    return 0;
  }

  uint64_t seed = Fnv1a(bytes);
  for (const Options& options :
       {OptionsOf({}), OptionsOf({"-q"}), OptionsOf({"-H", "www.example.com", "-s", "2xx"})}) {
    RequestCounts whole(options.rules, options.statuses);
    LogFileTally wholeFile;
    RequestVisitor visit = [&whole](const LogRequest& request) { whole.Add(request); };
    Check(ReadLogFile(path, nullptr, visit, nullptr, &wholeFile, &error));
    const std::string expected = Outcome(&whole, wholeFile);

    // Cuts anywhere, a few at a time.
    for (int round = 0; round < 4; ++round) {
      std::vector<int64_t> cuts;
      seed = seed * 6364136223846793005ull + 1442695040888963407ull;
      for (uint64_t n = 1 + (seed >> 60) % 5; n > 0; --n) {
        seed = seed * 6364136223846793005ull + 1442695040888963407ull;
        cuts.push_back(int64_t((seed >> 20) % (size + 1)));
      }
      std::sort(cuts.begin(), cuts.end());
      RequestCounts parts(options.rules, options.statuses);
      LogFileTally partsFile;
      LogFailure failure;
      Check(ReadLogCutAt(options, path, cuts, 3, &parts, &partsFile, &failure));
      Check(Outcome(&parts, partsFile) == expected);
    }

    // --part K/N for every K, merged.
    for (int64_t count : {2, 3}) {
      RequestCounts merged(options.rules, options.statuses);
      LogFileTally sum = wholeFile;
      sum.lines = sum.requests = sum.metadata = sum.noPage = sum.malformed = 0;
      for (int64_t k = 1; k <= count; ++k) {
        Options one = options;
        one.logs = {path};
        one.part = k;
        one.parts = count;
        RequestCounts part(options.rules, options.statuses);
        std::vector<LogFileTally> files;
        LogFailure failure;
        Check(ReadLogsAtOnce(one, 2, &part, &files, &failure));
        merged.Merge(part);
        sum.lines += files[0].lines;
        sum.requests += files[0].requests;
        sum.metadata += files[0].metadata;
        sum.noPage += files[0].noPage;
        sum.malformed += files[0].malformed;
      }
      // The format said of the file takes every part's requests, which the sum above does not
      // keep by format: the counts of lines and requests are what must add up.
      std::string got = Outcome(&merged, sum);
      Check(got.substr(0, got.find(" |")) == expected.substr(0, expected.find(" |")));
      Check(merged.Tally().counted == whole.Tally().counted);
      for (int64_t figure : {sum.lines - wholeFile.lines, sum.requests - wholeFile.requests,
                             sum.metadata - wholeFile.metadata, sum.noPage - wholeFile.noPage,
                             sum.malformed - wholeFile.malformed})
        Check(figure == 0);
    }
  }
  close(descriptor);
  return 0;
}
