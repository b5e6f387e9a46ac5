// The input layer on arbitrary bytes: a file of them, and the same bytes through a pipe, which
// cannot be read twice, must give the same lines and the same report; plain bytes must give the
// lines a plain split gives; and the input compressed here, in two parts by one of the four
// compressors, must give those same lines back, with nothing said to be damaged.
#include "referers/log_input.h"

#include <bzlib.h>
#include <lzma.h>
#include <zlib.h>
#include <zstd.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <sys/mman.h>
#include <unistd.h>
#include <vector>

using namespace referers;

namespace {

void Check(bool holds) {
  if (!holds)
    std::abort();
}

struct Read {
  std::vector<std::string> lines;
  InputReport report;
};

Read ReadAll(int descriptor) {
  LogInput input;
  input.OpenDescriptor(descriptor);
  Read read;
  std::string line;
  while (input.Next(&line)) {
    Check(line.find('\n') == std::string::npos && line.size() <= LogInput::LongestLine);
    read.lines.push_back(line);
  }
  Check(input.Lines() == static_cast<int64_t>(read.lines.size()));
  read.report = input.Report();
  return read;
}

// The bytes as a file of their own, which can be read again from the start.
Read ReadAsFile(const std::string& bytes) {
  int descriptor = memfd_create("log", MFD_CLOEXEC);
  Check(descriptor >= 0);
  Check(write(descriptor, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size()));
  Check(lseek(descriptor, 0, SEEK_SET) == 0);
  return ReadAll(descriptor);
}

// The bytes through a pipe: written whole before reading, so only as many as a pipe holds.
bool ReadAsPipe(const std::string& bytes, Read* read) {
  if (bytes.size() > 60000)
    return false;
  int ends[2];
  Check(pipe(ends) == 0);
  Check(write(ends[1], bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size()));
  close(ends[1]);
  *read = ReadAll(ends[0]);
  return true;
}

// The lines of plain text: split at line feeds, a carriage return before one dropped, and
// text after the last one a line too.
std::vector<std::string> PlainLines(const std::string& text) {
  std::vector<std::string> lines;
  size_t start = 0;
  while (start < text.size()) {
    size_t feed = text.find('\n', start);
    size_t end = feed == std::string::npos ? text.size() : feed;
    std::string line = text.substr(start, end - start);
    if (!line.empty() && line.back() == '\r')
      line.pop_back();
    lines.push_back(line);
    start = end + 1;
  }
  return lines;
}

// ---- The four compressors, in this process ----------------------------------------------------

std::string Gzip(const std::string& text) {
  z_stream stream{};
  Check(deflateInit2(&stream, 1, Z_DEFLATED, 16 + 15, 8, Z_DEFAULT_STRATEGY) == Z_OK);
  std::string out(deflateBound(&stream, text.size()) + 32, '\0');
  stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(text.data()));
  stream.avail_in = static_cast<uInt>(text.size());
  stream.next_out = reinterpret_cast<Bytef*>(out.data());
  stream.avail_out = static_cast<uInt>(out.size());
  Check(deflate(&stream, Z_FINISH) == Z_STREAM_END);
  out.resize(stream.total_out);
  deflateEnd(&stream);
  return out;
}

std::string Bzip2(const std::string& text) {
  std::string out(text.size() + text.size() / 100 + 600, '\0');
  unsigned length = static_cast<unsigned>(out.size());
  Check(BZ2_bzBuffToBuffCompress(out.data(), &length, const_cast<char*>(text.data()),
                                 static_cast<unsigned>(text.size()), 1, 0, 0) == BZ_OK);
  out.resize(length);
  return out;
}

std::string Xz(const std::string& text) {
  std::string out(lzma_stream_buffer_bound(text.size()), '\0');
  size_t length = 0;
  Check(lzma_easy_buffer_encode(
            0, LZMA_CHECK_CRC64, nullptr, reinterpret_cast<const uint8_t*>(text.data()),
            text.size(), reinterpret_cast<uint8_t*>(out.data()), &length, out.size()) == LZMA_OK);
  out.resize(length);
  return out;
}

std::string Zstd(const std::string& text) {
  std::string out(ZSTD_compressBound(text.size()), '\0');
  ZSTD_CCtx* context = ZSTD_createCCtx();
  ZSTD_CCtx_setParameter(context, ZSTD_c_checksumFlag, 1);
  size_t length = ZSTD_compress2(context, out.data(), out.size(), text.data(), text.size());
  ZSTD_freeCCtx(context);
  Check(!ZSTD_isError(length));
  out.resize(length);
  return out;
}

bool SameReport(const InputReport& a, const InputReport& b) {
  return a.compression == b.compression && a.damage == b.damage && a.damagedPart == b.damagedPart &&
         a.part == b.part && a.partAt == b.partAt && a.size == b.size &&
         a.appendedLines == b.appendedLines && a.appendedAt == b.appendedAt;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string bytes(reinterpret_cast<const char*>(data), size);

  // The bytes as they are: a file and a pipe agree.
  Read file = ReadAsFile(bytes);
  Read piped;
  if (ReadAsPipe(bytes, &piped)) {
    Check(piped.lines == file.lines);
    Check(SameReport(piped.report, file.report));
  }
  const InputReport& report = file.report;
  Check(report.size == static_cast<int64_t>(size));
  Check(report.appendedLines <= static_cast<int64_t>(file.lines.size()));
  Check(!report.damagedPart || (report.part >= 1 && report.partAt < report.size));
  if (report.compression == Compression::None) {
    Check(file.lines == PlainLines(bytes));
    Check(report.damage.empty() && report.appendedAt < 0);
  }

  // The bytes compressed in two parts, split where the input says, give them back.
  size_t split = size == 0 ? 0 : data[0] % (size + 1);
  std::string (*compressors[])(const std::string&) = {Gzip, Bzip2, Xz, Zstd};
  auto compress = compressors[size % 4];
  std::string archive = compress(bytes.substr(0, split)) + compress(bytes.substr(split));
  Read back = ReadAsFile(archive);
  Check(back.lines == PlainLines(bytes));
  Check(back.report.damage.empty() && back.report.appendedLines == 0);
  return 0;
}
