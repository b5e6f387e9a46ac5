// The common log format, which records no referer:
//   client ident user [time] "request" status bytes
#include "referers/log_line.h"
#include "referers/log_readers.h"

namespace {

class CommonReader : public LogReader {
public:
  LineKind Read(std::string_view line, LogRequest* request) override {
    LineCursor cursor{WithoutCarriageReturn(line)};
    request->host.clear();
    request->referer.clear();
    if (!ReadCommonFields(&cursor, false, request, &requestLine_))
      return LineKind::Malformed;
    // Nothing may follow: a line with more fields is another format's (combined, with its
    // referer), and reading it here would lose that referer without a word.
    cursor.SkipBlanks();
    return cursor.AtEnd() ? LineKind::Request : LineKind::Malformed;
  }

private:
  std::string requestLine_;
};

} // namespace

std::unique_ptr<LogReader> MakeCommonReader() {
  return std::make_unique<CommonReader>();
}
