#include "referers/log_reading.h"

#include "referers/bytes.h"
#include "referers/counts_file.h"
#include "referers/decoders.h"
#include "referers/log_input.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace referers {

namespace {

// The readers of one file: one for each format, made when first needed, and the one that read
// the last request. A line that it cannot read goes to the others, so that a log whose format
// changed at a reload is read whole; the one that reads it reads the lines after it first.
class FileReaders {
public:
  // With `others` false, only the format of `start.current` reads: the user named it.
  FileReaders(const ReadingState& start, bool others)
      : current_(start.current), others_(others), readers_(LogFormats().size()),
        requestsIn_(LogFormats().size()) {
    for (size_t i = 0; i < start.carried.size() && i < readers_.size(); ++i)
      if (!start.carried[i].empty())
        Reader(i)->Carry(start.carried[i]);
  }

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

  // The requests read in each format, in the table's order.
  const std::vector<int64_t>& RequestsIn() const { return requestsIn_; }

  // Where the reading is: what the next line is read with.
  ReadingState State() const {
    ReadingState state;
    state.current = current_;
    state.carried.resize(readers_.size());
    for (size_t i = 0; i < readers_.size(); ++i)
      if (readers_[i] != nullptr)
        state.carried[i] = readers_[i]->Carried();
    return state;
  }

private:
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

// The file's format: the one most of its requests are in (the detected or named one unless
// another has more); the others are said beside it.
void ChooseFileFormat(const std::vector<int64_t>& requestsIn, LogFileTally* tally) {
  std::map<LogFormat, int64_t> requests;
  for (size_t i = 0; i < LogFormats().size() && i < requestsIn.size(); ++i)
    if (requestsIn[i] > 0)
      requests[LogFormats()[i].format] = requestsIn[i];
  int64_t most = requests.count(tally->format) ? requests[tally->format] : 0;
  for (const auto& [inFormat, count] : requests)
    if (count > most) {
      most = count;
      tally->format = inFormat;
    }
  for (const auto& [inFormat, count] : requests)
    if (inFormat != tally->format)
      tally->otherFormats[inFormat] = count;
}

// Reads the first lines of `input`, which decide its format when `named` is null, into
// `first` (and whether each was cut short into `cutShort`), the first of them already in
// `line` when `more`. A byte order mark, which some editors and Windows tools write, is no
// part of the first line.
FileFormat ReadFirstLines(LogInput* input, const LogFormat* named, std::string* line, bool more,
                          std::vector<std::string>* first, std::vector<bool>* cutShort) {
  std::unique_ptr<FormatDetector> detector;
  if (named == nullptr)
    detector = std::make_unique<FormatDetector>();
  size_t requestLines = 0, bytes = 0;
  while (more) {
    if (first->empty() && HasByteOrderMark(*line))
      line->erase(0, ByteOrderMark.size());
    bytes += line->size() + 1;
    requestLines += detector == nullptr || detector->Add(*line);
    first->push_back(*line);
    cutShort->push_back(input->CutShort());
    more = requestLines < DetectionLines && bytes < DetectionBytes && input->Next(line);
  }
  FileFormat found;
  found.named = named != nullptr;
  if (named != nullptr) {
    found.format = *named;
    found.known = true;
  } else {
    found.known = detector->Detected(&found.format);
    found.detectionCut = !found.known && bytes >= DetectionBytes;
  }
  return found;
}

size_t FormatIndex(LogFormat format) {
  for (size_t i = 0; i < LogFormats().size(); ++i)
    if (LogFormats()[i].format == format)
      return i;
  return 0;
}

} // namespace

bool ReadingState::operator==(const ReadingState& other) const {
  return current == other.current && carried == other.carried;
}

ReadingState ReadingState::AtStart(const FileFormat& format) {
  ReadingState state;
  state.current = FormatIndex(format.format);
  state.carried.resize(LogFormats().size());
  return state;
}

bool ReadLogFile(const std::string& path, const LogFormat* format, const RequestVisitor& visit,
                 const ProgressCallback& progress, LogFileTally* tally, std::string* error,
                 const CountsReader& counts, int64_t checkedApart) {
  LogInput input(progress);
  if (checkedApart >= 0 ? !input.OpenToBeChecked(path, checkedApart, error)
                        : !input.Open(path, error))
    return false;
  *tally = LogFileTally();
  tally->path = path;

  // The first lines decide the format, read once by the detector; they are read again once
  // it is known. A byte order mark, which some editors and Windows tools write, is no part of
  // the first line.
  std::vector<std::string> first;
  std::vector<bool> firstCutShort;
  std::string line;
  bool more = input.Next(&line);
  // Counts are read wherever logs are, known by their first line.
  if (more && counts != nullptr && IsCountsFileStart(line)) {
    tally->countsFile = true;
    return counts(line, &input, error);
  }
  FileFormat found = ReadFirstLines(&input, format, &line, more, &first, &firstCutShort);
  tally->format = found.format;
  tally->formatKnown = found.known;
  tally->detectionCut = found.detectionCut;
  std::unique_ptr<FileReaders> readers;
  if (tally->formatKnown) {
    FileFormat known;
    known.format = tally->format;
    readers = std::make_unique<FileReaders>(ReadingState::AtStart(known), format == nullptr);
  }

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

  ChooseFileFormat(readers->RequestsIn(), tally);
  return true;
}

// ---- Parts ------------------------------------------------------------------------------------

namespace {

// A descriptor closed when it goes out of scope.
struct OpenFile {
  int descriptor = -1;
  OpenFile(const std::string& path, std::string* error)
      : descriptor(open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY)) {
    if (descriptor < 0)
      *error = std::strerror(errno);
  }
  ~OpenFile() {
    if (descriptor >= 0)
      close(descriptor);
  }
  OpenFile(const OpenFile&) = delete;
  OpenFile& operator=(const OpenFile&) = delete;

