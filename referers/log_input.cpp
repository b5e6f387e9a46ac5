#include "referers/log_input.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace referers {

namespace {
std::string temporaryFolder; // -T's folder; empty: TMPDIR's, or /tmp
} // namespace

void SetTemporaryFolder(const std::string& folder) {
  temporaryFolder = folder;
}

std::string TemporaryFolder() {
  if (!temporaryFolder.empty())
    return temporaryFolder;
  const char* folder = std::getenv("TMPDIR");
  return folder != nullptr && folder[0] != '\0' ? folder : "/tmp";
}

int OpenTemporaryFile() {
  std::string path = TemporaryFolder();
  int descriptor = open(path.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
  if (descriptor >= 0 || (errno != EOPNOTSUPP && errno != EISDIR))
    return descriptor;
  std::string name = path + "/graphview-referers.XXXXXX";
  descriptor = mkostemp(name.data(), O_CLOEXEC);
  if (descriptor >= 0)
    unlink(name.c_str());
  return descriptor;
}

// A compressed part's data is handed out by its library before the check at the part's end is
// read, so a damaged part gives lines that no server wrote. A compressed file is therefore read
// twice: once to check every part, and once for its lines, which stop before the first part
// that failed. A plain file is read once.

// ---- The file's bytes -------------------------------------------------------------------------

// A regular file is read again from where it started; anything else (a pipe) keeps what it
// read, for as long as it may be read again: only compressed data. A few MB of it are kept in
// memory; past that, in a temporary file in TMPDIR, removed as soon as it is made (so that
// nothing is left whatever ends the program), so that memory stays flat however long the log.
// The second reading stops where the first did, so that a file still growing is never read
// further than it was checked.
class LogInput::Source {
public:
  // What a pipe gave is kept in memory up to this.
  static constexpr size_t KeptInMemory = 4u << 20;

  explicit Source(int descriptor) : descriptor_(descriptor) {
    struct stat status;
    if (fstat(descriptor, &status) == 0 && S_ISREG(status.st_mode)) {
      start_ = lseek(descriptor, 0, SEEK_CUR);
      if (start_ >= 0)
        size_ = status.st_size - start_;
    }
    recording_ = start_ < 0;
  }
  ~Source() {
    close(descriptor_);
    if (kept_ >= 0)
      close(kept_);
  }

  // Up to `room` bytes: 0 at the end, -1 (errno set) when they cannot be read.
  ssize_t Read(unsigned char* into, size_t room) {
    if (limit_ >= 0)
      room = std::min(room, static_cast<size_t>(limit_ - given_));
    if (room == 0)
      return 0;
    ssize_t got;
    if (replaying_ && kept_ < 0) {
      got = static_cast<ssize_t>(std::min(room, replay_.size() - replayAt_));
      std::memcpy(into, replay_.data() + replayAt_, static_cast<size_t>(got));
      replayAt_ += static_cast<size_t>(got);
    } else {
      do
        got = read(replaying_ ? kept_ : descriptor_, into, room);
      while (got < 0 && errno == EINTR);
      if (got > 0 && recording_)
        Keep(into, static_cast<size_t>(got));
    }
    if (got > 0) {
      given_ += got;
      furthest_ = std::max(furthest_, given_);
    }
    return got;
  }

  // The most bytes read from where reading started, in any pass.
  int64_t Furthest() const { return furthest_; }

  // Whether a regular file is now shorter than it was when it was opened, or (`readToEnd`:
  // nothing stopped the reading before the file's end) ended before that size.
  bool Shrank(bool readToEnd) const {
    if (size_ < 0)
      return false;
    struct stat status;
    if (fstat(descriptor_, &status) == 0 && status.st_size - start_ < size_)
      return true;
    return readToEnd && furthest_ < size_;
  }

  // Reads from the start again, as far as the first reading went. False (errno set) when the
  // file cannot go back.
  bool Rewind() {
    limit_ = given_;
    given_ = 0;
    recording_ = false;
    replaying_ = start_ < 0;
    replayAt_ = 0;
    if (keepError_ != 0) {
      errno = keepError_;
      return false;
    }
    if (kept_ >= 0)
      return lseek(kept_, 0, SEEK_SET) == 0;
    return start_ < 0 || lseek(descriptor_, start_, SEEK_SET) == start_;
  }

  // Reads no further than the first `bytes` bytes of a regular file, as if it ended there.
  // False when it is no regular file.
  bool Limit(int64_t bytes) {
    if (start_ < 0)
      return false;
    size_ = std::min(size_, bytes);
    limit_ = bytes;
    return true;
  }

  // Reads only the bytes from `begin` to `end` (-1: to the file's end) of a regular file, as a
  // part of it read on its own. False (errno set) when the file cannot go there.
  bool Range(int64_t begin, int64_t end) {
    if (start_ < 0 || lseek(descriptor_, begin, SEEK_SET) != begin)
      return false;
    struct stat status;
    int64_t fileSize = fstat(descriptor_, &status) == 0 ? status.st_size : begin;
    start_ = begin;
    size_ = std::max<int64_t>(0, (end >= 0 ? end : fileSize) - begin);
    if (end >= 0)
      limit_ = end - begin;
    recording_ = false;
    return true;
  }

  // The input is read once: nothing needs keeping.
  void StopRecording() {
    recording_ = false;
    std::string().swap(replay_);
  }

  // The bytes of a regular file from where reading started; -1 for anything else.
  int64_t Size() const { return size_; }

private:
  // Keeps bytes read from a pipe for the second reading.
  void Keep(const unsigned char* bytes, size_t length) {
    if (keepError_ != 0)
      return;
    if (kept_ < 0 && replay_.size() + length > KeptInMemory) {
      kept_ = OpenTemporaryFile();
      if (kept_ >= 0) {
        std::string kept;
        kept.swap(replay_);
        WriteKept(reinterpret_cast<const unsigned char*>(kept.data()), kept.size());
      }
    }
    if (kept_ >= 0)
      WriteKept(bytes, length);
    else
      replay_.append(reinterpret_cast<const char*>(bytes), length);
  }

  void WriteKept(const unsigned char* bytes, size_t length) {
    while (length > 0 && keepError_ == 0) {
      ssize_t written = write(kept_, bytes, length);
      if (written < 0 && errno == EINTR)
        continue;
      if (written <= 0) {
        keepError_ = written < 0 ? errno : ENOSPC;
        return;
      }
      bytes += written;
      length -= static_cast<size_t>(written);
    }
  }

  int descriptor_;
  int kept_ = -1;     // the temporary file of what a pipe gave, once it is past KeptInMemory
  int keepError_ = 0; // why it could not be written
  off_t start_ = -1;
  int64_t size_ = -1;
  int64_t given_ = 0; // since the start, or since Rewind
  int64_t furthest_ = 0;
  int64_t limit_ = -1; // once rewound, what the first reading gave
  bool recording_;
  bool replaying_ = false;
  std::string replay_;
  size_t replayAt_ = 0;
};

// ---- One pass over the bytes, decompressing each part -------------------------------------------

class LogInput::Decoding {
public:
  // Stops before part `stopBefore` (counting from 1; 0: never).
  // With `plain`, the bytes are read as they are, whatever their first bytes look like: a part
  // of a plain file may start with anything.
  Decoding(Source* source, int64_t stopBefore, bool plain = false)
      : source_(source), stopBefore_(stopBefore), plain_(plain) {}

  // The compression of the file's first bytes.
  Compression First() {
    if (mode_ == AtStart)
      Begin();
    return first_;
  }

  // Up to `room` bytes of the decoded input; 0 once it has ended, as the fields below say.
  size_t Read(unsigned char* out, size_t room);

  // Reads the rest of the input without decoding it, for its size.
  void SkipToEnd() {
    while (!inputEnded_) {
      rawUsed += static_cast<int64_t>(rawEnd_ - rawBegin_);
      rawBegin_ = rawEnd_ = 0;
      Refill();
    }
    rawUsed += static_cast<int64_t>(rawEnd_ - rawBegin_);
    rawBegin_ = rawEnd_;
  }

  std::string damage;       // why the input broke off; empty when it did not
  bool damagedPart = false; // in part `part`, from byte `partAt`: its data or check is wrong
  int64_t part = 0, partAt = 0;
  Compression partCompression = Compression::None;
  int64_t tailAt = -1, tailDecodedAt = -1; // plain text after the compressed parts
  int64_t rawUsed = 0;                     // the bytes of the file used so far

private:
  enum Mode { AtStart, AtPart, InPart, Plain, Ended };

  void Refill();
  void Begin();
  void End() {
    if (readError_ != 0 && damage.empty())
      damage = std::strerror(readError_);
    mode_ = Ended;
  }
  size_t Buffered() const { return rawEnd_ - rawBegin_; }

  Source* source_;
  int64_t stopBefore_;
  bool plain_;
  std::vector<unsigned char> raw_ = std::vector<unsigned char>(1 << 17);
  size_t rawBegin_ = 0, rawEnd_ = 0;
  bool inputEnded_ = false;
  int readError_ = 0;
  Mode mode_ = AtStart;
  Compression first_ = Compression::None, current_ = Compression::None;
  std::unique_ptr<PartDecoder> decoder_;
  int64_t parts_ = 0;     // parts read whole
  int64_t partStart_ = 0; // where the part being read starts
  int64_t decoded_ = 0;   // the bytes handed out
};

// Reads more of the file after what is buffered.
void LogInput::Decoding::Refill() {
  if (inputEnded_)
    return;
  if (rawBegin_ > 0) {
    std::memmove(raw_.data(), raw_.data() + rawBegin_, Buffered());
    rawEnd_ -= rawBegin_;
    rawBegin_ = 0;
  }
  ssize_t got = source_->Read(raw_.data() + rawEnd_, raw_.size() - rawEnd_);
  if (got > 0) {
    rawEnd_ += static_cast<size_t>(got);
  } else {
    inputEnded_ = true;
    readError_ = got < 0 ? errno : 0;
  }
}

// At the start of the file or after a part: what comes next, by its first bytes.
void LogInput::Decoding::Begin() {
  if (mode_ == AtPart) {
    // Zero bytes between and after parts are padding: xz pads its streams so, and tape
    // blocking pads gzip files.
    for (;;) {
      while (rawBegin_ < rawEnd_ && raw_[rawBegin_] == 0) {
        ++rawBegin_;
        ++rawUsed;
      }
      if (rawBegin_ < rawEnd_ || inputEnded_)
        break;
      Refill();
    }
  }
  if (plain_) {
    mode_ = Plain;
    return;
  }
  while (Buffered() < MagicBytes && !inputEnded_)
    Refill();
  Compression next = CompressionOf(raw_.data() + rawBegin_, Buffered());
  if (mode_ == AtStart) {
    first_ = next;
    if (next == Compression::None) {
      source_->StopRecording();
      mode_ = Plain;
      return;
    }
  } else if (Buffered() == 0) {
    End();
    return;
  } else if (next == Compression::None) {
    tailAt = rawUsed;
    tailDecodedAt = decoded_;
    mode_ = Plain;
    return;
  }
  if (parts_ + 1 == stopBefore_) {
    mode_ = Ended;
    return;
  }
  if (decoder_ == nullptr || next != current_)
    decoder_ = MakeDecoder(next);
  current_ = next;
  if (!decoder_->Start(&damage)) {
    mode_ = Ended;
    return;
  }
  partStart_ = rawUsed;
  mode_ = InPart;
}

size_t LogInput::Decoding::Read(unsigned char* out, size_t room) {
  size_t given = 0;
  while (given < room && mode_ != Ended) {
    if (mode_ == AtStart || mode_ == AtPart) {
      Begin();
    } else if (mode_ == Plain) {
      if (Buffered() > 0) {
        size_t length = std::min(room - given, Buffered());
        std::memcpy(out + given, raw_.data() + rawBegin_, length);
        rawBegin_ += length;
        rawUsed += static_cast<int64_t>(length);
        decoded_ += static_cast<int64_t>(length);
        given += length;
      } else if (inputEnded_) {
        End();
      } else {
        // Straight into the caller's buffer: a plain log is copied no more than it must be.
        ssize_t got = source_->Read(out + given, room - given);
        if (got > 0) {
          given += static_cast<size_t>(got);
          rawUsed += got;
          decoded_ += got;
          break;
        }
        inputEnded_ = true;
        readError_ = got < 0 ? errno : 0;
      }
    } else {
      DecodeBuffers buffers{raw_.data() + rawBegin_, Buffered(), out + given, room - given};
      std::string why;
      PartDecoder::Step step = decoder_->Decode(&buffers, &why);
      size_t used = Buffered() - buffers.inLeft;
      size_t made = room - given - buffers.outLeft;
      rawBegin_ += used;
      rawUsed += static_cast<int64_t>(used);
      given += made;
      decoded_ += static_cast<int64_t>(made);
      if (step == PartDecoder::PartEnded) {
        ++parts_;
        mode_ = AtPart;
      } else if (step == PartDecoder::Damaged) {
        damage = why;
        damagedPart = true;
        part = parts_ + 1;
        partAt = partStart_;
        partCompression = current_;
        mode_ = Ended;
      } else if (used == 0 && made == 0) {
        if (inputEnded_) {
          // The part broke off: what it gave is what was written, up to the cut.
          damage = readError_ != 0 ? std::strerror(readError_) : "unexpected end of file";
          mode_ = Ended;
        } else {
          Refill();
        }
      }
    }
  }
  return given;
}

// ---- Lines ------------------------------------------------------------------------------------

LogInput::LogInput(ProgressCallback progress) : progress_(std::move(progress)) {}
LogInput::~LogInput() = default;

bool LogInput::Open(const std::string& path, std::string* error) {
  int descriptor = -1;
  if (path == "-") {
    descriptor = fcntl(0, F_DUPFD_CLOEXEC, 0);
  } else {
    struct stat status;
    if (stat(path.c_str(), &status) == 0 && S_ISDIR(status.st_mode)) {
      *error = std::strerror(EISDIR);
      return false;
    }
    descriptor = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY);
  }
  if (descriptor < 0) {
    *error = std::strerror(errno);
    return false;
  }
  OpenDescriptor(descriptor);
  return true;
}

