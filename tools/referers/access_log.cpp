#include "access_log.h"

namespace {

// A cursor over one line.
struct Cursor {
  std::string_view text;
  size_t at = 0;

  bool AtEnd() const { return at >= text.size(); }
  char Peek() const { return AtEnd() ? '\0' : text[at]; }
  void SkipBlanks() {
    while (!AtEnd() && (text[at] == ' ' || text[at] == '\t'))
      ++at;
  }
  // A run of non-blank bytes; false when there is none.
  bool Token(std::string_view* token) {
    SkipBlanks();
    size_t start = at;
    while (!AtEnd() && text[at] != ' ' && text[at] != '\t')
      ++at;
    *token = text.substr(start, at - start);
    return at > start;
  }
  // "[...]": the time, which the graph does not need.
  bool Bracketed() {
    SkipBlanks();
    if (Peek() != '[')
      return false;
    size_t end = text.find(']', at);
    if (end == std::string_view::npos)
      return false;
    at = end + 1;
    return true;
  }
  // "...", with \" and \\ unescaped; false when the quote is missing or never closed.
  bool Quoted(std::string* value) {
    SkipBlanks();
    if (Peek() != '"')
      return false;
    ++at;
    value->clear();
    while (!AtEnd()) {
      char byte = text[at++];
      if (byte == '"')
        return true;
      if (byte == '\\' && !AtEnd() && (text[at] == '"' || text[at] == '\\'))
        byte = text[at++];
      *value += byte;
    }
    return false;
  }
};

} // namespace

bool ParseLogLine(std::string_view line, LogEntry* entry) {
  Cursor cursor{line};
  std::string_view host, ident, user, status, bytes;
  std::string request;
  if (!cursor.Token(&host) || !cursor.Token(&ident) || !cursor.Token(&user) ||
      !cursor.Bracketed() || !cursor.Quoted(&request) || !cursor.Token(&status) ||
      !cursor.Token(&bytes) || !cursor.Quoted(&entry->referer))
    return false;
  // The user agent follows in the combined format; nothing here needs it.

  if (status.size() != 3)
    return false;
  entry->status = 0;
  for (char digit : status) {
    if (digit < '0' || digit > '9')
      return false;
    entry->status = entry->status * 10 + (digit - '0');
  }
  if (entry->status < 100)
    return false;

  // "METHOD TARGET PROTOCOL", or "METHOD TARGET" from HTTP/0.9 clients.
  size_t methodEnd = request.find(' ');
  if (methodEnd == std::string::npos || methodEnd == 0)
    return false;
  size_t targetStart = methodEnd + 1;
  size_t targetEnd = request.find(' ', targetStart);
  if (targetEnd == std::string::npos)
    targetEnd = request.size();
  if (targetEnd == targetStart)
    return false;
  entry->target = request.substr(targetStart, targetEnd - targetStart);
  // A target is a path ("/...") or an absolute URL, as sent to a proxy; "*" and anything
  // else is not a page.
  if (entry->target[0] != '/' && entry->target.find("://") == std::string::npos)
    return false;
  return true;
}
