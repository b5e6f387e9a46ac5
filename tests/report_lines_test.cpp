// The exact text of the five kinds of report line.
#include "captured_output.h"
#include "node_record.h"
#include "report/report_lines.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// The prefix goes straight before the name, so it carries its own " = ", and `line` has no newline
// because the text functions return none.
struct NodeLineCase {
  const char* prefix;
  std::string name;
  float x, y, z;
  std::string line;
};

TEST(NodeLineText, Table) {
  // A name of 255 bytes must come out whole, neither cut nor padded.
  const std::string long255(255, 'p');
  // Names pass through byte for byte, even a carriage return or a lone \xE9, and an empty name
  // still leaves its "; x = ".
  const NodeLineCase cases[] = {
      {"", "A", 3, -2, 7, "A; x = 3; y = -2; z = 7"},
      {"Source = ", "a", -10, 1, -6, "Source = a; x = -10; y = 1; z = -6"},
      {"Dest = ", "b", -3, 8, 7, "Dest = b; x = -3; y = 8; z = 7"},
      {"", "", 0, 0, 0, "; x = 0; y = 0; z = 0"},
      {"Source = ", "", 10, 10, 10, "Source = ; x = 10; y = 10; z = 10"},
      {"", "/index.html?q=a b", 1, 2, 3, "/index.html?q=a b; x = 1; y = 2; z = 3"},
      {"", "caf\xE9\r", 4, 0, -4, "caf\xE9\r; x = 4; y = 0; z = -4"},
      {"", long255, -1, -1, -1, long255 + "; x = -1; y = -1; z = -1"},
  };
  for (const NodeLineCase& c : cases)
    EXPECT_EQ(NodeLineText(c.prefix, Node(c.name, c.x, c.y, c.z)), c.line)
        << "prefix \"" << c.prefix << "\", name \"" << c.name << "\"";
}

// Numbers keep six significant digits, and an exponent has at least three: 1234567 gives
// 1.23457e+006, where glibc's own %g would give 1.23457e+06.
TEST(CameraLineText, Table) {
  struct {
    const char* label;
    double x, y, z;
    const char* line;
  } cases[] = {
      {"Camera Position: ", 1, -2.5, 1234567, "Camera Position: 1 -2.5 1.23457e+006"},
      {"Camera Focal Point: ", 0, 0, 0, "Camera Focal Point: 0 0 0"},
      {"Camera Position: ", 0.1, 48.2963, -0.00001234, "Camera Position: 0.1 48.2963 -1.234e-005"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(CameraLineText(c.label, c.x, c.y, c.z), c.line) << c.label;
}

// Comparing both lines as one string catches a missing or doubled newline as well as a wrong
// order.
TEST(WriteLines, EachEndsWithOneNewlineOnStandardOutput) {
  std::string written = CaptureStandardOutput([] {
    WriteNodeLine("", Node("A", 3, -2, 7));
    WriteCameraLine("Camera Position: ", 1, -2.5, 1234567);
  });
  EXPECT_EQ(written, "A; x = 3; y = -2; z = 7\nCamera Position: 1 -2.5 1.23457e+006\n");
}

} // namespace