// Opens `path` for reading: its descriptor, or -1 with `error` set.
int LogInput::OpenRegular(const std::string& path, std::string* error) {
  int descriptor = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY);
  if (descriptor < 0)
    *error = std::strerror(errno);
  return descriptor;
}

bool LogInput::OpenUnchecked(const std::string& path, std::string* error) {
  int descriptor = OpenRegular(path, error);
  if (descriptor < 0)
    return false;
  source_ = std::make_unique<Source>(descriptor);
  decoding_ = std::make_unique<Decoding>(source_.get(), 0);
  report_ = InputReport();
  report_.compression = decoding_->First();
  return true;
}

bool LogInput::OpenToBeChecked(const std::string& path, int64_t bytes, std::string* error) {
  int descriptor = OpenRegular(path, error);
  if (descriptor < 0)
    return false;
  source_ = std::make_unique<Source>(descriptor);
  if (!source_->Limit(bytes)) {
    *error = std::strerror(ESPIPE);
    source_.reset();
    return false;
  }
  decoding_ = std::make_unique<Decoding>(source_.get(), 0);
  report_ = InputReport();
  report_.compression = decoding_->First();
  return true;
}

bool LogInput::CheckedWhole(const std::string& path, int64_t bytes, std::string* error) {
  LogInput input;
  int descriptor = input.OpenRegular(path, error);
  if (descriptor < 0)
    return false;
  input.source_ = std::make_unique<Source>(descriptor);
  if (!input.source_->Limit(bytes))
    return false;
  input.decoding_ = std::make_unique<Decoding>(input.source_.get(), 0);
  input.decoding_->First();
  int64_t stopBefore = 0;
  return input.Check(&stopBefore) && input.decoding_->damage.empty() &&
         input.decoding_->rawUsed == bytes && !input.source_->Shrank(true);
}

