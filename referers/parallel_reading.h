// Reading the logs on many cores: each log a task of its own, and a large plain log split at
// line ends into parts read at once, each part with what its file carries to it. What is read
// is what a reading of one log after the other, on one core, reads.
#pragma once

#include "referers/log_reading.h"
#include "referers/options.h"
#include "referers/request_counts.h"

#include <cstdint>
#include <string>
#include <vector>

namespace referers {

// A plain log larger than this is read in parts at once: a part of it takes a core about a
// tenth of a second to read, far more than the lines before a part that its reading looks at.
constexpr int64_t PartBytes = 32 << 20;

// PartBytes, unless GRAPHVIEW_REFERERS_PART_BYTES names another size (the tests cut their small
// logs into parts so).
int64_t PartSize();

// The processors this process may run on (its affinity), at least 1.
int ProcessorsToRunOn();

// What went wrong with a log: it could not be read at all.
struct LogFailure {
  std::string path;
  std::string error;
};

// Reads `options.logs` with `jobs` threads into `counts` (made with the options' rules and
// statuses), or with `options.part` only that part of each log. Returns each log's tally, in
// the order the logs were named, as ReadLogFile gives it for the whole log; false, with
// `failure` set to the first log (in that order) that could not be read, when one could not.
bool ReadLogsAtOnce(const Options& options, int jobs, RequestCounts* counts,
                    std::vector<LogFileTally>* files, LogFailure* failure);

// Reads the one plain log `path` cut at `cuts` (as SplitPlainFileAt cuts it), as
// ReadLogsAtOnce reads a log in parts, into `counts`, and its tally into `file`.
bool ReadLogCutAt(const Options& options, const std::string& path, const std::vector<int64_t>& cuts,
                  int jobs, RequestCounts* counts, LogFileTally* file, LogFailure* failure);

} // namespace referers
