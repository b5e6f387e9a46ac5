// Rows of a table of requests written out of memory, into a temporary file that has no name,
// and read back in the order they were written: what a run over logs of millions of other
// sites' distinct referer paths keeps until the site is known, which memory need not hold.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace referers {

// One row as it was written: the parts of a referer URL's request, by their text.
struct SpilledRow {
  std::string_view requestHost, page, scheme, host, path;
  int64_t requests = 0;
};

class RowSpill {
public:
  RowSpill() = default;
  RowSpill(const RowSpill&) = delete;
  RowSpill& operator=(const RowSpill&) = delete;
  ~RowSpill();

  // Appends `row`, the file made on the first row; false once the file cannot be made or
  // written (Error says why), and every row after that is refused too.
  bool Write(const SpilledRow& row);
  // Writes what Write holds in memory; false as Write.
  bool Flush();
  // Hands every row written to `visit`, in order (the views hold until `visit` returns);
  // false when the file cannot be read back whole (Error says why). Flushes first.
  bool ReadAll(const std::function<void(const SpilledRow&)>& visit);

  bool Empty() const { return rows_ == 0; }
  int64_t Bytes() const { return written_ + int64_t(buffer_.size()); }
  const std::string& Error() const { return error_; }

private:
  bool Fail(const std::string& what, int error);

  int descriptor_ = -1;
  std::string buffer_;  // written rows not yet in the file
  int64_t written_ = 0; // the file's bytes
  int64_t rows_ = 0;
  std::string error_;
};

} // namespace referers
