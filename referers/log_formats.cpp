#include "referers/log_formats.h"

#include "referers/bytes.h"
#include "referers/log_readers.h"

#include <iterator>
#include <string>

namespace referers {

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

namespace {

// "#Version:" or "#Fields:", in any case: the directives that only a W3C log starts with.
bool IsW3cDirective(std::string_view line) {
  line = WithoutByteOrderMark(line);
  return StartsIgnoringCase(line, "#version:") || StartsIgnoringCase(line, "#fields:");
}

} // namespace

FormatDetector::FormatDetector() : found_(std::size(formatRows)) {
  for (const FormatRow& row : formatRows)
    readers_.push_back(row.make());
}

FormatDetector::~FormatDetector() = default;

bool FormatDetector::Add(std::string_view line) {
  bool request = false;
  for (size_t i = 0; i < readers_.size(); ++i) {
    LineKind kind = readers_[i]->Read(line, &request_);
    found_[i].requests += kind == LineKind::Request;
    found_[i].noPage += kind == LineKind::NoPage;
    request = request || kind == LineKind::Request;
  }
  w3cDirective_ = w3cDirective_ || IsW3cDirective(line);
  return request;
}

// The format that found the most requests wins, and on a tie the one earlier in the table. The
// line formats are built so that no line is a request in two of them, so a tie needs lines of
// two formats in one file, and then the more common format is the better guess. Without a
// request, the lines of requests that name no page (a log of nothing but probes) decide the
// same way, and then a W3C directive: that file is a log with no requests, in its format. A
// file of foreign JSON or text is none of these.
bool FormatDetector::Detected(LogFormat* format) const {
  std::pair<size_t, size_t> best{0, 0}; // requests, then requests of no page
  for (size_t i = 0; i < found_.size(); ++i) {
    std::pair<size_t, size_t> found{found_[i].requests, found_[i].noPage};
    if (found > best) {
      best = found;
      *format = formatRows[i].info.format;
    }
  }
  if (best.first > 0 || best.second > 0)
    return true;
  if (w3cDirective_) {
    *format = LogFormat::W3c;
    return true;
  }
  return false;
}

bool DetectLogFormat(const std::vector<std::string>& firstLines, LogFormat* format) {
  FormatDetector detector;
  for (const std::string& line : firstLines)
    detector.Add(line);
  return detector.Detected(format);
}

std::unique_ptr<LogReader> MakeLogReader(LogFormat format) {
  for (const FormatRow& row : formatRows)
    if (row.info.format == format)
      return row.make();
  return formatRows[0].make();
}

} // namespace referers
