// graphview-referers: turns web server access logs into the graph file graphview shows.
// It runs in five steps: the options, reading the logs, choosing the site, writing the graph,
// and the summary.
#include "cli/program_messages.h"
#include "output/output_file.h"
#include "referers/counts_file.h"
#include "referers/log_input.h"
#include "referers/log_reading.h"
#include "referers/options.h"
#include "referers/parallel_reading.h"
#include "referers/progress.h"
#include "referers/request_counts.h"
#include "referers/run_at_once.h"
#include "referers/summary.h"

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <string>
#include <unistd.h>
#include <vector>

using namespace referers;

namespace {

// A terminal on standard input is a user who forgot the log, not a log.
void RefuseTerminalInput(const Options& options) {
  for (const std::string& log : options.logs)
    if (log == "-" && isatty(0)) {
      std::fputs(Usage, stderr);
      SayAndExit(2, "standard input is a terminal: name a LOG, or pipe one in");
    }
}

// The jobs the logs are read on: -j, or the cores this process may run on; one when a log is
// standard input or a pipe.
int Jobs(const Options& options) {
  if (std::any_of(options.logs.begin(), options.logs.end(), ReadOnce))
    return 1;
  return options.jobs > 0 ? options.jobs : ProcessorsToRunOn();
}

// The logs read on `jobs` threads, each log (or part of a large plain one) a task of its own.
std::vector<LogFileTally> ReadLogsOnThreads(const Options& options, int jobs,
                                            RequestCounts* counts) {
  std::vector<LogFileTally> files;
  LogFailure failure;
  StartProgress(options.logs);
  bool read = ReadLogsAtOnce(options, jobs, counts, &files, &failure);
  EndProgress();
  if (!read)
    SayAndExit(2, "cannot read " + TerminalText(failure.path) + ": " + TerminalText(failure.error));
  return files;
}

// The hosts a counts file that is no regular file (standard input, a pipe) was counted for,
// met with no --host named or taken: as ReadLogs reads it, it gives the run its hosts, as a
// named counts file does before the logs are read. Returns false, with `error`, when requests
// were already counted without them: read again with them, they would count differently.
bool TakeHostsOfStream(const std::string& log, const std::string& start, Options* options,
                       RequestCounts* counts, std::string* error) {
  std::vector<std::string> hosts;
  if (!CountedHosts(start, &hosts))
    return true; // refused by its reading
  if (!hosts.empty() && counts->Tally().counted > 0) {
    std::string named;
    for (const std::string& host : hosts)
      named += " --host " + host;
    *error = "its rows were counted with" + named +
             ", and the logs read before them without: name the same --host to merge them";
    return false;
  }
  options->hostsFrom = log;
  if (hosts.empty())
    return true;
  options->rules.siteHosts = hosts;
  options->namedHosts = hosts;
  // What was dropped or set aside before any request counted is the same with the hosts.
  RequestCounts taken(options->rules, options->statuses, options->visits);
  if (options->counts)
    taken.KeepRows();
  taken.AddDropped(counts->Tally());
  *counts = std::move(taken);
  return true;
}

// Reads every LOG into `counts`: a log line by line, a counts file row by row. Returns what
// each log held, those a counts file told of among them, in the order they were named.
// With more than one job, or --part, they are read on threads; standard input or a pipe,
// which cannot be read again, is read in turn with the rest (a counts file on it is read as
// it comes, and may give the run its hosts).
std::vector<LogFileTally> ReadLogs(Options* options, RequestCounts* counts) {
  int jobs = Jobs(*options);
  if (jobs > 1 || options->parts > 0)
    return ReadLogsOnThreads(*options, jobs, counts);
  std::vector<LogFileTally> files;
  RequestVisitor visit = [counts](const LogRequest& request) { counts->Add(request); };
  std::vector<std::string> shaping = ShapingOptions(*options);
  const std::string* reading = nullptr;
  CountsReader readCounts = [&](const std::string& start, LogInput* input, std::string* error) {
    if (options->namedHosts.empty() && options->hostsFrom.empty()) {
      if (!TakeHostsOfStream(*reading, start, options, counts, error))
        return false;
      shaping = ShapingOptions(*options);
    }
    return ReadCountsFile(start, input, shaping, counts, &files, error, options->hostsFrom);
  };
  StartProgress(options->logs);
  for (size_t i = 0; i < options->logs.size(); ++i) {
    const std::string& log = options->logs[i];
    reading = &log;
    ProgressToFile(i);
    LogFileTally tally;
    std::string error;
    if (!ReadLogFile(log, options->formatNamed ? &options->format : nullptr, visit, ShowProgress,
                     &tally, &error, readCounts)) {
      EndProgress();
      SayAndExit(2, "cannot read " + TerminalText(log) + ": " + TerminalText(error));
    }
    if (!tally.countsFile)
      files.push_back(tally);
  }
  EndProgress();
  return files;
}

// Nothing is written when nothing was read: an empty graph would replace a good one.
void RefuseEmpty(const std::vector<LogFileTally>& files, const RequestTally& tally,
                 const Options& options) {
  int64_t lines = 0, requests = 0;
  for (const LogFileTally& file : files) {
    lines += file.lines;
    requests += file.requests;
  }
  if (requests == 0) {
    if (lines == 0)
      SayAndExit(2, "nothing written: no line was read");
    std::string message =
        "nothing written: " +
        (lines == 1 ? std::string("the one line read is not a request")
                    : "none of the " + std::to_string(lines) + " lines read is a request");
    // A format named wrongly is the likeliest cause: detected, each log gets its own.
    if (options.formatNamed)
      SayAndExit(2, message + " in " + FormatInfo(options.format).description +
                        "; without --format, each log's format is detected");
    // A file in a known format says what it is; one in none says which formats are read, and
    // --format is suggested only where it can help: where the detection stopped short.
    bool unknown = false, cut = false;
    std::string known;
    for (const LogFileTally& file : files) {
      if (file.formatKnown)
        known += std::string(known.empty() ? ": " : "; ") + TerminalText(file.path) + " is in " +
                 FormatInfo(file.format).description + ", with no requests";
      unknown = unknown || (!file.formatKnown && file.lines > 0);
      cut = cut || file.detectionCut;
    }
    if (unknown) {
      message += " in a format it reads (";
      for (const LogFormatInfo& info : LogFormats())
        message += std::string(&info == &LogFormats().front() ? "" : ", ") + info.name;
      message += ")";
    }
    SayAndExit(2, message + known + (cut ? " (name one with --format)" : ""));
  }
  // What was set aside is said before the refusal, with the options that keep it.
  if (tally.counted == 0 && tally.setAside.Total() > 0) {
    SaySetAside(tally.setAside);
    std::string others;
    if (tally.droppedByStatus > 0)
      others += ", " + std::to_string(tally.droppedByStatus) + " dropped by status";
    if (tally.droppedOtherHost > 0)
      others += ", " + std::to_string(tally.droppedOtherHost) + " sent to other hosts";
    SayAndExit(2, "nothing written: none of the " + std::to_string(requests) +
                      " requests is counted: " + std::to_string(tally.setAside.Total()) +
                      " set aside as no page view" + others);
  }
  if (tally.counted == 0)
    SayAndExit(2, "nothing written: " +
                      (requests == 1 ? std::string("the one request read has no status that "
                                                   "--status counts")
                                     : "none of the " + std::to_string(requests) +
                                           " requests has a status that --status counts") +
                      (tally.droppedOtherHost > 0 ? " and a host that --host names" : ""));
}

// Nothing is written when rows kept out of memory could not be written or read back: the
// graph would miss their requests.
void RefuseLostRows(const RequestCounts& counts) {
  std::string error = counts.Error();
  if (!error.empty())
    SayAndExit(2, "nothing written: " + TerminalText(error));
}

bool AnyDamage(const std::vector<LogFileTally>& files) {
  for (const LogFileTally& file : files)
    if (!file.damage.empty() || file.input.appendedLines > 0)
      return true;
  return false;
}

// Writes the counts rather than the graph: even of no request, since a shard of logs may
// hold none and its tallies still belong to the summary of the whole. Returns the exit status.
int WriteCounts(const std::vector<LogFileTally>& files, const RequestCounts& counts,
                const Options& options, const OutputPlan& plan) {
  int64_t rows = 0;
  std::string error;
  auto write = [&](std::FILE* out) {
    return WriteCountsFile(out, ShapingOptions(options), files, counts, &rows);
  };
  if (!WriteOutput(plan, write, &error))
    SayAndExit(2, TerminalText(error));
  const RequestTally& tally = counts.Tally();
  std::string counted = std::to_string(tally.counted) +
                        (tally.counted == 1 ? " request" : " requests") + " counted, " +
                        std::to_string(tally.droppedByStatus) + " dropped by status";
  if (tally.droppedOtherHost > 0)
    counted += ", " + std::to_string(tally.droppedOtherHost) + " sent to other hosts";
  Say(counted);
  Say(std::to_string(rows) + (rows == 1 ? " row" : " rows") + " of counts written to " +
      TerminalText(plan.name));
  return AnyDamage(files) ? 1 : 0;
}

} // namespace

