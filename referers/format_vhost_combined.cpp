// The combined log format with the virtual host first, as Debian's Apache httpd writes
// other_vhosts_access.log ("%v:%p %h %l %u %t ...") and nginx formats that start with $host:
//   host[:port] client ident user [time] "request" status bytes "referer" "user-agent"
#include "referers/log_line.h"
#include "referers/log_readers.h"

namespace {

class VhostCombinedReader : public LogReader {
public:
  LineKind Read(std::string_view line, LogRequest* request) override {
    LineCursor cursor{line};
    std::string_view host, ident;
    if (!cursor.Token(&host))
      return LineKind::Malformed;
    LineKind kind = ReadCommonFields(&cursor, true, request, &requestLine_, &ident);
    // "-" is what log formats write for a value they lack: the host is then unknown.
    request->host.assign(host == "-" ? std::string_view() : host);
    return kind;
  }

private:
  std::string requestLine_;
};

} // namespace

std::unique_ptr<LogReader> MakeVhostCombinedReader() {
  return std::make_unique<VhostCombinedReader>();
}
