#include "referers/log_line.h"

#include "referers/bytes.h"
#include "referers/page_names.h"

#include <cstring>

namespace referers {

bool LineCursor::Token(std::string_view* token) {
  SkipBlanks();
  size_t start = at;
  while (!AtEnd() && text[at] != ' ' && text[at] != '\t')
    ++at;
  *token = text.substr(start, at - start);
  return at > start;
}

bool LineCursor::Bracketed() {
  SkipBlanks();
  if (Peek() != '[')
    return false;
  size_t end = text.find(']', at);
  if (end == std::string_view::npos)
    return false;
  at = end + 1;
  return true;
}

bool LineCursor::Quoted(std::string* value) {
  SkipBlanks();
  if (Peek() != '"')
    return false;
  ++at;
  value->clear();
  // Each run up to the next quote or backslash is copied in one step, its end found by memchr
  // alone: most fields hold neither, so a field costs two scans of its bytes at most. The
  // quote found stays the end until an escape passes it (\" is no end).
  const char* bytes = text.data();
  size_t quote = at;
  bool quoteFound = false;
  while (!AtEnd()) {
    if (!quoteFound || quote < at) {
      const void* found = std::memchr(bytes + at, '"', text.size() - at);
      if (found == nullptr)
        break;
      quote = static_cast<size_t>(static_cast<const char*>(found) - bytes);
      quoteFound = true;
    }
    const void* backslash = std::memchr(bytes + at, '\\', quote - at);
    size_t stop = backslash != nullptr
                      ? static_cast<size_t>(static_cast<const char*>(backslash) - bytes)
                      : quote;
    value->append(bytes + at, stop - at);
    at = stop;
    char byte = text[at++];
    if (byte == '"')
      return true;
    if (!AtEnd() && (text[at] == '"' || text[at] == '\\')) {
      byte = text[at++];
    } else if (at + 2 < text.size() && text[at] == 'x' && HexDigit(text[at + 1]) >= 0 &&
               HexDigit(text[at + 2]) >= 0) {
      byte = static_cast<char>(HexDigit(text[at + 1]) * 16 + HexDigit(text[at + 2]));
      at += 3;
    }
    *value += byte;
  }
  at = text.size();
  return false;
}

bool IsPageTarget(std::string_view target) {
  return !target.empty() && (target[0] == '/' || target.find("://") != std::string_view::npos);
}

bool RequestTarget(std::string_view request, std::string* target) {
  size_t methodEnd = request.find(' ');
  if (methodEnd == std::string_view::npos || methodEnd == 0)
    return false;
  // A method is a word of letters (a token, in HTTP's terms): a TLS handshake sent to the HTTP
  // port is bytes that can hold a space and a "/" by chance.
  for (size_t i = 0; i < methodEnd; ++i) {
    unsigned char byte = static_cast<unsigned char>(request[i]);
    if (byte >= 'A' && byte <= 'Z')
      continue; // every method in use
    if (byte <= 0x20 || byte >= 0x7F || std::strchr("\"(),/:;<=>?@[\\]{}", byte) != nullptr)
      return false;
  }
  size_t targetStart = methodEnd + 1;
  size_t targetEnd = request.find(' ', targetStart);
  if (targetEnd == std::string_view::npos)
    targetEnd = request.size();
  std::string_view found = request.substr(targetStart, targetEnd - targetStart);
  if (!IsPageTarget(found))
    return false;
  target->assign(found);
  return true;
}

namespace {

// Whether `field` is an address or a list of them ("10.0.0.1," of "10.0.0.1, 10.0.0.2"), or
// "-" for none, as a proxy writes the X-Forwarded-For header.
bool IsAddressField(std::string_view field) {
  if (!field.empty() && field.back() == ',')
    field.remove_suffix(1);
  return field == "-" || IsAddress(field);
}

// ReadClientFields for fields other than the usual three.
bool ReadOtherClientFields(LineCursor* cursor, std::string_view* ident) {
  // The fields up to the time's "[".
  constexpr size_t MostFields = 8;
  std::string_view fields[MostFields];
  size_t count = 0;
  for (;;) {
    cursor->SkipBlanks();
    if (cursor->AtEnd() || count == MostFields)
      return false;
    if (cursor->Peek() == '[')
      break;
    cursor->Token(&fields[count++]);
  }
  // A client that is a list of addresses ("10.0.0.1, 203.0.113.9"), as a server behind a chain
  // of proxies logs its X-Forwarded-For header in the client's place.
  size_t at = 0;
  while (at + 1 < count && fields[at].back() == ',')
    ++at;
  // An address (or a list) before the client: the X-Forwarded-For field that load balancers'
  // guides put first. A host name there is the vhost format's, which this is not.
  if (count - at > 3 && IsAddressField(fields[at]) && IsAddress(fields[at + 1])) {
    for (size_t i = 0; i < at; ++i)
      if (!IsAddressField(fields[i]))
        return false;
    ++at;
  }
  if (count - at < 3)
    return false;
  *ident = fields[at + 1];
  // A logged-in user's name with a space in it; after an ident other than "-" (lighttpd's
  // host) more fields are another format's.
  return count - at == 3 || *ident == "-";
}

} // namespace

bool ReadClientFields(LineCursor* cursor, std::string_view* ident) {
  // Nearly every line: three fields, then the time.
  size_t start = cursor->at;
  std::string_view client, user;
  if (cursor->Token(&client) && cursor->Token(ident) && cursor->Token(&user) &&
      client.back() != ',') {
    cursor->SkipBlanks();
    if (cursor->Peek() == '[')
      return true;
  }
  cursor->at = start;
  return ReadOtherClientFields(cursor, ident);
}

LineKind ReadCommonFields(LineCursor* cursor, bool withReferer, LogRequest* request,
                          std::string* requestLine, std::string_view* ident) {
  std::string_view status, bytes;
  if (!ReadClientFields(cursor, ident) || !cursor->Bracketed() || !cursor->Quoted(requestLine) ||
      !cursor->Token(&status) || !cursor->Token(&bytes))
    return LineKind::Malformed;
  if (withReferer && !cursor->Quoted(&request->referer))
    return LineKind::Malformed;
  if (!ParseStatus(status, &request->status))
    return LineKind::Malformed;
  if (!RequestTarget(*requestLine, &request->target))
    return LineKind::NoPage;
  // Nearly every line's method is the line before's: kept as it is, it costs no copy.
  std::string_view method(requestLine->data(), requestLine->find(' '));
  if (request->method != method)
    request->method.assign(method);
  return LineKind::Request;
}

bool IsHostField(std::string_view field) {
  if (field.empty() || field == "-")
    return false;
  for (char byte : field)
    if (!((byte >= 'a' && byte <= 'z') || (byte >= 'A' && byte <= 'Z') ||
          (byte >= '0' && byte <= '9') || byte == '.' || byte == '-' || byte == '_' ||
          byte == ':' || byte == '[' || byte == ']'))
      return false;
  return true;
}

} // namespace referers