bool LogInput::OpenPart(const std::string& path, int64_t begin, int64_t end, std::string* error) {
  int descriptor = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY);
  if (descriptor < 0) {
    *error = std::strerror(errno);
    return false;
  }
  source_ = std::make_unique<Source>(descriptor);
  if (!source_->Range(begin, end)) {
    *error = std::strerror(errno != 0 ? errno : ESPIPE);
    source_.reset();
    return false;
  }
  decoding_ = std::make_unique<Decoding>(source_.get(), 0, true);
  report_ = InputReport();
  return true;
}

void LogInput::OpenDescriptor(int descriptor) {
  source_ = std::make_unique<Source>(descriptor);
  decoding_ = std::make_unique<Decoding>(source_.get(), 0);
  report_ = InputReport();
  report_.compression = decoding_->First();
  if (report_.compression == Compression::None)
    return;

  int64_t stopBefore = 0;
  if (!Check(&stopBefore)) {
    report_.damage = decoding_->damage;
    report_.damagedPart = true;
    report_.part = stopBefore;
    report_.partAt = decoding_->partAt;
    report_.partCompression = decoding_->partCompression;
    if (source_->Size() < 0)
      decoding_->SkipToEnd();
    report_.size = source_->Size() >= 0 ? source_->Size() : decoding_->rawUsed;
  }
  if (!source_->Rewind()) {
    report_.damage = std::strerror(errno);
    ended_ = true;
    return;
  }
  decoding_ = std::make_unique<Decoding>(source_.get(), stopBefore);
}

