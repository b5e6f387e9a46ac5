// Reading the logs: each file on its own, in the format it is detected in (or the one named),
// every request handed on in the same record whatever the format.
#pragma once

#include "referers/log_formats.h"
#include "referers/log_input.h"

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace referers {

// What one file held.
struct LogFileTally {
  std::string path;
  bool formatKnown = false;               // false when no format fits the file's first lines
  bool detectionCut = false;              // no format found before the detection's limit of bytes
  LogFormat format = LogFormat::Combined; // the format most of its requests are in
  int64_t lines = 0;
  int64_t requests = 0;
  int64_t metadata = 0;  // lines the format itself writes (headers), no requests
  int64_t noPage = 0;    // requests in the format that name no page (probes, CONNECT, ...)
  int64_t malformed = 0; // lines in none of the formats
  // Requests in formats other than `format`, as a log holds when its format changed at a
  // reload: each line is read in the format that reads it.
  std::map<LogFormat, int64_t> otherFormats;
  std::string damage;      // why the input broke off after `lines` lines; empty when it did not
  InputReport input;       // the damage, the compression and what else the file held
  bool countsFile = false; // the file was a counts file, read by a CountsReader, not a log
  bool fromCounts = false; // not read here: a counts file told what the file held
};

using RequestVisitor = std::function<void(const LogRequest&)>;
// Reads the rest of a counts file, whose first line is `start`, from `input`; returns false,
// with `error` set, when it refuses it.
using CountsReader =
    std::function<bool(const std::string& start, LogInput* input, std::string* error)>;

// Reads the file `path` ("-": standard input) and hands each request to `visit`, telling
// `progress` (when set) where the reading is. `format` names the format to read it in; null
// detects it from the file's first lines. Returns false, with `error` set, when the file
// cannot be opened; damage met later is in the tally. A file whose first line starts a counts
// file is handed to `counts` when it is set (its tally then says only that, and its
// refusal is this function's); without it, it is read as a log.
// With `checkedApart` 0 or more, only that many bytes of the regular file are read, and
// compressed data unchecked, for a caller that checks them at once (LogInput::CheckedWhole)
// and keeps what was read only when they are whole.
bool ReadLogFile(const std::string& path, const LogFormat* format, const RequestVisitor& visit,
                 const ProgressCallback& progress, LogFileTally* tally, std::string* error,
                 const CountsReader& counts = nullptr, int64_t checkedApart = -1);

// ---- Parts of a plain file, read on their own ------------------------------------------------
// A large plain log is read in parts, each on its own and from where a reading from the file's
// start would be: in the format detected on the file's first lines, with the readers in the
// state the lines before the part leave them in. A part's bytes start after a line feed.

// What a file's format is, as its first lines decide it (or --format names it).
struct FileFormat {
  bool known = false;        // false when no format fits the file's first lines
  bool detectionCut = false; // no format found before the detection's limit of bytes
  bool named = false;        // named by the user: no other format reads its lines
  LogFormat format = LogFormat::Combined;
};

// What the reading of a file carries from one line to the next: the format whose reader reads
// a line first (the one that read the last request), and what each reader carries.
struct ReadingState {
  size_t current = 0;               // in the order of LogFormats()
  std::vector<std::string> carried; // by format, as LogReader::Carried gives it
  bool operator==(const ReadingState& other) const;
  bool operator!=(const ReadingState& other) const { return !(*this == other); }
  // The state at the start of a file in `format`.
  static ReadingState AtStart(const FileFormat& format);
};

// Bytes `begin` to `end` of a file; `end` -1 reads to its end, however far it has grown.
struct LogPart {
  int64_t begin = 0;
  int64_t end = -1;
};

// What one part held.
struct PartReading {
  LogFileTally tally;              // of the part alone: lines to malformed, damage and input
  std::vector<int64_t> requestsIn; // requests read in each format, in LogFormats()'s order
  ReadingState end;                // the state its last line leaves
};

// Whether `path` is standard input or a file that gives its bytes once (a pipe, a socket, a
// terminal or other device): such a file cannot be opened again to be read after a look at its
// first line, so the logs are then read one after the other.
bool ReadOnce(const std::string& path);

// Whether `path` names a regular file of plain text (nothing compressed), which can be read
// in parts, and its size. False, with `error` empty, for anything else; with `error` set when
// it cannot be opened. For a regular file, `compression` (when given) is set to what its first
// bytes say.
bool IsPlainFile(const std::string& path, int64_t* size, std::string* error,
                 Compression* compression = nullptr);

// The `count` parts of a plain file of `size` bytes: the k-th starts after the line feed at or
// after byte size * k / count, so that no line, and no CR LF, is cut. Some may be empty.
bool SplitPlainFile(const std::string& path, int64_t size, int count, std::vector<LogPart>* parts,
                    std::string* error);

// The same at the cuts `nominal` (in order): each part starts after the line feed at or after
// the byte before its cut.
bool SplitPlainFileAt(const std::string& path, int64_t size, const std::vector<int64_t>& nominal,
                      std::vector<LogPart>* parts, std::string* error);

// Reads the first lines of `path` for its format (`named`: the one --format names).
bool DetectFileFormat(const std::string& path, const LogFormat* named, FileFormat* format,
                      std::string* error);

// The state at byte `begin` of `path`, as the lines just before it say: the W3C header in
// force there and the format of the last request before it. A reading from the start agrees
// with it but where formats read the same line alike, which a caller that has the previous
// part's reading checks.
bool GuessPartStart(const std::string& path, int64_t begin, const FileFormat& format,
                    ReadingState* state, std::string* error);

// Reads `part` of `path` from `start`, handing each request to `visit`, exactly as a reading
// from the file's start would read those lines when it is in state `start` there. A request
// at the part's end whose fate the next line decides is decided by the lines after it.
bool ReadLogPart(const std::string& path, const LogPart& part, const FileFormat& format,
                 const ReadingState& start, const RequestVisitor& visit,
                 const ProgressCallback& progress, PartReading* reading, std::string* error);

// The tally of a file from the readings of its parts, in order, up to the first that was
// damaged (the file's reading ends there; the caller drops the parts after it). `size` is the
// file's when it was split.
// With `chooseFormat` false (a part read alone, whose tally is summed with its file's other
// parts later), the format said is the detected one, the others beside it, so that the
// parts' tallies add up; ChooseCountedFormat then chooses as a reading of the whole would.
LogFileTally JoinParts(const std::string& path, const FileFormat& format,
                       const std::vector<LogPart>& parts, const std::vector<PartReading>& readings,
                       int64_t size, bool chooseFormat = true);

// The format of a file whose tally was summed from others (counts files of its parts): the
// one most of its requests are in, its format said until then winning a tie, the others
// beside it, as ReadLogFile chooses.
void ChooseCountedFormat(LogFileTally* file);

// The format is detected from a file's first lines, up to the first DetectionLines that are
// requests in some format (the lines before them, such as TLS probes, do not count), and no
// further than DetectionBytes into the file.
constexpr size_t DetectionLines = 40;
constexpr size_t DetectionBytes = 16u << 20;

} // namespace referers
