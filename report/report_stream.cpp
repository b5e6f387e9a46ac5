/*
 * Gathers a line in the stream's pending buffer and offers it to the descriptor at once, keeping
 * whatever was not taken.
 */
#include "report/report_stream.h"

#include "report/report_stream_platform.h"

#include <cstring>

void WriteReportLine(ReportStream* stream, const char* text, size_t length) {
  if (!stream->failed && stream->pendingLength + length + 1 <= ReportLineLimit) {
    std::memcpy(stream->pending + stream->pendingLength, text, length);
    stream->pendingLength += length;
    stream->pending[stream->pendingLength++] = '\n';
  }
  FlushReport(stream);
}

void FlushReport(ReportStream* stream) {
  if (stream->pendingLength == 0)
    return;
  long written = WriteToDescriptor(stream->descriptor, stream->pending, stream->pendingLength);
  if (written < 0) {
    stream->failed = true;
    return;
  }
  size_t taken = static_cast<size_t>(written);
  if (taken < stream->pendingLength) {
    stream->failed = true;
    // The untaken tail moves to the front, where the next flush starts: with 100 bytes pending and
    // 60 taken, bytes 60 to 99 become 0 to 39.
    std::memmove(stream->pending, stream->pending + taken, stream->pendingLength - taken);
  }
  stream->pendingLength -= taken;
}
