// The lines of one log file: plain, compressed (gzip, bzip2, xz, zstd) or standard input, read
// exactly as they are, with a note of where the input broke off when it was damaged.
#pragma once

#include "referers/decoders.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace referers {

// How a file's input ended, beyond its lines.
struct InputReport {
  Compression compression = Compression::None; // of the file's first bytes
  std::string damage;                          // why the input broke off; empty when it did not
  // The damage is in a compressed part whose data or check is wrong: none of that part is
  // read, nor anything after it. Otherwise the input was cut short, or could not be read, and
  // every complete line before that point is read.
  bool damagedPart = false;
  int64_t part = 0;                                // that part, counting from 1
  Compression partCompression = Compression::None; // and its compression
  int64_t partAt = 0;                              // the byte of the file where that part starts
  int64_t size = 0; // the bytes of the file, as far as they could be read
  // A regular file that shrank while it was read (logrotate's copytruncate empties a log under
  // its readers): reading ended at byte `readTo` of the `size` it had at the start. Its lines
  // are those whole before that point.
  bool shrank = false;
  int64_t readTo = 0;
  // Plain text after the last compressed part (a log appended to the wrong file): read as
  // it is, from byte `appendedAt` of the file on.
  int64_t appendedLines = 0;
  int64_t appendedAt = -1;
};

// Where the reading of one file is, for a progress line: the input says it and the program
// shows it, so that the input knows nothing of terminals.
struct InputProgress {
  bool checking = false; // a compressed file's first pass, which checks every part
  int64_t bytes = 0;     // of the file, read so far
  int64_t size = -1;     // the file's bytes; -1 when not known (a pipe)
  int64_t decoded = 0;   // decoded bytes handed out so far
  int64_t lines = 0;     // lines given so far (0 while checking)
};
// Called after each block read; empty: nobody is told.
using ProgressCallback = std::function<void(const InputProgress&)>;

// The folder temporary files are made in: the one SetTemporaryFolder names (-T), else
// TMPDIR, else /tmp. Set once, before any thread reads a log.
void SetTemporaryFolder(const std::string& folder);
std::string TemporaryFolder();
// A file of TemporaryFolder() that has no name, readable by this user alone (0600): logs'
// paths can carry tokens, and nothing is left behind whatever ends the program. O_TMPFILE
// where the file system has it, else a named one removed at once. -1 (errno set) when none
// can be made.
int OpenTemporaryFile();

class LogInput {
public:
  // `progress` is told where the reading is after each block it reads.
  explicit LogInput(ProgressCallback progress = nullptr);
  ~LogInput();
  LogInput(const LogInput&) = delete;
  LogInput& operator=(const LogInput&) = delete;

  // Opens `path` ("-": standard input). Compressed data is recognised by its first bytes and
  // read decompressed; anything else is read as it is. Returns false, with `error` saying
  // why, when it cannot be opened.
  bool Open(const std::string& path, std::string* error);
  // Opens the regular file `path` as Open does, for a glance at its first lines: compressed
  // data is not checked whole first, so that they cost a block's decoding, not the file's,
  // and what a damaged part gives is handed out as its library gives it.
  bool OpenUnchecked(const std::string& path, std::string* error);
  // Opens the first `bytes` bytes of the regular file `path` as Open does, but hands out
  // compressed data without checking it whole first: for a reading whose check CheckedWhole
  // makes at the same time, on another thread, of the same bytes. Its lines are those Open
  // gives when that check finds nothing wrong.
  bool OpenToBeChecked(const std::string& path, int64_t bytes, std::string* error);
  // Whether the first `bytes` bytes of the regular file `path` were all there and every
  // compressed part among them decoded whole with its check right, as Open checks them before
  // it hands out a line. False, with `error` set, when the file cannot be opened.
  static bool CheckedWhole(const std::string& path, int64_t bytes, std::string* error);
  // Opens the bytes `begin` to `end` (-1: to the end) of the regular file `path` as plain
  // text, whatever they start with: a part of a plain log, read on its own. Returns false,
  // with `error` saying why, when it cannot be opened there.
  bool OpenPart(const std::string& path, int64_t begin, int64_t end, std::string* error);
  // The same on an open descriptor, which the input then owns.
  void OpenDescriptor(int descriptor);

  // The next line, without its line feed and a carriage return just before it. Any byte,
  // NUL included, stays in its own line. A last line without a line feed is a line too,
  // unless the input broke off in it. Returns false at the end, or where the input broke off.
  bool Next(std::string* line);

  // Set once Next returns false: why the input broke off, or empty when it simply ended.
  const std::string& Damage() const { return report_.damage; }
  // Set once Next returns false: the damage, and what else the file held.
  const InputReport& Report() const { return report_; }
  // The lines given so far.
  int64_t Lines() const { return lines_; }
  // True when the line last given was longer than the longest kept, and cut short.
  bool CutShort() const { return cutShort_; }

  // Lines longer than this are cut to it; no access log writes one.
  static constexpr size_t LongestLine = 16u << 20;

private:
  class Source;   // the file's bytes, which a compressed file is read twice from
  class Decoding; // one pass over them, decompressing each part

  bool Fill();
  void Finish();
  int OpenRegular(const std::string& path, std::string* error);
  bool Check(int64_t* stopBefore);

  ProgressCallback progress_;
  std::unique_ptr<Source> source_;
  std::unique_ptr<Decoding> decoding_;
  std::vector<char> buffer_ = std::vector<char>(1 << 17);
  size_t at_ = 0, end_ = 0;
  int64_t bufferAt_ = 0; // the offset of buffer_[0] in the decoded input
  bool ended_ = false;
  bool cutShort_ = false;
  int64_t lines_ = 0;
  InputReport report_;
};

} // namespace referers
