// The graph file on a POSIX system. The graph file is read by the rules of a Windows text-mode
// read, which Linux's C library does not have, so they are applied here, on the raw bytes:
// CR LF reads as LF, a lone CR stays, the first 0x1A ends the input.
#include "graph/graph_file_platform.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace {

constexpr unsigned char EndOfFileMark = 0x1A;

// Makes at least `wanted` (1 or 2) unread bytes available. Returns false when the file has
// fewer left; a read error counts as the end of the file.
bool FillBytes(GraphReader* reader, size_t wanted) {
  while (reader->length - reader->position < wanted) {
    if (reader->descriptor < 0)
      return false;
    size_t left = reader->length - reader->position;
    std::memmove(reader->bytes, reader->bytes + reader->position, left);
    reader->position = 0;
    reader->length = left;
    ssize_t got = read(reader->descriptor, reader->bytes + left, sizeof reader->bytes - left);
    if (got < 0 && errno == EINTR)
      continue;
    if (got <= 0) {
      close(reader->descriptor);
      reader->descriptor = -1;
      return false;
    }
    reader->length += static_cast<size_t>(got);
  }
  return true;
}

} // namespace

void OpenGraphReader(GraphReader* reader, const char* path) {
  reader->descriptor = open(path, O_RDONLY | O_CREAT | O_CLOEXEC | O_NOCTTY, 0600);
  reader->exhausted = reader->descriptor < 0;
  reader->pairedLineFeed = false;
  reader->position = 0;
  reader->length = 0;
}

int PeekTextByte(GraphReader* reader) {
  if (reader->exhausted || !FillBytes(reader, 1)) {
    reader->exhausted = true;
    return -1;
  }
  unsigned char byte = reader->bytes[reader->position];
  if (byte == EndOfFileMark) {
    reader->exhausted = true;
    return -1;
  }
  reader->pairedLineFeed = false;
  if (byte == '\r' && FillBytes(reader, 2) && reader->bytes[reader->position + 1] == '\n') {
    reader->pairedLineFeed = true;
    return '\n';
  }
  return byte;
}

void TakeTextByte(GraphReader* reader) {
  reader->position += reader->pairedLineFeed ? 2 : 1;
  reader->pairedLineFeed = false;
}

void CloseGraphReader(GraphReader* reader) {
  if (reader->descriptor >= 0)
    close(reader->descriptor);
  reader->descriptor = -1;
  reader->exhausted = true;
}
