// The common log family: formats that share the common log format's fields and differ only
// in what stands around them, so that one reader reads them all, set by the row of its format.
//   common:          client ident user [time] "request" status bytes
//   combined:        client ident user [time] "request" status bytes "referer" "user-agent"
//   vhost_combined:  host[:port] client ident user [time] "request" status bytes "referer" ...
// Combined is the default of Apache httpd and nginx, and of lighttpd, which writes the host the
// request was sent to where the others write the ident "-". Vhost_combined is what Debian's
// Apache httpd writes to other_vhosts_access.log ("%v:%p %h %l %u %t ...") and nginx formats
// that start with $host write.
#include "referers/log_line.h"
#include "referers/log_readers.h"

namespace referers {

namespace {

// What stands around the common fields in one format of the family.
struct CommonLogRow {
  bool hostFirst; // the host the request was sent to, before the client
  // The "referer" after the bytes, and the "user-agent" after it; a line without the user
  // agent (the common format with a referer, as some servers are set up) is read the same,
  // as one that records none. Without a referer nothing may follow the bytes: a line with
  // more fields is another format's, and reading it here would lose its referer without a
  // word.
  bool referer;
};

constexpr CommonLogRow CommonRow{false, false};
constexpr CommonLogRow CombinedRow{false, true};
constexpr CommonLogRow VhostCombinedRow{true, true};

class CommonLogReader : public LogReader {
public:
  explicit CommonLogReader(CommonLogRow row) : row_(row) {}

  LineKind Read(std::string_view line, LogRequest* request) override {
    // Where the line must end after the bytes, the CR of a CR LF line end is no field.
    LineCursor cursor{row_.referer ? line : WithoutCarriageReturn(line)};
    std::string_view host, ident;
    if (row_.hostFirst && !cursor.Token(&host))
      return LineKind::Malformed;
    if (!row_.referer)
      request->referer.clear();
    request->contentType.clear();
    LineKind kind = ReadCommonFields(&cursor, row_.referer, request, &requestLine_, &ident);
    if (row_.hostFirst) // "-" is what log formats write for a value they lack
      request->host.assign(host == "-" ? std::string_view() : host);
    else
      request->host.assign(IsHostField(ident) ? ident : std::string_view());
    request->userAgentLogged =
        kind != LineKind::Malformed && row_.referer && cursor.Quoted(&request->userAgent);
    if (!request->userAgentLogged)
      request->userAgent.clear();
    if (kind != LineKind::Malformed && row_.referer && request->referer.empty() &&
        !ReadHaproxyReferer(&cursor, request))
      return LineKind::Malformed;
    if (kind == LineKind::Malformed || row_.referer)
      return kind;
    cursor.SkipBlanks();
    return cursor.AtEnd() ? kind : LineKind::Malformed;
  }

private:
  // HAProxy's "option httplog clf" writes "" for the referer and the user agent, then fields
  // of its own, and the headers that "capture request header" names at the end: the Referer
  // is read from the first of them, as HAProxy's manual captures it first. Other lines with
  // an empty referer are what they say. False for a line of HAProxy's that captured no
  // header: its referer is nowhere, and reading it would give pages without their edges.
  // HAProxy's "" user agent is none it read: the line records one only when the header
  // captured after the Referer is there, as the manual captures the User-Agent second.
  bool ReadHaproxyReferer(LineCursor* cursor, LogRequest* request) {
    std::string_view field;
    if (!request->userAgentLogged || !request->userAgent.empty() || !cursor->Token(&field) ||
        field.find_first_not_of("0123456789") != std::string_view::npos)
      return true; // no empty user agent followed by the client's port: not HAProxy's
    request->userAgentLogged = false;
    // %ms %ft %b %s %TR %Tw %Tc %Tr %Ta %tsc %ac %fc %bc %sc %rc %sq %bq %CC %CS
    for (int i = 0; i < 19; ++i) {
      cursor->SkipBlanks();
      if (cursor->Peek() == '"' ? !cursor->Quoted(&haproxyField_) : !cursor->Token(&field))
        return true;
    }
    if (!cursor->Quoted(&request->referer))
      return false;
    request->userAgentLogged = cursor->Quoted(&request->userAgent);
    if (!request->userAgentLogged)
      request->userAgent.clear();
    return true;
  }

  CommonLogRow row_;
  std::string haproxyField_; // kept, as requestLine_
  std::string requestLine_;  // kept, so that a line costs no allocation
};

} // namespace

std::unique_ptr<LogReader> MakeCommonReader() {
  return std::make_unique<CommonLogReader>(CommonRow);
}

std::unique_ptr<LogReader> MakeCombinedReader() {
  return std::make_unique<CommonLogReader>(CombinedRow);
}

std::unique_ptr<LogReader> MakeVhostCombinedReader() {
  return std::make_unique<CommonLogReader>(VhostCombinedRow);
}

} // namespace referers
