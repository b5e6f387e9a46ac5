#include "referers/log_reading.h"

#include "referers/bytes.h"
#include "referers/counts_file.h"
#include "referers/log_input.h"

namespace referers {

namespace {

// The readers of one file: one for each format, made when first needed, and the one that read
// the last request. A line that it cannot read goes to the others, so that a log whose format
// changed at a reload is read whole; the one that reads it reads the lines after it first.
class FileReaders {
public:
  // With `others` false, only `format` reads: the user named it.
  FileReaders(LogFormat format, bool others)
      : current_(Index(format)), others_(others), readers_(LogFormats().size()),
        requestsIn_(LogFormats().size()) {}

  // Reads one line; `switched` tells whether a reader other than the last one read it.
  LineKind Read(const std::string& line, LogRequest* request, bool* switched) {
    *switched = false;
    LineKind kind = Reader(current_)->Read(line, request);
    if (kind == LineKind::Request)
      ++requestsIn_[current_];
    if (kind != LineKind::Malformed || !others_)
      return kind;
    LineKind best = LineKind::Malformed;
    for (size_t i = 0; i < LogFormats().size(); ++i) {
      if (i == current_)
        continue;
      LineKind other = Reader(i)->Read(line, request);
      if (other == LineKind::Request) {
        current_ = i;
        ++requestsIn_[current_];
        *switched = true;
        return other;
      }
      // A request of no page in another format is still no malformed line; a header that only
      // another format writes is not taken as one, since W3C's and Caddy's are loose.
      if (other == LineKind::NoPage)
        best = other;
    }
    return best;
  }

  // The requests read in each format.
  std::map<LogFormat, int64_t> RequestsIn() const {
    std::map<LogFormat, int64_t> requests;
    for (size_t i = 0; i < LogFormats().size(); ++i)
      if (requestsIn_[i] > 0)
        requests[LogFormats()[i].format] = requestsIn_[i];
    return requests;
  }

private:
  static size_t Index(LogFormat format) {
    for (size_t i = 0; i < LogFormats().size(); ++i)
      if (LogFormats()[i].format == format)
        return i;
    return 0;
  }
  LogReader* Reader(size_t i) {
    if (readers_[i] == nullptr)
      readers_[i] = MakeLogReader(LogFormats()[i].format);
    return readers_[i].get();
  }

  size_t current_;
  bool others_;
  std::vector<std::unique_ptr<LogReader>> readers_; // one a format, in the table's order
  std::vector<int64_t> requestsIn_;
};

// A request read by another format than the line before it, held until the next request
// says whether the log's format changed (a reload: the next is read in the same format) or
// the line was one odd line that another format happens to read. An odd line's host is no
// host of the site: one line must not change how the rest of the file is named.
struct HeldRequest {
  bool held = false;
  LogRequest request;

  // Hands the held request on, its host kept only when its format went on.
  void Release(bool formatWentOn, const RequestVisitor& visit) {
    if (!held)
      return;
    if (!formatWentOn)
      request.host.clear();
    visit(request);
    held = false;
  }
};

// Feeds one line to the file's readers and counts what it was.
void CountLine(FileReaders* readers, const std::string& line, bool cutShort,
               const RequestVisitor& visit, LogRequest* request, HeldRequest* held,
               LogFileTally* tally) {
  bool switched = false;
  LineKind kind = readers == nullptr || cutShort ? LineKind::Malformed
                                                 : readers->Read(line, request, &switched);
  if (kind == LineKind::Request) {
    ++tally->requests;
    held->Release(!switched, visit);
    if (switched) {
      held->held = true;
      held->request = *request;
    } else {
      visit(*request);
    }
  } else if (kind == LineKind::Metadata) {
    ++tally->metadata;
  } else if (kind == LineKind::NoPage) {
    ++tally->noPage;
  } else {
    ++tally->malformed;
  }
}

} // namespace

bool ReadLogFile(const std::string& path, const LogFormat* format, const RequestVisitor& visit,
                 const ProgressCallback& progress, LogFileTally* tally, std::string* error,
                 const CountsReader& counts) {
  LogInput input(progress);
  if (!input.Open(path, error))
    return false;
  *tally = LogFileTally();
  tally->path = path;

  // The first lines decide the format, read once by the detector; they are read again once
  // it is known. A byte order mark, which some editors and Windows tools write, is no part of
  // the first line.
  std::vector<std::string> first;
  std::vector<bool> firstCutShort;
  std::unique_ptr<FormatDetector> detector;
  if (format == nullptr)
    detector = std::make_unique<FormatDetector>();
  size_t requestLines = 0, bytes = 0;
  std::string line;
  bool more = input.Next(&line);
  // Counts are read wherever logs are, known by their first line.
  if (more && counts != nullptr && IsCountsFileStart(line)) {
    tally->countsFile = true;
    return counts(line, &input, error);
  }
  while (more) {
    if (first.empty() && HasByteOrderMark(line))
      line.erase(0, ByteOrderMark.size());
    bytes += line.size() + 1;
    requestLines += detector == nullptr || detector->Add(line);
    first.push_back(line);
    firstCutShort.push_back(input.CutShort());
    more = requestLines < DetectionLines && bytes < DetectionBytes && input.Next(&line);
  }
  if (format != nullptr) {
    tally->format = *format;
    tally->formatKnown = true;
  } else {
    tally->formatKnown = detector->Detected(&tally->format);
    tally->detectionCut = !tally->formatKnown && bytes >= DetectionBytes;
    detector.reset();
  }
  std::unique_ptr<FileReaders> readers;
  if (tally->formatKnown)
    readers = std::make_unique<FileReaders>(tally->format, format == nullptr);

  LogRequest request;
  HeldRequest held;
  for (size_t i = 0; i < first.size(); ++i)
    CountLine(readers.get(), first[i], firstCutShort[i], visit, &request, &held, tally);
  first.clear();
  while (input.Next(&line))
    CountLine(readers.get(), line, input.CutShort(), visit, &request, &held, tally);
  held.Release(false, visit);
  tally->lines = input.Lines();
  tally->damage = input.Damage();
  tally->input = input.Report();
  if (readers == nullptr)
    return true;

  // The file's format is the one most of its requests are in; the others are said beside it.
  std::map<LogFormat, int64_t> requestsIn = readers->RequestsIn();
  int64_t most = requestsIn.count(tally->format) ? requestsIn[tally->format] : 0;
  for (const auto& [inFormat, requests] : requestsIn)
    if (requests > most) {
      most = requests;
      tally->format = inFormat;
    }
  for (const auto& [inFormat, requests] : requestsIn)
    if (inFormat != tally->format)
      tally->otherFormats[inFormat] = requests;
  return true;
}

} // namespace referers
