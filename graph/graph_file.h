// Reading the graph file: its name, its line rules and its counts.
#pragma once

#include "graph/graph_file_platform.h"

#include <cstdint>

// The graph file, looked up in the current working directory.
constexpr const char* GraphFileName = "referer_final_b.txt";

// The loader's one line buffer. A single read delivers at most 255 bytes and a NUL.
constexpr int LineBufferSize = 256;

// Reads the next line into `buffer` as a NUL-terminated string of 0 to 255 bytes. The line
// feed that ends a line is taken but not stored. After 255 stored bytes the read stops
// without looking further, so the rest of a longer line arrives as the next line(s): lines
// are taken by position alone, and a long name must not swallow the line after it.
// Once the end of input has been met, every call gives the empty string.
void ReadLine(GraphReader* reader, char buffer[LineBufferSize]);

// Returns the value of a count line, read as leniently as the C library's atoi: white space
// (bytes 9 to 13 and 32), one optional sign, then decimal digits up to the first non-digit.
// The arithmetic is 32-bit two's complement and wraps around without complaint, so every
// line has a value: a line without digits is 0.
int32_t ParseCount(const char* text);
