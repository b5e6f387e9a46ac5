#include "referers/log_input.h"

#include <zlib.h>

#include <cerrno>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

LogInput::~LogInput() {
  if (file_ != nullptr)
    gzclose(static_cast<gzFile>(file_));
}

bool LogInput::Open(const std::string& path, std::string* error) {
  // zlib reads plain files as they are, and .gz files decompressed.
  gzFile file = nullptr;
  if (path == "-") {
    int descriptor = dup(0);
    file = descriptor < 0 ? nullptr : gzdopen(descriptor, "rb");
    if (file == nullptr && descriptor >= 0)
      close(descriptor);
  } else {
    struct stat status;
    if (stat(path.c_str(), &status) == 0 && S_ISDIR(status.st_mode)) {
      *error = std::strerror(EISDIR);
      return false;
    }
    file = gzopen(path.c_str(), "rb");
  }
  if (file == nullptr) {
    *error = errno != 0 ? std::strerror(errno) : "out of memory";
    return false;
  }
  gzbuffer(file, 1 << 17);
  file_ = file;
  return true;
}

// Reads the next block; false at the end or on damage, which is then noted.
bool LogInput::Fill() {
  if (ended_)
    return false;
  gzFile file = static_cast<gzFile>(file_);
  int got = gzread(file, buffer_.data(), static_cast<unsigned>(buffer_.size()));
  if (got > 0) {
    at_ = 0;
    end_ = static_cast<size_t>(got);
    return true;
  }
  ended_ = true;
  int code = Z_OK;
  const char* message = gzerror(file, &code);
  if (got < 0 || (code != Z_OK && code != Z_STREAM_END)) {
    damage_ = code == Z_ERRNO ? std::strerror(errno) : message;
    // zlib names the file first; whoever reports the damage names it already.
    size_t named = damage_.rfind(": ");
    if (code != Z_ERRNO && named != std::string::npos)
      damage_.erase(0, named + 2);
  }
  return false;
}

bool LogInput::Next(std::string* line) {
  line->clear();
  cutShort_ = false;
  bool any = false;
  for (;;) {
    if (at_ == end_ && !Fill()) {
      // A last line without a line feed counts, unless the input broke off inside it.
      if (!any || !damage_.empty())
        return false;
      break;
    }
    any = true;
    const char* start = buffer_.data() + at_;
    const char* feed = static_cast<const char*>(std::memchr(start, '\n', end_ - at_));
    size_t length = feed != nullptr ? static_cast<size_t>(feed - start) : end_ - at_;
    size_t room = LongestLine - line->size();
    if (length > room)
      cutShort_ = true;
    line->append(start, length < room ? length : room);
    at_ += length;
    if (feed != nullptr) {
      ++at_;
      break;
    }
  }
  if (!line->empty() && line->back() == '\r')
    line->pop_back();
  ++lines_;
  return true;
}
