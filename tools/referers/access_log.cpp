#include "access_log.h"

#include "log_line.h"

bool ParseLogLine(std::string_view line, LogEntry* entry) {
  LineCursor cursor{line};
  LogRequest request;
  if (!ReadCommonFields(&cursor, true, &request))
    return false;
  entry->target = std::move(request.target);
  entry->status = request.status;
  entry->referer = std::move(request.referer);
  return true;
}
