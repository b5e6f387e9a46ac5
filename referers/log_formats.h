// The access-log formats graphview-referers reads. Each format has one reader that turns a
// line into the same LogRequest; a detector picks the format of a file from its first lines.
// A new format is one reader and one row of the table in log_formats.cpp.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace referers {

// What the graph needs of one request, whatever format the line came in.
struct LogRequest {
  std::string host;      // the host the request was sent to, when the format records it (the
                         // vhost field, cs-host, Caddy's request.host), as written (it may carry
                         // a port); empty when the format does not record it
  std::string target;    // the request's target as sent: "/path?query", or an absolute URL
  std::string referer;   // the Referer header as sent; empty or "-" when there was none
  int status = 0;        // the response status, 0 to 999 (0: none was sent)
  std::string method;    // "GET", "HEAD", ...; empty when the format does not record it
  std::string userAgent; // the User-Agent header as logged ("-" or empty: none sent)
  bool userAgentLogged = false; // whether the line records one at all
  std::string contentType;      // the response's Content-Type, where the format records it
};

enum class LogFormat { Combined, VhostCombined, Common, W3c, CaddyJson };

// What one line turned out to be.
enum class LineKind {
  Request,  // a request, in `request`
  Metadata, // a line the format itself writes that is no request (a W3C "#Fields:" header)
  NoPage,   // a line of this format for a request that names no page: "-", "", a TLS
            // handshake sent to the HTTP port, "CONNECT host:443", "OPTIONS *", "PRI *"
  Malformed // not a line of this format
};

// Reads the lines of one file in one format. A reader may keep state between lines (the W3C
// format's "#Fields:" header says which column holds what until the next header).
class LogReader {
public:
  virtual ~LogReader() = default;
  // Reads one line, without its line end. Any byte may occur in it, NUL included.
  virtual LineKind Read(std::string_view line, LogRequest* request) = 0;
  // What the reader carries from the lines it read to the next, as text (empty: nothing), so
  // that a part of a file read on its own starts where a reading from the file's start would
  // be: W3C's columns.
  virtual std::string Carried() const { return std::string(); }
  // Starts from what Carried gave.
  virtual void Carry(std::string_view carried) { (void)carried; }
};

// The table of formats.
struct LogFormatInfo {
  LogFormat format;
  const char* name;        // as --format names it: "combined", "vhost_combined", ...
  const char* description; // for messages: "the combined log format (Apache httpd, nginx)"
  bool hasReferers;        // false for the common format, which records none
};
const std::vector<LogFormatInfo>& LogFormats();
const LogFormatInfo& FormatInfo(LogFormat format);
// The format that --format NAME names; false for a name that is none.
bool FormatFromName(std::string_view name, LogFormat* format);

// Picks the format of a file from its first lines, given one at a time (as many as the caller
// has, up to a few dozen requests): every format's reader reads every line, in order, and the
// counts of what each found decide, so that the lines are read once to choose.
class FormatDetector {
public:
  FormatDetector();
  ~FormatDetector();
  FormatDetector(const FormatDetector&) = delete;
  FormatDetector& operator=(const FormatDetector&) = delete;

  // Reads `line` in every format; true when some format reads it as a request.
  bool Add(std::string_view line);
  // The format of the lines given so far. Returns false when no format fits any of them,
  // leaving `format` unchanged.
  bool Detected(LogFormat* format) const;

private:
  struct Found {
    size_t requests = 0;
    size_t noPage = 0; // requests that name no page
  };
  std::vector<std::unique_ptr<LogReader>> readers_; // one a format, in the table's order
  std::vector<Found> found_;
  bool w3cDirective_ = false;
  LogRequest request_;
};

// The same for lines at hand.
bool DetectLogFormat(const std::vector<std::string>& firstLines, LogFormat* format);

std::unique_ptr<LogReader> MakeLogReader(LogFormat format);

} // namespace referers
