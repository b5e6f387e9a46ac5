// Caddy's access log: one JSON object a line, with its default encoder:
//   {"level":"info",...,"request":{...,"host":"shop.example.net:443","uri":"/shop/?q=1",
//    "headers":{...,"Referer":["https://shop.example.net/"]}},...,"status":200,...}
#include "log_line.h"
#include "log_readers.h"

#include <rapidjson/document.h>

#include <cstring>

namespace {

using JsonValue = rapidjson::Value;
// A document whose values and parser stack both come from pools over fixed buffers.
using JsonDocument = rapidjson::GenericDocument<rapidjson::UTF8<>, rapidjson::MemoryPoolAllocator<>,
                                                rapidjson::MemoryPoolAllocator<>>;

// The string member `name` of `object`, or null when it is missing or no string.
const JsonValue* StringMember(const JsonValue& object, const char* name) {
  auto member = object.FindMember(name);
  if (member == object.MemberEnd() || !member->value.IsString())
    return nullptr;
  return &member->value;
}

std::string_view Text(const JsonValue& value) {
  return std::string_view(value.GetString(), value.GetStringLength());
}

class CaddyJsonReader : public LogReader {
public:
  LineKind Read(std::string_view line, LogRequest* request) override {
    // JSON has no raw NUL byte; a line with one was cut or damaged.
    if (std::memchr(line.data(), '\0', line.size()) != nullptr)
      return LineKind::Malformed;
    // Parsed in place, in a copy: the strings the graph needs are then read where they lie.
    // The iterative parser needs no stack depth for deep nesting.
    text_.assign(line);
    rapidjson::MemoryPoolAllocator<> values(valueBuffer_, sizeof valueBuffer_);
    rapidjson::MemoryPoolAllocator<> parser(parseBuffer_, sizeof parseBuffer_);
    JsonDocument document(&values, sizeof parseBuffer_, &parser);
    document.ParseInsitu<rapidjson::kParseInsituFlag | rapidjson::kParseIterativeFlag>(
        text_.data());
    if (document.HasParseError() || !document.IsObject())
      return LineKind::Malformed;
    auto requestMember = document.FindMember("request");
    if (requestMember == document.MemberEnd()) {
      // Caddy's other log lines ("server running", ...) when they share the file.
      return LineKind::Metadata;
    }
    const JsonValue& sent = requestMember->value;
    if (!sent.IsObject())
      return LineKind::Malformed;
    const JsonValue* uri = StringMember(sent, "uri");
    auto status = document.FindMember("status");
    if (uri == nullptr || !IsPageTarget(Text(*uri)) || status == document.MemberEnd() ||
        !status->value.IsInt() || status->value.GetInt() < 0 || status->value.GetInt() > 999)
      return LineKind::Malformed;
    request->target.assign(Text(*uri));
    request->status = status->value.GetInt();
    const JsonValue* host = StringMember(sent, "host");
    request->host.assign(host != nullptr ? Text(*host) : std::string_view());
    // Headers are arrays of strings, as Go keeps them; a request sends one Referer.
    request->referer.clear();
    auto headers = sent.FindMember("headers");
    if (headers != sent.MemberEnd() && headers->value.IsObject()) {
      auto referer = headers->value.FindMember("Referer");
      if (referer != headers->value.MemberEnd() && referer->value.IsArray() &&
          !referer->value.Empty() && referer->value[0].IsString())
        request->referer.assign(Text(referer->value[0]));
    }
    return LineKind::Request;
  }

private:
  std::string text_;
  // Room for the values and the parser's stack of a usual line, so that it allocates nothing.
  alignas(8) char valueBuffer_[16384];
  alignas(8) char parseBuffer_[4096];
};

} // namespace

std::unique_ptr<LogReader> MakeCaddyJsonReader() {
  return std::make_unique<CaddyJsonReader>();
}