  // Up to `length` bytes from `at`, fewer at the file's end; false (errno set) on a read error.
  bool ReadAt(int64_t at, size_t length, std::string* bytes) const {
    bytes->resize(length);
    size_t got = 0;
    while (got < length) {
      ssize_t read = pread(descriptor, bytes->data() + got, length - got, at + int64_t(got));
      if (read < 0 && errno == EINTR)
        continue;
      if (read < 0)
        return false;
      if (read == 0)
        break;
      got += static_cast<size_t>(read);
    }
    bytes->resize(got);
    return true;
  }
};

// What the guess of a part's start reads of the lines before it: as many as a few dozen
// requests' worth, within a megabyte.
constexpr size_t TailLines = 64;
constexpr size_t TailBytes = 1u << 20;
// What is read first, as much as those lines take in most logs.
constexpr int64_t FirstTailBytes = 1 << 16;

// The line that starts at `at`, without its line feed and the carriage return before it.
bool LineAt(const OpenFile& file, int64_t at, std::string* line) {
  line->clear();
  std::string block;
  for (;;) {
    if (!file.ReadAt(at + int64_t(line->size()), 1 << 16, &block))
      return false;
    size_t feed = block.find('\n');
    line->append(block, 0, feed);
    if (feed != std::string::npos || block.empty() || line->size() >= LogInput::LongestLine)
      break;
  }
  if (line->size() > LogInput::LongestLine)
    line->resize(LogInput::LongestLine);
  if (!line->empty() && line->back() == '\r')
    line->pop_back();
  return true;
}

// The last "#Fields:" line of W3C's that starts before `before` (which starts a line), found
// from there backwards; false in `found` when there is none.
bool LastFieldsLine(const OpenFile& file, int64_t before, bool* found, std::string* line) {
  *found = false;
  const std::string_view fields = "#Fields:";
  std::string block;
  for (int64_t end = before; end > 0;) {
    int64_t start = std::max<int64_t>(0, end - (int64_t(1) << 20));
    // Four bytes before the block say whether a '#' at its start begins a line.
    int64_t readFrom = std::max<int64_t>(0, start - 4);
    if (!file.ReadAt(readFrom, static_cast<size_t>(end - readFrom), &block))
      return false;
    size_t low = static_cast<size_t>(start - readFrom);
    for (size_t high = block.size(); high > low;) {
      const void* hit = memrchr(block.data() + low, '#', high - low);
      if (hit == nullptr)
        break;
      size_t at = static_cast<size_t>(static_cast<const char*>(hit) - block.data());
      high = at;
      int64_t position = readFrom + int64_t(at);
      int64_t lineStart = -1;
      if (position == 0 || block[at - 1] == '\n')
        lineStart = position;
      else if (at >= 3 && std::string_view(block).substr(at - 3, 3) == ByteOrderMark &&
               (position == 3 || (at >= 4 && block[at - 4] == '\n')))
        lineStart = position - 3;
      if (lineStart < 0)
        continue;
      std::string candidate;
      if (!LineAt(file, lineStart, &candidate))
        return false;
      if (StartsIgnoringCase(WithoutByteOrderMark(candidate), fields)) {
        *found = true;
        line->swap(candidate);
        return true;
      }
    }
    end = start;
  }
  return true;
}

} // namespace

bool ReadOnce(const std::string& path) {
  struct stat status;
  if (path == "-")
    return true;
  // A name that cannot be looked at is left to the reading, which says why.
  if (stat(path.c_str(), &status) != 0)
    return false;
  return S_ISFIFO(status.st_mode) || S_ISSOCK(status.st_mode) || S_ISCHR(status.st_mode);
}