int main(int argc, char** argv) {
  SetProgramName("graphview-referers");
  // A reader gone away is a write error to report, not a silent end.
  std::signal(SIGPIPE, SIG_IGN);
  CommandLine line = ParseCommandLine(argc, argv);
  cli::AnswerUnlessRun(line, Usage);
  Options& options = line.options;
  RefuseTerminalInput(options);
  OutputPlan plan;
  std::string error;
  if (!PlanOutput(options.output, options.logs, &plan, &error))
    SayAndExit(2, TerminalText(error));
  std::string refused;
  std::string why = TakeCountedHosts(&options, &refused);
  if (!why.empty())
    SayAndExit(2, "cannot read " + TerminalText(refused) + ": " + TerminalText(why));

  SetTemporaryFolder(options.temporaryFolder);
  RequestCounts counts(options.rules, options.statuses, options.visits);
  if (options.counts)
    counts.KeepRows();
  counts.SpillPast(options.bufferBytes);
  std::vector<LogFileTally> files = ReadLogs(&options, &counts);
  RefuseLostRows(counts);
  // A log's tally summed from counts files of its parts says the format of the whole.
  for (LogFileTally& file : files)
    if (file.fromCounts)
      ChooseCountedFormat(&file);
  SayFiles(files);
  if (options.counts)
    return WriteCounts(files, counts, options, plan);
  // What the steps below are done with is given back on a thread of its own while the next
  // goes on: the rows named, the graph once laid out and what the heap holds unused, while the
  // graph file is written; the layout while the file is synced and put in place.
  MemoryRelease release(Jobs(options) > 1);
  WeightedGraph graph;
  SiteChoice site = counts.Finish(&graph, &release);
  RefuseLostRows(counts);
  RefuseEmpty(files, counts.Tally(), options);

  GraphFileLayout layout = graph.Layout(options.limits);
  const WrittenGraph written = layout.counts;
  release.Keep(std::move(graph));
  // Given back once the writing's threads are started: a thread started meanwhile waited for
  // the system to give back memory first.
  auto write = [&](std::FILE* out) {
    bool sent = WeightedGraph::WriteLayout(out, layout, [&] { release.Release(true); });
    release.Keep(std::move(layout));
    release.Release();
    return sent;
  };
  if (!WriteOutput(plan, write, &error))
    SayAndExit(2, TerminalText(error));
  SaySummary(files, site, counts.Tally(), options.namedHosts, written, plan.name);
  return AnyDamage(files) ? 1 : 0;
}
