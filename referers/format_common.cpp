// The common log format, which records no referer:
//   client ident user [time] "request" status bytes
#include "referers/log_line.h"
#include "referers/log_readers.h"

namespace {

class CommonReader : public LogReader {
public:
  LineKind Read(std::string_view line, LogRequest* request) override {
    LineCursor cursor{WithoutCarriageReturn(line)};
    request->referer.clear();
    std::string_view ident;
    LineKind kind = ReadCommonFields(&cursor, false, request, &requestLine_, &ident);
    request->host.assign(IsHostField(ident) ? ident : std::string_view());
    if (kind == LineKind::Malformed)
      return kind;
    // Nothing may follow: a line with more fields is another format's (combined, with its
    // referer), and reading it here would lose that referer without a word.
    cursor.SkipBlanks();
    return cursor.AtEnd() ? kind : LineKind::Malformed;
  }

private:
  std::string requestLine_;
};

} // namespace

std::unique_ptr<LogReader> MakeCommonReader() {
  return std::make_unique<CommonReader>();
}
