#include "referers/log_reading.h"

#include "referers/log_input.h"

namespace {

// Feeds one line to the file's reader and counts what it was.
void ReadLine(LogReader* reader, const std::string& line, bool cutShort,
              const RequestVisitor& visit, LogRequest* request, LogFileTally* tally) {
  LineKind kind = reader == nullptr || cutShort ? LineKind::Malformed : reader->Read(line, request);
  if (kind == LineKind::Request) {
    ++tally->requests;
    visit(*request);
  } else if (kind == LineKind::Metadata) {
    ++tally->metadata;
  } else {
    ++tally->malformed;
  }
}

} // namespace

bool ReadLogFile(const std::string& path, const LogFormat* format, const RequestVisitor& visit,
                 LogFileTally* tally, std::string* error) {
  LogInput input;
  if (!input.Open(path, error))
    return false;
  *tally = LogFileTally();
  tally->path = path;

  // The first lines decide the format; they are read again once it is known.
  std::vector<std::string> first;
  std::vector<bool> firstCutShort;
  std::string line;
  while (first.size() < DetectionLines && input.Next(&line)) {
    first.push_back(line);
    firstCutShort.push_back(input.CutShort());
  }
  if (format != nullptr) {
    tally->format = *format;
    tally->formatKnown = true;
  } else {
    tally->formatKnown = DetectLogFormat(first, &tally->format);
  }
  std::unique_ptr<LogReader> reader;
  if (tally->formatKnown)
    reader = MakeLogReader(tally->format);

  LogRequest request;
  for (size_t i = 0; i < first.size(); ++i)
    ReadLine(reader.get(), first[i], firstCutShort[i], visit, &request, tally);
  first.clear();
  while (input.Next(&line))
    ReadLine(reader.get(), line, input.CutShort(), visit, &request, tally);
  tally->lines = input.Lines();
  tally->damage = input.Damage();
  tally->input = input.Report();
  return true;
}
