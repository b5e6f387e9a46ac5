// The lines of the console report. These two writers are the only code that writes to
// standard output; each writes one whole line and flushes it.
#pragma once

#include "graph/node_table.h"

#include <string>

struct ReportStream;

// The node line ("" prefix), the source line ("Source = ") and the destination line
// ("Dest = "): prefix, name, "; x = ", X, "; y = ", Y, "; z = ", Z. The name goes out byte
// for byte, carriage returns and bytes above 127 included.
std::string NodeLineText(const char* prefix, const NodeRecord& record);
// Writes the line to standard output's report stream, or to `stream`.
void WriteNodeLine(const char* prefix, const NodeRecord& record);
void WriteNodeLine(ReportStream* stream, const char* prefix, const NodeRecord& record);

// The camera lines: label ("Camera Position: " or "Camera Focal Point: "), then X, Y and Z
// separated by single blanks.
std::string CameraLineText(const char* label, double x, double y, double z);
void WriteCameraLine(const char* label, double x, double y, double z);
