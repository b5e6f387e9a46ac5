#include "graph/graph_file.h"

void ReadLine(GraphReader* reader, char buffer[LineBufferSize]) {
  int stored = 0;
  while (!reader->exhausted && stored < LineBufferSize - 1) {
    int next = PeekTextByte(reader);
    if (next < 0)
      break; // the end of input; the reader is exhausted from now on
    TakeTextByte(reader);
    if (next == '\n')
      break;
    buffer[stored++] = static_cast<char>(next);
  }
  buffer[stored] = '\0';
}

int32_t ParseCount(const char* text) {
  const unsigned char* cursor = reinterpret_cast<const unsigned char*>(text);
  while (*cursor == ' ' || (*cursor >= 9 && *cursor <= 13))
    ++cursor;
  bool negative = false;
  if (*cursor == '+' || *cursor == '-') {
    negative = *cursor == '-';
    ++cursor;
  }
  // Unsigned arithmetic is the well-defined form of the 32-bit wrap-around.
  uint32_t value = 0;
  while (*cursor >= '0' && *cursor <= '9') {
    value = value * 10u + static_cast<uint32_t>(*cursor - '0');
    ++cursor;
  }
  if (negative)
    value = 0u - value;
  return static_cast<int32_t>(value);
}
