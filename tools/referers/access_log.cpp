/*
 * Parses a combined-format line into a local request and moves its target, status and referer out
 * only on success, so a rejected line leaves *entry unchanged.
 */
#include "access_log.h"

#include "log_line.h"

bool ParseLogLine(std::string_view line, LogEntry* entry) {
  LineCursor cursor{line};
  LogRequest request;
  std::string requestLine;
  if (!ReadCommonFields(&cursor, true, &request, &requestLine))
    return false;
  entry->target = std::move(request.target);
  entry->status = request.status;
  entry->referer = std::move(request.referer);
  return true;
}
