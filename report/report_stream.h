// The report's own output stream: whole lines, one flush each, and a failed state that is
// entered once and never left.
#pragma once

#include <cstddef>

// The longest report line: "Source = ", a 255-byte name, three "; x = " pieces and three
// 13-character numbers, and the newline, with room to spare.
constexpr size_t ReportLineLimit = 512;

struct ReportStream {
  int descriptor;
  bool failed;          // a write failed or was cut short: no later line is added
  size_t pendingLength; // bytes gathered but not yet taken by the descriptor
  char pending[ReportLineLimit];
};

// Appends `length` bytes of `text` and a newline, then flushes. In the failed state nothing
// is appended, but the bytes still pending are offered to the descriptor again, as a
// buffered stream does at every flush. `length` must leave room for the newline.
void WriteReportLine(ReportStream* stream, const char* text, size_t length);

// Hands every pending byte to the descriptor in one write. A write that fails or takes only
// part of them puts the stream in the failed state; what it did not take stays pending.
void FlushReport(ReportStream* stream);

// Makes a write to a pipe whose reader has gone, or past the file size limit, fail like any
// other write instead of ending the process, so that a program goes on without its report.
// Called where a program that writes the report starts, not before main by the library, so
// that no other program that links the report inherits it; the processes it starts do.
void IgnoreOutputSignals();

// The stream on standard output (file descriptor 1). It is bound before main runs and
// flushed once more when the process exits normally.
ReportStream* StandardReport();
