// What the readers of the line-per-request formats share: a cursor over one line, and the rules
// for the fields that several formats hold in the same shape (the request line, the status).
#pragma once

#include "referers/log_formats.h"
#include "referers/status_filter.h"

#include <string>
#include <string_view>

namespace referers {

// A cursor over one line.
struct LineCursor {
  std::string_view text;
  size_t at = 0;

  bool AtEnd() const { return at >= text.size(); }
  char Peek() const { return AtEnd() ? '\0' : text[at]; }
  void SkipBlanks() {
    while (!AtEnd() && (text[at] == ' ' || text[at] == '\t'))
      ++at;
  }
  // A run of non-blank bytes; false when there is none.
  bool Token(std::string_view* token);
  // "[...]": the time, which the graph does not need.
  bool Bracketed();
  // "...", with the escapes that servers write undone: \" and \\ (Apache httpd, lighttpd), and
  // \xHH in either case (nginx writes \x22 for a quote, Apache \xc3 for a byte past ASCII), so
  // that the same request reads the same whichever server logged it. Any other backslash is
  // kept as written. False when the quote is missing or never closed.
  bool Quoted(std::string* value);
};

// A line without the CR of a CR LF line end, for readers that look at the line's last byte.
inline std::string_view WithoutCarriageReturn(std::string_view line) {
  if (!line.empty() && line.back() == '\r')
    line.remove_suffix(1);
  return line;
}

// A target is a path ("/...") or an absolute URL, as sent to a proxy; "*", a CONNECT's
// "host:port" and anything else is not a page.
bool IsPageTarget(std::string_view target);

// The target of "METHOD TARGET PROTOCOL", or of "METHOD TARGET" from HTTP/0.9 clients, where
// METHOD is a token of HTTP (no control byte, byte past ASCII or separator).
bool RequestTarget(std::string_view request, std::string* target);

// The fields before the time in the common log format, "client ident user", from `cursor`
// on: fills `ident` with the second. The client may be a list of addresses, an address (or
// list, or "-") may stand before it (X-Forwarded-For, as proxies and load balancers are set up
// to log), and after an ident of "-" the user's name may hold spaces. False when the fields
// are none of these.
bool ReadClientFields(LineCursor* cursor, std::string_view* ident);

// The fields of the common log format, from `cursor` on:
//   client ident user [time] "request" status bytes
// and, with `withReferer`, the "referer" of the combined format after them. Fills the method,
// target, status and (with `withReferer`) referer of `request`, and `ident` with the second
// field.
// `requestLine` holds the quoted request on the way: a reader keeps one, so that a line costs
// no allocation. Returns Request; NoPage for fields in order whose request names no page;
// Malformed for anything else.
LineKind ReadCommonFields(LineCursor* cursor, bool withReferer, LogRequest* request,
                          std::string* requestLine, std::string_view* ident);

// Whether the second field of a combined line is lighttpd's host (its default format writes
// %V there, where Apache httpd and nginx write "-" for the identd user that nobody runs): not
// "-", and made of the bytes of a host name, a port or an IPv6 literal.
bool IsHostField(std::string_view field);

} // namespace referers
