// The platform layer of the report: how bytes reach a file descriptor. This header and
// report_stream_posix.cpp are all a port to another system has to replace.
#pragma once

#include <cstddef>

// Writes up to `length` bytes to `descriptor` in one call and returns how many it took, or
// -1 when the write failed. An interruption before any byte was written is retried: it is
// not a failure of the output.
long WriteToDescriptor(int descriptor, const char* bytes, size_t length);
