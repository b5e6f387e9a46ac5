#include "referers/log_line.h"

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
  while (!AtEnd()) {
    // Copy the run up to the next quote or backslash in one step: most fields hold neither.
    size_t stop = text.find_first_of("\"\\", at);
    if (stop == std::string_view::npos)
      break;
    value->append(text.data() + at, stop - at);
    at = stop;
    char byte = text[at++];
    if (byte == '"')
      return true;
    if (!AtEnd() && (text[at] == '"' || text[at] == '\\'))
      byte = text[at++];
    *value += byte;
  }
  at = text.size();
  return false;
}

bool ParseStatus(std::string_view digits, int* status) {
  if (digits.size() != 3)
    return false;
  int value = 0;
  for (char digit : digits) {
    if (digit < '0' || digit > '9')
      return false;
    value = value * 10 + (digit - '0');
  }
  *status = value;
  return true;
}

bool IsPageTarget(std::string_view target) {
  return !target.empty() && (target[0] == '/' || target.find("://") != std::string_view::npos);
}

bool RequestTarget(std::string_view request, std::string* target) {
  size_t methodEnd = request.find(' ');
  if (methodEnd == std::string_view::npos || methodEnd == 0)
    return false;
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

bool ReadCommonFields(LineCursor* cursor, bool withReferer, LogRequest* request,
                      std::string* requestLine) {
  std::string_view client, ident, user, status, bytes;
  if (!cursor->Token(&client) || !cursor->Token(&ident) || !cursor->Token(&user) ||
      !cursor->Bracketed() || !cursor->Quoted(requestLine) || !cursor->Token(&status) ||
      !cursor->Token(&bytes))
    return false;
  if (withReferer && !cursor->Quoted(&request->referer))
    return false;
  if (!ParseStatus(status, &request->status))
    return false;
  return RequestTarget(*requestLine, &request->target);
}
