#include "referers/log_formats.h"

#include "referers/log_readers.h"

namespace {

struct FormatRow {
  LogFormatInfo info;
  std::unique_ptr<LogReader> (*make)();
};

// In the order detection prefers on a tie: the most widely written first.
const FormatRow formatRows[] = {
    {{LogFormat::Combined, "combined", "the combined log format (Apache httpd, nginx)", true},
     MakeCombinedReader},
    {{LogFormat::VhostCombined, "vhost_combined",
      "the combined log format with the host first (Apache httpd's "
      "other_vhosts_access.log, nginx with $host)",
      true},
     MakeVhostCombinedReader},
    {{LogFormat::Common, "common", "the common log format", false}, MakeCommonReader},
    {{LogFormat::W3c, "w3c", "the W3C extended log format (IIS, CloudFront)", true}, MakeW3cReader},
    {{LogFormat::CaddyJson, "caddy_json", "Caddy's JSON access log", true}, MakeCaddyJsonReader},
};

} // namespace

const std::vector<LogFormatInfo>& LogFormats() {
  static const std::vector<LogFormatInfo> formats = [] {
    std::vector<LogFormatInfo> infos;
    for (const FormatRow& row : formatRows)
      infos.push_back(row.info);
    return infos;
  }();
  return formats;
}

const LogFormatInfo& FormatInfo(LogFormat format) {
  for (const LogFormatInfo& info : LogFormats())
    if (info.format == format)
      return info;
  return LogFormats().front();
}

bool FormatFromName(std::string_view name, LogFormat* format) {
  for (const LogFormatInfo& info : LogFormats())
    if (name == info.name) {
      *format = info.format;
      return true;
    }
  return false;
}

// Every reader reads all the lines, in order (the W3C reader needs its header first); the
// format that finds the most requests wins, and on a tie the one earlier in the table. The
// line formats are built so that no line is a request in two of them, so a tie needs lines of
// two formats in one file, and then the more common format is the better guess. A format that
// finds no request at all never wins: a file of headers or foreign JSON is none of these.
bool DetectLogFormat(const std::vector<std::string>& firstLines, LogFormat* format) {
  LogRequest request;
  size_t best = 0;
  for (const FormatRow& row : formatRows) {
    std::unique_ptr<LogReader> reader = row.make();
    size_t requests = 0;
    for (const std::string& line : firstLines)
      requests += reader->Read(line, &request) == LineKind::Request;
    if (requests > best) {
      best = requests;
      *format = row.info.format;
    }
  }
  return best > 0;
}

std::unique_ptr<LogReader> MakeLogReader(LogFormat format) {
  for (const FormatRow& row : formatRows)
    if (row.info.format == format)
      return row.make();
  return formatRows[0].make();
}
