// Caddy's access log: one JSON object a line, with its default encoder:
//   {"level":"info",...,"request":{...,"host":"shop.example.net:443","uri":"/shop/?q=1",
//    "method":"GET","headers":{...,"User-Agent":["..."],"Referer":["https://shop.example.net/"]}},
//    ...,"status":200,"resp_headers":{...,"Content-Type":["text/html; charset=utf-8"]}}
#include "referers/log_line.h"
#include "referers/log_readers.h"

#include <simdjson.h>

#include <cstring>

namespace referers {

namespace {

using simdjson::dom::element;

class CaddyJsonReader : public LogReader {
public:
  LineKind Read(std::string_view line, LogRequest* request) override {
    // JSON has no raw NUL byte; a line with one was cut or damaged.
    if (std::memchr(line.data(), '\0', line.size()) != nullptr)
      return LineKind::Malformed;
    // The parser reads a few bytes past the end of its text, so it gets a copy with room.
    text_.reserve(line.size() + simdjson::SIMDJSON_PADDING);
    text_.assign(line);
    // The whole line is parsed and checked, not just the fields taken from it: a line cut
    // short or joined to another is malformed, whatever its first fields say. Nesting past
    // the parser's depth (1024) is malformed too; Caddy's lines nest four deep.
    element document;
    if (parser_.parse(text_.data(), text_.size(), false).get(document) != simdjson::SUCCESS ||
        !document.is_object())
      return LineKind::Malformed;
    element sent;
    std::string_view logger;
    if (document["request"].get(sent) != simdjson::SUCCESS ||
        (document["logger"].get(logger) == simdjson::SUCCESS &&
         logger.substr(0, 15) != "http.log.access")) {
      // Caddy's other log lines when they share the file: "server running", and the
      // http.log.error line that it writes beside the access line of a failed request, with
      // the same request and status.
      return LineKind::Metadata;
    }
    std::string_view uri;
    int64_t status = 0;
    if (sent["uri"].get(uri) != simdjson::SUCCESS ||
        document["status"].get(status) != simdjson::SUCCESS || status < 0 || status > 999)
      return LineKind::Malformed;
    if (!IsPageTarget(uri))
      return LineKind::NoPage;
    request->target.assign(uri);
    request->status = static_cast<int>(status);
    std::string_view host;
    request->host.assign(sent["host"].get(host) == simdjson::SUCCESS ? host : std::string_view());
    // Headers are lists of strings, as Go keeps them; a request sends one Referer. Caddy logs
    // every header the request sent: one without a User-Agent sent none.
    std::string_view referer, method, agent, type;
    element headers;
    request->userAgentLogged = sent["headers"].get(headers) == simdjson::SUCCESS;
    bool hasReferer =
        request->userAgentLogged && headers["Referer"].at(0).get(referer) == simdjson::SUCCESS;
    request->referer.assign(hasReferer ? referer : std::string_view());
    bool hasAgent =
        request->userAgentLogged && headers["User-Agent"].at(0).get(agent) == simdjson::SUCCESS;
    request->userAgent.assign(hasAgent ? agent : std::string_view());
    request->method.assign(sent["method"].get(method) == simdjson::SUCCESS ? method
                                                                           : std::string_view());
    bool hasType = document["resp_headers"]["Content-Type"].at(0).get(type) == simdjson::SUCCESS;
    request->contentType.assign(hasType ? type : std::string_view());
    return LineKind::Request;
  }

private:
  simdjson::dom::parser parser_;
  std::string text_;
};

} // namespace

std::unique_ptr<LogReader> MakeCaddyJsonReader() {
  return std::make_unique<CaddyJsonReader>();
}

} // namespace referers
