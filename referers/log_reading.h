// Reading the logs: each file on its own, in the format it is detected in (or the one named),
// every request handed on in the same record whatever the format.
#pragma once

#include "referers/log_formats.h"
#include "referers/log_input.h"

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace referers {

// What one file held.
struct LogFileTally {
  std::string path;
  bool formatKnown = false;               // false when no format fits the file's first lines
  bool detectionCut = false;              // no format found before the detection's limit of bytes
  LogFormat format = LogFormat::Combined; // the format most of its requests are in
  int64_t lines = 0;
  int64_t requests = 0;
  int64_t metadata = 0;  // lines the format itself writes (headers), no requests
  int64_t noPage = 0;    // requests in the format that name no page (probes, CONNECT, ...)
  int64_t malformed = 0; // lines in none of the formats
  // Requests in formats other than `format`, as a log holds when its format changed at a
  // reload: each line is read in the format that reads it.
  std::map<LogFormat, int64_t> otherFormats;
  std::string damage;      // why the input broke off after `lines` lines; empty when it did not
  InputReport input;       // the damage, the compression and what else the file held
  bool countsFile = false; // the file was a counts file, read by a CountsReader, not a log
  bool fromCounts = false; // not read here: a counts file told what the file held
};

using RequestVisitor = std::function<void(const LogRequest&)>;
// Reads the rest of a counts file, whose first line is `start`, from `input`; returns false,
// with `error` set, when it refuses it.
using CountsReader =
    std::function<bool(const std::string& start, LogInput* input, std::string* error)>;

// Reads the file `path` ("-": standard input) and hands each request to `visit`, telling
// `progress` (when set) where the reading is. `format` names the format to read it in; null
// detects it from the file's first lines. Returns false, with `error` set, when the file
// cannot be opened; damage met later is in the tally. A file whose first line starts a counts
// file is handed to `counts` when it is set (its tally then says only that, and its
// refusal is this function's); without it, it is read as a log.
bool ReadLogFile(const std::string& path, const LogFormat* format, const RequestVisitor& visit,
                 const ProgressCallback& progress, LogFileTally* tally, std::string* error,
                 const CountsReader& counts = nullptr);

// The format is detected from a file's first lines, up to the first DetectionLines that are
// requests in some format (the lines before them, such as TLS probes, do not count), and no
// further than DetectionBytes into the file.
constexpr size_t DetectionLines = 40;
constexpr size_t DetectionBytes = 16u << 20;

} // namespace referers