// The check of a compressed input: every part decoded, its data thrown away. False when a
// part is damaged, `stopBefore` then set to it.
bool LogInput::Check(int64_t* stopBefore) {
  std::vector<unsigned char> scratch(1 << 17);
  int64_t checked = 0;
  for (size_t got; (got = decoding_->Read(scratch.data(), scratch.size())) > 0;) {
    checked += static_cast<int64_t>(got);
    if (progress_)
      progress_({true, decoding_->rawUsed, source_->Size(), checked, 0});
  }
  if (decoding_->damagedPart)
    *stopBefore = decoding_->part;
  return !decoding_->damagedPart;
}

// Reads the next block; false at the end or on damage, which is then noted.
bool LogInput::Fill() {
  if (ended_)
    return false;
  bufferAt_ += static_cast<int64_t>(end_);
  at_ = 0;
  end_ = decoding_->Read(reinterpret_cast<unsigned char*>(buffer_.data()), buffer_.size());
  if (end_ > 0) {
    if (progress_)
      progress_({false, decoding_->rawUsed, source_->Size(), bufferAt_ + static_cast<int64_t>(end_),
                 lines_});
    return true;
  }
  ended_ = true;
  Finish();
  return false;
}

// What the reading pass found, beside what the check found.
void LogInput::Finish() {
  if (report_.damage.empty()) {
    report_.damage = decoding_->damage;
    report_.damagedPart = decoding_->damagedPart;
    report_.part = decoding_->part;
    report_.partAt = decoding_->partAt;
    report_.partCompression = decoding_->partCompression;
  }
  if (report_.size == 0)
    report_.size = source_->Size() >= 0 ? source_->Size() : decoding_->rawUsed;
  report_.appendedAt = decoding_->tailAt;
  // A file cut while it was read gives what it held up to the cut: said, as damage, so that a
  // line cut there is no line.
  if (source_->Shrank(report_.damage.empty())) {
    report_.shrank = true;
    report_.readTo = source_->Furthest();
    if (report_.damage.empty())
      report_.damage = "it shrank while it was read";
  }
}

bool LogInput::Next(std::string* line) {
  line->clear();
  cutShort_ = false;
  bool any = false;
  int64_t start = 0; // where the line starts in the decoded input
  for (;;) {
    if (at_ == end_ && !Fill()) {
      // A last line without a line feed counts, unless the input broke off inside it.
      if (!any || !report_.damage.empty())
        return false;
      break;
    }
    if (!any)
      start = bufferAt_ + static_cast<int64_t>(at_);
    any = true;
    const char* begin = buffer_.data() + at_;
    const char* feed = static_cast<const char*>(std::memchr(begin, '\n', end_ - at_));
    size_t length = feed != nullptr ? static_cast<size_t>(feed - begin) : end_ - at_;
    size_t room = LongestLine - line->size();
    if (length > room)
      cutShort_ = true;
    line->append(begin, length < room ? length : room);
    at_ += length;
    if (feed != nullptr) {
      ++at_;
      break;
    }
  }
  if (!line->empty() && line->back() == '\r')
    line->pop_back();
  ++lines_;
  if (decoding_->tailDecodedAt >= 0 && start >= decoding_->tailDecodedAt)
    ++report_.appendedLines;
  return true;
}

} // namespace referers
