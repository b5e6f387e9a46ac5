// The access-log readers and the detector on arbitrary lines. Every reader reads every line
// of the input (split at line feeds), and what it returns must hold what the counting of
// requests relies on; the detector must agree with the readers. The readers undo each server's
// escaping (\xHH, \", \\) and CloudFront's second encoding of its stems on the way.
#include "captured_output.h"
#include "referers/log_formats.h"
#include "referers/log_line.h"

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

using namespace referers;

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

  bool anyRequest = false, anyNoPage = false;
  std::vector<size_t> requestsOf, noPagesOf;
  for (const LogFormatInfo& info : LogFormats()) {
    std::unique_ptr<LogReader> reader = MakeLogReader(info.format);
    std::unique_ptr<LogReader> again = MakeLogReader(info.format);
    size_t requests = 0, noPages = 0;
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
      noPages += kind == LineKind::NoPage;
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
      // The line formats' second field is a host only when it has the shape of one.
      if (info.format == LogFormat::Combined || info.format == LogFormat::Common)
        Check(request.host.empty() || IsHostField(request.host));
    }
    requestsOf.push_back(requests);
    noPagesOf.push_back(noPages);
    anyRequest = anyRequest || requests > 0;
    anyNoPage = anyNoPage || noPages > 0;
  }

  // The detector finds a format when some reader finds a request or a request of no page
  // (and for a W3C directive alone), and then picks one that finds the most requests, and of
  // those the most requests of no page.
  LogFormat format = LogFormat::Combined;
  bool found = DetectLogFormat(lines, &format);
  if (anyRequest || anyNoPage)
    Check(found);
  if (found && (anyRequest || anyNoPage)) {
    size_t most = 0;
    for (size_t requests : requestsOf)
      most = requests > most ? requests : most;
    size_t mostNoPage = 0;
    for (size_t i = 0; i < LogFormats().size(); ++i)
      if (requestsOf[i] == most && noPagesOf[i] > mostNoPage)
        mostNoPage = noPagesOf[i];
    for (size_t i = 0; i < LogFormats().size(); ++i)
      if (LogFormats()[i].format == format)
        Check(requestsOf[i] == most && noPagesOf[i] == mostNoPage);
  } else if (found) {
    Check(format == LogFormat::W3c);
  }
  return 0;
}
