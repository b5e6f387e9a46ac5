// Counts files on arbitrary bytes (after the first line of this run's options, unless they
// bring a first line of their own): a file is refused or read, and one that is read is
// written again as a file that is read back whole and written the same, valid UTF-8 without
// control bytes but tabs and line feeds, its rows sorted and each key once; and the hosts its
// first line names, taken by a merge, give that first line's hosts again.
#include "referers/counts_file.h"
#include "text/utf8.h"

#include <cstdint>
#include <cstdlib>
#include <string>
#include <sys/mman.h>
#include <unistd.h>

using namespace referers;

namespace {

void Check(bool holds) {
  if (!holds)
    std::abort();
}

Options CountingOptions() {
  Options options;
  ParseStatusFilter("2xx,3xx", &options.statuses);
  return options;
}

// Reads `bytes` as a counts file, then writes what was read; false when it was refused.
bool ReadAndWrite(const std::string& bytes, std::string* written) {
  static const Options options = CountingOptions();
  int descriptor = memfd_create("counts", MFD_CLOEXEC);
  Check(descriptor >= 0);
  Check(write(descriptor, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size()));
  Check(lseek(descriptor, 0, SEEK_SET) == 0);
  LogInput input;
  input.OpenDescriptor(descriptor);
  std::string start, error;
  Check(input.Next(&start) && IsCountsFileStart(start));
  RequestCounts counts(options.rules, options.statuses);
  counts.KeepRows();
  std::vector<LogFileTally> files;
  if (!ReadCountsFile(start, &input, ShapingOptions(options), &counts, &files, &error)) {
    Check(!error.empty());
    return false;
  }
  std::FILE* out = std::tmpfile();
  Check(out != nullptr);
  int64_t rows = 0;
  Check(WriteCountsFile(out, ShapingOptions(options), files, counts, &rows));
  written->resize(static_cast<size_t>(std::ftell(out)));
  std::rewind(out);
  Check(std::fread(written->data(), 1, written->size(), out) == written->size());
  std::fclose(out);
  return true;
}

// The written file's own rules: UTF-8 throughout, no control byte but tab and line feed,
// every line ended, and the rows after the first line strictly ascending byte for byte.
void CheckWritten(const std::string& written) {
  for (size_t at = 0; at < written.size();) {
    unsigned char byte = static_cast<unsigned char>(written[at]);
    Check(byte >= 0x20 ? byte != 0x7f : byte == '\t' || byte == '\n');
    size_t length = byte < 0x80 ? 1 : Utf8CharacterAt(written, at);
    Check(length > 0);
    at += length;
  }
  Check(!written.empty() && written.back() == '\n');
  size_t first = written.find('\n');
  std::string last;
  for (size_t start = first + 1; start < written.size();) {
    size_t end = written.find('\n', start);
    std::string line = written.substr(start, end - start);
    std::string key = line.substr(0, line.rfind('\t'));
    Check(last.empty() || last < key);
    last = key;
    start = end + 1;
  }
}

// The hosts a first line gives a merge that names none are those that, named, write its host
// field again: the merge then reads the file it took them from.
void CheckCountedHosts(const std::string& bytes) {
  std::string start = bytes.substr(0, bytes.find('\n'));
  std::vector<std::string> hosts;
  if (!CountedHosts(start, &hosts))
    return;
  Options options = CountingOptions();
  options.rules.siteHosts = hosts;
  std::string field;
  for (const std::string& option : ShapingOptions(options))
    if (option.rfind("host=", 0) == 0)
      field = option;
  Check(("\t" + start + "\t").find("\t" + field + "\t") != std::string::npos);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string bytes(reinterpret_cast<const char*>(data), size);
  if (!IsCountsFileStart(bytes.substr(0, CountsFileStart.size()))) {
    std::string start = std::string(CountsFileStart) + std::to_string(CountsVersion);
    for (const std::string& option : ShapingOptions(CountingOptions()))
      start += "\t" + option;
    bytes = start + "\n" + bytes;
  }
  CheckCountedHosts(bytes);
  std::string written, again;
  if (!ReadAndWrite(bytes, &written))
    return 0;
  CheckWritten(written);
  Check(ReadAndWrite(written, &again));
  Check(again == written);
  return 0;
}
