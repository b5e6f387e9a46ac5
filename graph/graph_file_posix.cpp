// The graph file on a POSIX system. The graph file is read by the rules of a Windows text-mode
// read, which Linux's C library does not have, so they are applied here, on the raw bytes:
// CR LF reads as LF, a lone CR stays, the first 0x1A ends the input.
#include "graph/graph_file_platform.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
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

// Opens an existing `path` for reading, through symbolic links. A directory is refused, as
// an open that may create the file refuses it (EISDIR), so that it reads as an empty file
// from the start.
int OpenExisting(const char* path) {
  int descriptor = open(path, O_RDONLY | O_CLOEXEC | O_NOCTTY);
  struct stat status;
  if (descriptor >= 0 && fstat(descriptor, &status) == 0 && S_ISDIR(status.st_mode)) {
    close(descriptor);
    errno = EISDIR;
    return -1;
  }
  return descriptor;
}

// Opens `path` for reading. An existing file is opened through any symbolic links; a
// missing one is created only as a new file of exactly that name (O_EXCL with
// O_NOFOLLOW), never at the place a dangling link points to: the viewer may run as root in
// a folder where someone else left a link to /etc/nologin. A dangling link then gives -1,
// which reads as an empty file, and creates nothing.
int OpenOrCreate(const char* path) {
  int descriptor = OpenExisting(path);
  if (descriptor >= 0 || errno != ENOENT)
    return descriptor;
  descriptor = open(path, O_RDONLY | O_CLOEXEC | O_NOCTTY | O_CREAT | O_EXCL | O_NOFOLLOW, 0600);
  if (descriptor >= 0 || errno != EEXIST)
    return descriptor;
  // Something of that name is there after all: a file another process has just created
  // (open it as any existing file), or a dangling link (this open fails again).
  return OpenExisting(path);
}

} // namespace

void OpenGraphReader(GraphReader* reader, const char* path) {
  reader->descriptor = OpenOrCreate(path);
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
