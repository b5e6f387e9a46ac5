// The access-log readers and the detector on arbitrary lines. Every reader reads every line
// of the input (split at line feeds), and what it returns must hold what the graph builder
// relies on; the detector must agree with the readers.
#include "captured_output.h"
#include "referers/log_formats.h"

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

void Check(bool holds) {
  if (!holds)
    std::abort();
}

bool Stateless(LogFormat format) {
  return format != LogFormat::W3c;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::vector<std::string> lines =
      SplitLines(std::string(reinterpret_cast<const char*>(data), size));
  if (lines.size() > 64)
    lines.resize(64); // as many first lines as a detection sees

  bool anyRequest = false;
  std::vector<size_t> requestsOf;
  for (const LogFormatInfo& info : LogFormats()) {
    std::unique_ptr<LogReader> reader = MakeLogReader(info.format);
    std::unique_ptr<LogReader> again = MakeLogReader(info.format);
    size_t requests = 0;
    for (const std::string& line : lines) {
      LogRequest request;
      LineKind kind = reader->Read(line, &request);
      // The same lines read by a second reader give the same; for the formats without state
      // between lines, so does a fresh reader on this line alone.
      LogRequest second;
      Check(again->Read(line, &second) == kind);
      if (Stateless(info.format)) {
        LogRequest alone;
        Check(MakeLogReader(info.format)->Read(line, &alone) == kind);
        if (kind == LineKind::Request)
          Check(alone.target == request.target && alone.referer == request.referer &&
                alone.host == request.host && alone.status == request.status);
      }
      if (kind != LineKind::Request)
        continue;
      ++requests;
      Check(second.target == request.target && second.referer == request.referer &&
            second.host == request.host && second.status == request.status);
      Check(!request.target.empty());
      Check(request.target[0] == '/' || request.target.find("://") != std::string::npos);
      Check(request.status >= 0 && request.status <= 999);
      if (!info.hasReferers)
        Check(request.referer.empty());
      if (info.format == LogFormat::Combined || info.format == LogFormat::Common)
        Check(request.host.empty());
    }
    requestsOf.push_back(requests);
    anyRequest = anyRequest || requests > 0;
  }

  // The detector finds a format exactly when some reader finds a request, and picks one
  // that finds the most.
  LogFormat format = LogFormat::Combined;
  bool found = DetectLogFormat(lines, &format);
  Check(found == anyRequest);
  if (found) {
    size_t most = 0;
    for (size_t requests : requestsOf)
      most = requests > most ? requests : most;
    for (size_t i = 0; i < LogFormats().size(); ++i)
      if (LogFormats()[i].format == format)
        Check(requestsOf[i] == most);
  }
  return 0;
}
