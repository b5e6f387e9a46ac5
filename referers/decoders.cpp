#include "referers/decoders.h"

#include <bzlib.h>
#include <lzma.h>
#include <zlib.h>
#include <zstd.h>

#include <cstring>

namespace referers {

// ---- Recognising the data ---------------------------------------------------------------------

Compression CompressionOf(const unsigned char* bytes, size_t size) {
  auto starts = [&](const char* magic, size_t length) {
    return size >= length && std::memcmp(bytes, magic, length) == 0;
  };
  // gzip with deflate, the only method it has ever written.
  if (starts("\x1f\x8b\x08", 3))
    return Compression::Gzip;
  // "BZh", the block size, then the magic of a first block or of the end of an empty stream:
  // a text that happens to start with "BZh9" is still text.
  if (size >= 10 && starts("BZh", 3) && bytes[3] >= '1' && bytes[3] <= '9' &&
      (std::memcmp(bytes + 4, "\x31\x41\x59\x26\x53\x59", 6) == 0 ||
       std::memcmp(bytes + 4, "\x17\x72\x45\x38\x50\x90", 6) == 0))
    return Compression::Bzip2;
  if (starts("\xfd"
             "7zXZ\0",
             6))
    return Compression::Xz;
  // A zstd frame, or a skippable frame (magic 0x184D2A50 to 0x184D2A5F, little-endian).
  if (starts("\x28\xb5\x2f\xfd", 4) ||
      (size >= 4 && (bytes[0] & 0xf0) == 0x50 && std::memcmp(bytes + 1, "\x2a\x4d\x18", 3) == 0))
    return Compression::Zstd;
  return Compression::None;
}

const char* CompressionName(Compression compression) {
  switch (compression) {
  case Compression::Gzip:
    return "gzip";
  case Compression::Bzip2:
    return "bzip2";
  case Compression::Xz:
    return "xz";
  case Compression::Zstd:
    return "zstd";
  case Compression::None:
    break;
  }
  return "plain";
}

const char* PartName(Compression compression) {
  switch (compression) {
  case Compression::Gzip:
    return "member";
  case Compression::Zstd:
    return "frame";
  default:
    return "stream";
  }
}

namespace {

// ---- gzip: zlib's inflate, one member at a time -------------------------------------------------

class GzipDecoder : public PartDecoder {
public:
  ~GzipDecoder() override {
    if (ready_)
      inflateEnd(&stream_);
  }
  bool Start(std::string* why) override {
    // 16 + 15: a gzip header and trailer around deflate data with the largest window.
    int code = ready_ ? inflateReset(&stream_) : inflateInit2(&stream_, 16 + 15);
    ready_ = code == Z_OK;
    if (!ready_)
      *why = "out of memory";
    return ready_;
  }
  Step Decode(DecodeBuffers* buffers, std::string* why) override {
    stream_.next_in = const_cast<unsigned char*>(buffers->in);
    stream_.avail_in = static_cast<uInt>(buffers->inLeft);
    stream_.next_out = buffers->out;
    stream_.avail_out = static_cast<uInt>(buffers->outLeft);
    int code = inflate(&stream_, Z_NO_FLUSH);
    buffers->in = stream_.next_in;
    buffers->inLeft = stream_.avail_in;
    buffers->out = stream_.next_out;
    buffers->outLeft = stream_.avail_out;
    if (code == Z_STREAM_END)
      return PartEnded;
    if (code == Z_OK || code == Z_BUF_ERROR)
      return Going;
    if (code == Z_MEM_ERROR)
      *why = "out of memory";
    else if (code == Z_NEED_DICT)
      *why = "needs a preset dictionary";
    else
      *why = stream_.msg != nullptr ? stream_.msg : "invalid compressed data";
    return Damaged;
  }

private:
  z_stream stream_{};
  bool ready_ = false;
};

// ---- bzip2: libbz2, one stream at a time ---------------------------------------------------

class Bzip2Decoder : public PartDecoder {
public:
  ~Bzip2Decoder() override {
    if (ready_)
      BZ2_bzDecompressEnd(&stream_);
  }
  bool Start(std::string* why) override {
    // libbz2 has no reset: a stream that ended is ended, and the next one starts afresh.
    if (ready_)
      BZ2_bzDecompressEnd(&stream_);
    stream_ = bz_stream{};
    ready_ = BZ2_bzDecompressInit(&stream_, 0, 0) == BZ_OK;
    if (!ready_)
      *why = "out of memory";
    return ready_;
  }
  Step Decode(DecodeBuffers* buffers, std::string* why) override {
    stream_.next_in = reinterpret_cast<char*>(const_cast<unsigned char*>(buffers->in));
    stream_.avail_in = static_cast<unsigned>(buffers->inLeft);
    stream_.next_out = reinterpret_cast<char*>(buffers->out);
    stream_.avail_out = static_cast<unsigned>(buffers->outLeft);
    int code = BZ2_bzDecompress(&stream_);
    buffers->in = reinterpret_cast<const unsigned char*>(stream_.next_in);
    buffers->inLeft = stream_.avail_in;
    buffers->out = reinterpret_cast<unsigned char*>(stream_.next_out);
    buffers->outLeft = stream_.avail_out;
    if (code == BZ_STREAM_END)
      return PartEnded;
    if (code == BZ_OK)
      return Going;
    if (code == BZ_MEM_ERROR)
      *why = "out of memory";
    else if (code == BZ_DATA_ERROR_MAGIC)
      *why = "not bzip2 data";
    else
      *why = "data integrity error"; // a block or the stream failed its CRC, or is not bzip2
    return Damaged;
  }

private:
  bz_stream stream_{};
  bool ready_ = false;
};

// ---- xz: liblzma, one stream at a time -------------------------------------------------------

class XzDecoder : public PartDecoder {
public:
  ~XzDecoder() override { lzma_end(&stream_); }
  bool Start(std::string* why) override {
    // No memory limit: xz -9 needs 65 MB, and the user asked for this file. Without
    // LZMA_CONCATENATED, the stream's end is the part's end, and the padding after it is the
    // caller's to skip.
    if (lzma_stream_decoder(&stream_, UINT64_MAX, 0) == LZMA_OK)
      return true;
    *why = "out of memory";
    return false;
  }
  Step Decode(DecodeBuffers* buffers, std::string* why) override {
    stream_.next_in = buffers->in;
    stream_.avail_in = buffers->inLeft;
    stream_.next_out = buffers->out;
    stream_.avail_out = buffers->outLeft;
    lzma_ret code = lzma_code(&stream_, LZMA_RUN);
    buffers->in = stream_.next_in;
    buffers->inLeft = stream_.avail_in;
    buffers->out = stream_.next_out;
    buffers->outLeft = stream_.avail_out;
    switch (code) {
    case LZMA_STREAM_END:
      return PartEnded;
    case LZMA_OK:
    case LZMA_BUF_ERROR:
    case LZMA_NO_CHECK:
    case LZMA_GET_CHECK:
      return Going;
    case LZMA_MEM_ERROR:
    case LZMA_MEMLIMIT_ERROR:
      *why = "out of memory";
      break;
    case LZMA_OPTIONS_ERROR:
      *why = "unsupported options";
      break;
    case LZMA_FORMAT_ERROR:
      *why = "not xz data";
      break;
    default:
      *why = "compressed data is corrupt"; // including a failed check
      break;
    }
    return Damaged;
  }

private:
  lzma_stream stream_ = LZMA_STREAM_INIT;
};

// ---- zstd: libzstd, one frame at a time -------------------------------------------------------

class ZstdDecoder : public PartDecoder {
public:
  ~ZstdDecoder() override { ZSTD_freeDCtx(context_); }
  bool Start(std::string* why) override {
    if (context_ == nullptr)
      context_ = ZSTD_createDCtx();
    else
      ZSTD_DCtx_reset(context_, ZSTD_reset_session_only);
    if (context_ == nullptr)
      *why = "out of memory";
    return context_ != nullptr;
  }
  Step Decode(DecodeBuffers* buffers, std::string* why) override {
    ZSTD_inBuffer in{buffers->in, buffers->inLeft, 0};
    ZSTD_outBuffer out{buffers->out, buffers->outLeft, 0};
    size_t code = ZSTD_decompressStream(context_, &out, &in);
    buffers->in += in.pos;
    buffers->inLeft -= in.pos;
    buffers->out += out.pos;
    buffers->outLeft -= out.pos;
    if (ZSTD_isError(code)) {
      *why = ZSTD_getErrorName(code);
      return Damaged;
    }
    // 0: the frame is decoded, checked and handed out whole.
    return code == 0 ? PartEnded : Going;
  }

private:
  ZSTD_DCtx* context_ = nullptr;
};

} // namespace

std::unique_ptr<PartDecoder> MakeDecoder(Compression compression) {
  switch (compression) {
  case Compression::Gzip:
    return std::make_unique<GzipDecoder>();
  case Compression::Bzip2:
    return std::make_unique<Bzip2Decoder>();
  case Compression::Xz:
    return std::make_unique<XzDecoder>();
  case Compression::Zstd:
    return std::make_unique<ZstdDecoder>();
  case Compression::None:
    break;
  }
  return nullptr;
}

} // namespace referers
