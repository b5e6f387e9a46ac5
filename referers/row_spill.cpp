#include "referers/row_spill.h"

#include "referers/log_input.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <unistd.h>

namespace referers {

namespace {

// Rows are gathered in memory up to this before a write, and read back in pieces this size.
constexpr size_t BlockBytes = 1u << 20;

// A row in the file: each of its five parts as a 32-bit length and its bytes, then the count.
void AppendPart(std::string_view part, std::string* into) {
  uint32_t length = static_cast<uint32_t>(part.size());
  into->append(reinterpret_cast<const char*>(&length), sizeof(length));
  into->append(part.data(), part.size());
}

// The row that starts at `at` of `bytes`, moving `at` past it; false when `bytes` holds only a
// beginning of it.
bool TakeRow(std::string_view bytes, size_t* at, SpilledRow* row) {
  size_t place = *at;
  std::string_view* parts[] = {&row->requestHost, &row->page, &row->scheme, &row->host, &row->path};
  for (std::string_view* part : parts) {
    uint32_t length;
    if (bytes.size() - place < sizeof(length))
      return false;
    std::memcpy(&length, bytes.data() + place, sizeof(length));
    place += sizeof(length);
    if (bytes.size() - place < length)
      return false;
    *part = bytes.substr(place, length);
    place += length;
  }
  if (bytes.size() - place < sizeof(row->requests))
    return false;
  std::memcpy(&row->requests, bytes.data() + place, sizeof(row->requests));
  *at = place + sizeof(row->requests);
  return true;
}

} // namespace

RowSpill::~RowSpill() {
  if (descriptor_ >= 0)
    close(descriptor_);
}

// Notes why the file failed (`what`, and the system's `error`); returns false.
bool RowSpill::Fail(const std::string& what, int error) {
  if (error_.empty())
    error_ = "cannot " + what + " the rows kept out of memory in a temporary file in " +
             TemporaryFolder() + ": " + std::strerror(error);
  return false;
}

bool RowSpill::Write(const SpilledRow& row) {
  if (!error_.empty())
    return false;
  for (std::string_view part : {row.requestHost, row.page, row.scheme, row.host, row.path})
    AppendPart(part, &buffer_);
  buffer_.append(reinterpret_cast<const char*>(&row.requests), sizeof(row.requests));
  ++rows_;
  return buffer_.size() < BlockBytes || Flush();
}

bool RowSpill::Flush() {
  if (!error_.empty())
    return false;
  if (buffer_.empty())
    return true;
  if (descriptor_ < 0) {
    descriptor_ = OpenTemporaryFile();
    if (descriptor_ < 0)
      return Fail("make", errno);
  }
  size_t done = 0;
  while (done < buffer_.size()) {
    ssize_t wrote = write(descriptor_, buffer_.data() + done, buffer_.size() - done);
    if (wrote < 0 && errno == EINTR)
      continue;
    if (wrote <= 0)
      return Fail("write", wrote < 0 ? errno : ENOSPC);
    done += size_t(wrote);
  }
  written_ += int64_t(done);
  buffer_.clear();
  return true;
}

bool RowSpill::ReadAll(const std::function<void(const SpilledRow&)>& visit) {
  if (!Flush())
    return false;
  std::string block;
  size_t start = 0; // of the first row not yet handed out
  int64_t offset = 0;
  int64_t rows = 0;
  while (offset < written_) {
    block.erase(0, start);
    start = 0;
    size_t have = block.size();
    size_t want = std::max(BlockBytes, have * 2);
    block.resize(have + want);
    ssize_t got = pread(descriptor_, block.data() + have, want, offset);
    if (got < 0 && errno == EINTR) {
      block.resize(have);
      continue;
    }
    if (got <= 0)
      return Fail("read", got < 0 ? errno : EIO);
    offset += got;
    block.resize(have + size_t(got));
    SpilledRow row;
    while (TakeRow(block, &start, &row)) {
      visit(row);
      ++rows;
    }
  }
  if (start != block.size() || rows != rows_)
    return Fail("read", EIO);
  return true;
}

} // namespace referers
