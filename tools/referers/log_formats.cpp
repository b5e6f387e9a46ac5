/*
 * Holds the table of known log formats, looks it up by value or by name, recognises a format from
 * sample lines and makes the reader that turns lines into requests.
 */
#include "log_formats.h"

#include "access_log.h"

// For now the combined format only; the other readers follow.

namespace {

class CombinedReader : public LogReader {
public:
  LineKind Read(std::string_view line, LogRequest* request) override {
    LogEntry entry;
    if (!ParseLogLine(line, &entry))
      return LineKind::Malformed;
    // This format yields no host; clearing it keeps a reused request from carrying the host of an
    // earlier line.
    request->host.clear();
    request->target = entry.target;
    request->referer = entry.referer;
    request->status = entry.status;
    return LineKind::Request;
  }
};

} // namespace

const std::vector<LogFormatInfo>& LogFormats() {
  // Built once and kept for the life of the program, so the references FormatInfo returns stay
  // valid.
  static const std::vector<LogFormatInfo> formats = {
      {LogFormat::Combined, "combined", "the combined log format (Apache httpd, nginx)", true},
  };
  return formats;
}

const LogFormatInfo& FormatInfo(LogFormat format) {
  for (const LogFormatInfo& info : LogFormats())
    if (info.format == format)
      return info;
  // A value not in the table falls back to the first entry, so the table must never be empty.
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

bool DetectLogFormat(const std::vector<std::string>& firstLines, LogFormat* format) {
  LogEntry entry;
  // One line that parses decides; lines that fail before it are passed over. When none parses,
  // *format is left alone.
  for (const std::string& line : firstLines)
    if (ParseLogLine(line, &entry)) {
      *format = LogFormat::Combined;
      return true;
    }
  return false;
}

std::unique_ptr<LogReader> MakeLogReader(LogFormat format) {
  (void)format;
  return std::make_unique<CombinedReader>();
}
