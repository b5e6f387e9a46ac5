// Reading the logs: each file on its own, in the format it is detected in (or the one named),
// every request handed on in the same record whatever the format.
#pragma once

#include "referers/log_formats.h"
#include "referers/log_input.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

// What one file held.
struct LogFileTally {
  std::string path;
  bool formatKnown = false; // false when no format fits the file's first lines
  LogFormat format = LogFormat::Combined;
  int64_t lines = 0;
  int64_t requests = 0;
  int64_t metadata = 0;  // lines the format itself writes (headers), no requests
  int64_t malformed = 0; // lines not in the file's format
  std::string damage;    // why the input broke off after `lines` lines; empty when it did not
  InputReport input;     // the damage, the compression and what else the file held
};

using RequestVisitor = std::function<void(const LogRequest&)>;

// Reads the file `path` ("-": standard input) and hands each request to `visit`. `format`
// names the format to read it in; null detects it from the file's first lines. Returns
// false, with `error` set, when the file cannot be opened; damage met later is in the tally.
bool ReadLogFile(const std::string& path, const LogFormat* format, const RequestVisitor& visit,
                 LogFileTally* tally, std::string* error);

// How many of a file's first lines the format is detected from.
constexpr size_t DetectionLines = 40;
