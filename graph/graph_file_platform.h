// The platform layer of the graph file: opening it, reading its bytes by the text-mode
// rules, closing it. This header and graph_file_posix.cpp are all a port to another system
// has to replace.
#pragma once

#include <cstddef>

// A sequential reader of the graph file. Its bytes are taken only through the functions
// below, which alone change its fields; a caller may read `exhausted` to learn that the input
// has ended (the line reader and the loader do).
struct GraphReader {
  int descriptor;      // -1 when the file could not be opened
  bool exhausted;      // the end of input has been met: no byte will come any more
  bool pairedLineFeed; // the byte under the cursor is a CR LF pair that reads as LF
  size_t position;     // first unread byte in `bytes`
  size_t length;       // bytes held in `bytes`
  unsigned char bytes[65536];
};

// Opens `path` for reading only, with no lock, creating it empty (permission 600, less the
// umask) when it does not exist. An existing file is read through symbolic links, but a
// missing one is created only under that very name: a dangling link is not followed, and
// creates nothing. A reader whose file cannot be opened or created (a directory of that
// name, a dangling link, say) starts exhausted, which reads as an empty file.
void OpenGraphReader(GraphReader* reader, const char* path);

// Returns the next byte of input under the text-mode rules without taking it, or -1 at the
// end of input. The rules: CR LF reads as LF, a lone CR is an ordinary byte, the first 0x1A
// ends the input for good, and so does a read error.
int PeekTextByte(GraphReader* reader);

// Takes the byte that PeekTextByte has just shown (both bytes of a CR LF pair).
void TakeTextByte(GraphReader* reader);

// Closes the file, ignoring the outcome: nothing was written to it.
void CloseGraphReader(GraphReader* reader);
