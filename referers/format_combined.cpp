// The combined log format, the default of Apache httpd and nginx:
//   client ident user [time] "request" status bytes "referer" "user-agent"
// and of lighttpd, which writes the host the request was sent to where the others write the
// ident "-":
//   client host user [time] "request" status bytes "referer" "user-agent"
#include "referers/log_line.h"
#include "referers/log_readers.h"

namespace {

class CombinedReader : public LogReader {
public:
  LineKind Read(std::string_view line, LogRequest* request) override {
    LineCursor cursor{line};
    // The user agent follows; nothing here needs it, and a line without it (the common
    // format with a referer, as some servers are set up) is read the same.
    std::string_view ident;
    LineKind kind = ReadCommonFields(&cursor, true, request, &requestLine_, &ident);
    request->host.assign(IsHostField(ident) ? ident : std::string_view());
    return kind;
  }

private:
  std::string requestLine_;
};

} // namespace

std::unique_ptr<LogReader> MakeCombinedReader() {
  return std::make_unique<CombinedReader>();
}
