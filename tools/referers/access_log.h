// Reading the combined log format that Apache httpd and nginx write by default:
//   host ident user [time] "request" status bytes "referer" "user-agent"
#pragma once

#include <string>
#include <string_view>

// The fields of one log line that the graph needs.
struct LogEntry {
  std::string target;  // the request's target, as "GET /path?q HTTP/1.1" names it
  int status = 0;      // the response status, 000 to 999 (000: the client left before one)
  std::string referer; // "-" when the request had none
};

// Parses one line, without its line end. Returns false for a line that is not in the combined
// log format: a missing field, an unterminated quoted field, a request without a target (such
// as the bytes of a TLS handshake sent to a plain HTTP port), a status that is not 3 digits.
// Quoted fields may hold \" and \\, as both servers escape them.
bool ParseLogLine(std::string_view line, LogEntry* entry);
