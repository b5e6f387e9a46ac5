// The lines of one log file: plain, gzip-compressed or standard input, read exactly as they
// are, with a note of where the input broke off when it was damaged.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

class LogInput {
public:
  LogInput() = default;
  ~LogInput();
  LogInput(const LogInput&) = delete;
  LogInput& operator=(const LogInput&) = delete;

  // Opens `path` ("-": standard input); .gz data is read decompressed, anything else as it
  // is. Returns false, with `error` saying why, when it cannot be opened.
  bool Open(const std::string& path, std::string* error);

  // The next line, without its line feed and a carriage return just before it. Any byte,
  // NUL included, stays in its own line. A last line without a line feed is a line too,
  // unless the input broke off in it. Returns false at the end, or where the input broke off.
  bool Next(std::string* line);

  // Set once Next returns false: why the input broke off, or empty when it simply ended.
  const std::string& Damage() const { return damage_; }
  // The lines given so far.
  int64_t Lines() const { return lines_; }
  // True when the line last given was longer than the longest kept, and cut short.
  bool CutShort() const { return cutShort_; }

  // Lines longer than this are cut to it; no access log writes one.
  static constexpr size_t LongestLine = 16u << 20;

private:
  bool Fill();

  void* file_ = nullptr; // a gzFile
  std::vector<char> buffer_ = std::vector<char>(1 << 17);
  size_t at_ = 0, end_ = 0;
  bool ended_ = false;
  bool cutShort_ = false;
  int64_t lines_ = 0;
  std::string damage_;
};