bool IsPlainFile(const std::string& path, int64_t* size, std::string* error,
                 Compression* compression) {
  error->clear();
  if (path == "-")
    return false;
  struct stat status;
  if (stat(path.c_str(), &status) == 0 && S_ISDIR(status.st_mode)) {
    *error = std::strerror(EISDIR);
    return false;
  }
  OpenFile file(path, error);
  if (file.descriptor < 0)
    return false;
  if (fstat(file.descriptor, &status) != 0 || !S_ISREG(status.st_mode))
    return false;
  std::string first;
  if (!file.ReadAt(0, MagicBytes, &first))
    return false;
  *size = status.st_size;
  Compression found =
      CompressionOf(reinterpret_cast<const unsigned char*>(first.data()), first.size());
  if (compression != nullptr)
    *compression = found;
  return found == Compression::None;
}

bool SplitPlainFile(const std::string& path, int64_t size, int count, std::vector<LogPart>* parts,
                    std::string* error) {
  std::vector<int64_t> nominal;
  for (int k = 1; k < count; ++k)
    nominal.push_back(size / count * k + size % count * k / count);
  return SplitPlainFileAt(path, size, nominal, parts, error);
}

bool SplitPlainFileAt(const std::string& path, int64_t size, const std::vector<int64_t>& nominal,
                      std::vector<LogPart>* parts, std::string* error) {
  parts->clear();
  OpenFile file(path, error);
  if (file.descriptor < 0)
    return false;
  std::vector<int64_t> starts{0};
  std::string block;
  for (int64_t cut : nominal) {
    // From the byte before the cut: when that byte is a line feed, the part starts right at
    // the cut.
    int64_t at = std::max<int64_t>(cut - 1, starts.back());
    int64_t start = std::max(size, starts.back());
    while (at < size) {
      if (!file.ReadAt(at, 1 << 16, &block)) {
        *error = std::strerror(errno);
        return false;
      }
      if (block.empty())
        break;
      size_t feed = block.find('\n');
      if (feed != std::string::npos) {
        start = at + int64_t(feed) + 1;
        break;
      }
      at += int64_t(block.size());
    }
    starts.push_back(std::max(start, starts.back()));
  }
  for (size_t k = 0; k < starts.size(); ++k)
    parts->push_back({starts[k], k + 1 < starts.size() ? starts[k + 1] : -1});
  return true;
}

bool DetectFileFormat(const std::string& path, const LogFormat* named, FileFormat* format,
                      std::string* error) {
  LogInput input;
  if (!input.Open(path, error))
    return false;
  std::vector<std::string> first;
  std::vector<bool> cutShort;
  std::string line;
  bool more = input.Next(&line);
  *format = ReadFirstLines(&input, named, &line, more, &first, &cutShort);
  return true;
}

bool GuessPartStart(const std::string& path, int64_t begin, const FileFormat& format,
                    ReadingState* state, std::string* error) {
  *state = ReadingState::AtStart(format);
  if (begin <= 0 || !format.known)
    return true;
  OpenFile file(path, error);
  if (file.descriptor < 0)
    return false;
  // The last lines before the part, whole: read from a few times their usual length before
  // it, further only when they are longer, since a guess of every part is made before the
  // parts are read, and a megabyte each of them took most of that time.
  const int64_t lowest = std::max<int64_t>(0, begin - int64_t(TailBytes));
  int64_t from = begin;
  std::string tail;
  size_t at = 0;
  for (int64_t length = FirstTailBytes;; length *= 2) {
    from = std::max<int64_t>(lowest, begin - length);
    if (!file.ReadAt(from, static_cast<size_t>(begin - from), &tail)) {
      *error = std::strerror(errno);
      return false;
    }
    at = 0;
    if (from > 0) {
      size_t feed = tail.find('\n');
      at = feed == std::string::npos ? tail.size() : feed + 1;
    }
    size_t lines = 0;
    for (size_t i = tail.empty() ? 0 : tail.size() - 1; i > at; --i)
      if (tail[i - 1] == '\n' && ++lines == TailLines) {
        at = i;
        break;
      }
    if (lines == TailLines || from == lowest)
      break;
  }
  const int64_t tailStart = from + int64_t(at);
  // Only W3C's reader carries anything from line to line: the header in force.
  const size_t w3c = FormatIndex(LogFormat::W3c);
  if (format.format == LogFormat::W3c) {
    bool found = false;
    std::string fieldsLine;
    if (!LastFieldsLine(file, tailStart, &found, &fieldsLine)) {
      *error = std::strerror(errno);
      return false;
    }
    if (found) {
      std::unique_ptr<LogReader> reader = MakeLogReader(LogFormat::W3c);
      LogRequest request;
      reader->Read(fieldsLine, &request);
      state->carried[w3c] = reader->Carried();
    }
  }
  FileReaders readers(*state, !format.named);
  LogRequest request;
  bool switched = false;
  std::string line;
  for (size_t start = at; start < tail.size();) {
    size_t feed = tail.find('\n', start);
    if (feed == std::string::npos)
      feed = tail.size();
    line.assign(tail, start, feed - start);
    if (!line.empty() && line.back() == '\r')
      line.pop_back();
    if (from + int64_t(start) == 0 && HasByteOrderMark(line))
      line.erase(0, ByteOrderMark.size());
    readers.Read(line, &request, &switched);
    start = feed + 1;
  }
  *state = readers.State();
  return true;
}

