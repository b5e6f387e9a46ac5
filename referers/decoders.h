// The compressors logrotate uses (gzip, bzip2, xz, zstd), each read through its own Debian
// library and recognised by the first bytes of its data, never by a file's name. A compressed
// file is a run of parts (gzip members, bzip2 and xz streams, zstd frames), each with a check
// of its own that the library reads at the part's end.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace referers {

enum class Compression { None, Gzip, Bzip2, Xz, Zstd };

// The most bytes CompressionOf looks at.
constexpr size_t MagicBytes = 10;

// The compression whose part starts with `bytes` (the first `size` of them, MagicBytes when
// there are that many), or None.
Compression CompressionOf(const unsigned char* bytes, size_t size);

// "gzip", "bzip2", "xz" or "zstd", as the summary names the data; "plain" for None.
const char* CompressionName(Compression compression);
// What the format calls one of its parts: "member", "stream" or "frame".
const char* PartName(Compression compression);

// The bytes a decoder takes in and gives out, each moved on by what it used.
struct DecodeBuffers {
  const unsigned char* in = nullptr;
  size_t inLeft = 0;
  unsigned char* out = nullptr;
  size_t outLeft = 0;
};

class PartDecoder {
public:
  enum Step {
    Going,     // it wants more input or more room; nothing is wrong yet
    PartEnded, // the part and its check are read whole, and `in` is just after it
    Damaged    // the data is not what the format allows, or its check failed
  };
  virtual ~PartDecoder() = default;
  // Gets ready for the next part. False, with `why`, when the library cannot (memory).
  virtual bool Start(std::string* why) = 0;
  // Decodes what it can of the buffers. On Damaged, `why` holds the library's own words.
  virtual Step Decode(DecodeBuffers* buffers, std::string* why) = 0;
};

// A decoder of `compression`, which is not None.
std::unique_ptr<PartDecoder> MakeDecoder(Compression compression);

} // namespace referers
