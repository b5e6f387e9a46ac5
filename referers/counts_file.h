// Counts files: what a run counted before the site is chosen (its rows and the tallies its
// summary says), as text that another run, or sort and awk, merges, so that each shard of a
// site's logs can be counted where it lies and the graph made from all of them in one place.
#pragma once

#include "referers/log_input.h"
#include "referers/log_reading.h"
#include "referers/options.h"
#include "referers/request_counts.h"

#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

namespace referers {

// A counts file's first line starts with this, followed by its version.
constexpr std::string_view CountsFileStart = "#graphview-referers counts ";
constexpr int CountsVersion = 1;

// The options that shaped the rows, each a "name=value" field of the first line: counts
// merge only with counts and logs read under the same ones.
std::vector<std::string> ShapingOptions(const Options& options);

// Whether `line`, a file's first line, is that of a counts file (of any version).
bool IsCountsFileStart(std::string_view line);

// `bytes` as a field of a counts file: a backslash, a tab, CR, LF and every other control
// byte, and each byte that is not part of a whole UTF-8 character, escaped ("\\", "\t", "\r",
// "\n", "\xHH"), so that the field is UTF-8 without tabs or line ends and equal bytes are
// always written alike.
std::string EscapeCountsField(std::string_view bytes);
// The bytes of an escaped field into `bytes`; false for an escape that is none.
bool UnescapeCountsField(std::string_view field, std::string* bytes);

// Writes the counts file of `files` and `counts`: the first line, then every row sorted byte
// for byte. `rows` is set to the number of rows. Returns false when writing failed.
bool WriteCountsFile(std::FILE* out, const std::vector<std::string>& shaping,
                     const std::vector<LogFileTally>& files, const RequestCounts& counts,
                     int64_t* rows);

// Reads a counts file whose first line, `start`, has been read from `input`: its rows into
// `counts`, and the files it counted into `files` (those of a path already there from a
// counts file added to it). Returns false, with `error` naming the line, for a file that is
// not exactly a counts file of this version made with the options `shaping` names; `counts`
// and `files` are then partly filled and not to be used. `hostsFrom` names the counts file
// the hosts of `shaping` were taken from, for the refusal of other hosts, or is empty when
// they are this run's own.
bool ReadCountsFile(const std::string& start, LogInput* input,
                    const std::vector<std::string>& shaping, RequestCounts* counts,
                    std::vector<LogFileTally>* files, std::string* error,
                    const std::string& hostsFrom = std::string());

// The hosts the counts file whose first line is `start` was counted for with --host (as
// HostKey gives them; none for counts of every host) into `hosts`. False when the line names
// them in no form a counts file writes, which its reading then refuses.
bool CountedHosts(std::string_view start, std::vector<std::string>* hosts);

// A run that names no --host takes the hosts of the counts files among its logs: counts made
// with --host hold the requests of those hosts alone, and a merge of them, and the logs read
// with them, are then what one run with those hosts gives. Looks at the first line of each
// regular file among `options->logs` (a pipe or standard input cannot be read twice: ReadLogs
// looks at those as it reads them) and takes the hosts of the first counts file into
// `options`, as if named. Returns the refusal of a counts file counted for other hosts than
// the first, naming both, with the path of the one refused in `path`; or an empty string.
std::string TakeCountedHosts(Options* options, std::string* path);

} // namespace referers