namespace {

// Whether the first request after byte `from` is read by the reader that read the one before
// it, as `readers` are: what decides the fate of a request held at a part's end.
bool NextRequestGoesOn(const std::string& path, int64_t from, FileReaders* readers) {
  LogInput input;
  std::string error, line;
  if (!input.OpenPart(path, from, -1, &error))
    return false;
  LogRequest request;
  bool switched = false;
  while (input.Next(&line))
    if (!input.CutShort() && readers->Read(line, &request, &switched) == LineKind::Request)
      return !switched;
  return false;
}

} // namespace

bool ReadLogPart(const std::string& path, const LogPart& part, const FileFormat& format,
                 const ReadingState& start, const RequestVisitor& visit,
                 const ProgressCallback& progress, PartReading* reading, std::string* error) {
  LogInput input(progress);
  if (!input.OpenPart(path, part.begin, part.end, error))
    return false;
  *reading = PartReading();
  LogFileTally* tally = &reading->tally;
  tally->path = path;
  tally->format = format.format;
  tally->formatKnown = format.known;
  tally->detectionCut = format.detectionCut;
  std::unique_ptr<FileReaders> readers;
  if (format.known)
    readers = std::make_unique<FileReaders>(start, !format.named);
  LogRequest request;
  HeldRequest held;
  std::string line;
  for (bool first = part.begin == 0; input.Next(&line); first = false) {
    if (first && HasByteOrderMark(line))
      line.erase(0, ByteOrderMark.size());
    CountLine(readers.get(), line, input.CutShort(), visit, &request, &held, tally);
  }
  tally->lines = input.Lines();
  tally->damage = input.Damage();
  tally->input = input.Report();
  reading->end = start;
  if (readers != nullptr) {
    reading->requestsIn = readers->RequestsIn();
    reading->end = readers->State();
  }
  // A reading from the start ends where the input broke off, and at the file's end.
  if (held.held)
    held.Release(tally->damage.empty() && part.end >= 0 &&
                     NextRequestGoesOn(path, part.end, readers.get()),
                 visit);
  return true;
}

LogFileTally JoinParts(const std::string& path, const FileFormat& format,
                       const std::vector<LogPart>& parts, const std::vector<PartReading>& readings,
                       int64_t size, bool chooseFormat) {
  LogFileTally file;
  file.path = path;
  file.format = format.format;
  file.formatKnown = format.known;
  file.detectionCut = format.detectionCut;
  std::vector<int64_t> requestsIn(LogFormats().size());
  for (size_t k = 0; k < readings.size() && k < parts.size(); ++k) {
    const LogFileTally& part = readings[k].tally;
    file.lines += part.lines;
    file.requests += part.requests;
    file.metadata += part.metadata;
    file.noPage += part.noPage;
    file.malformed += part.malformed;
    for (size_t i = 0; i < readings[k].requestsIn.size() && i < requestsIn.size(); ++i)
      requestsIn[i] += readings[k].requestsIn[i];
    if (!part.damage.empty()) {
      file.damage = part.damage;
      file.input = part.input;
      file.input.readTo = parts[k].begin + part.input.readTo;
      break;
    }
  }
  file.input.size = size;
  if (format.known && chooseFormat) {
    ChooseFileFormat(requestsIn, &file);
  } else if (format.known) {
    for (size_t i = 0; i < requestsIn.size(); ++i)
      if (requestsIn[i] > 0 && LogFormats()[i].format != format.format)
        file.otherFormats[LogFormats()[i].format] = requestsIn[i];
  }
  return file;
}

void ChooseCountedFormat(LogFileTally* file) {
  if (!file->formatKnown)
    return;
  std::vector<int64_t> requestsIn(LogFormats().size());
  int64_t others = 0;
  for (const auto& [format, requests] : file->otherFormats) {
    requestsIn[FormatIndex(format)] += requests;
    others += requests;
  }
  requestsIn[FormatIndex(file->format)] += std::max<int64_t>(0, file->requests - others);
  file->otherFormats.clear();
  ChooseFileFormat(requestsIn, file);
}

} // namespace referers
