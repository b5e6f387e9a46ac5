/*
 * Builds each report line as one complete string and hands it to a report stream in a single call;
 * the stream adds the newline, and the text of every coordinate comes from FormatReportNumber.
 */
#include "report/report_lines.h"

#include "report/number_format.h"
#include "report/report_stream.h"

std::string NodeLineText(const char* prefix, const NodeRecord& record) {
  std::string line = prefix;
  line += record.name;
  line += "; x = ";
  line += FormatReportNumber(record.x);
  line += "; y = ";
  line += FormatReportNumber(record.y);
  line += "; z = ";
  line += FormatReportNumber(record.z);
  return line;
}

void WriteNodeLine(const char* prefix, const NodeRecord& record) {
  WriteNodeLine(StandardReport(), prefix, record);
}

void WriteNodeLine(ReportStream* stream, const char* prefix, const NodeRecord& record) {
  std::string line = NodeLineText(prefix, record);
  // With a 255-byte name and the prefix "Source = ", the line is at most 9 + 255 + 18 + 39 = 321
  // bytes, which with its newline fits ReportLineLimit.
  WriteReportLine(stream, line.data(), line.size());
}

std::string CameraLineText(const char* label, double x, double y, double z) {
  std::string line = label;
  line += FormatReportNumber(x);
  line += ' ';
  line += FormatReportNumber(y);
  line += ' ';
  line += FormatReportNumber(z);
  return line;
}

void WriteCameraLine(const char* label, double x, double y, double z) {
  std::string line = CameraLineText(label, x, y, z);
  WriteReportLine(StandardReport(), line.data(), line.size());
}
