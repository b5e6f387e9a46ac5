// The graph file's line rules: how bytes become the lines that ReadLine delivers.
#include "case_name.h"
#include "graph/graph_file.h"
#include "scratch_folder.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>
#include <vector>

namespace {

// Opens a file holding `bytes` and returns the first `reads` lines ReadLine delivers.
std::vector<std::string> ReadLines(const std::string& bytes, int reads) {
  ScratchFolder folder;
  std::string path = folder.Write("graph.txt", bytes);
  GraphReader reader;
  OpenGraphReader(&reader, path.c_str());
  std::vector<std::string> lines;
  char buffer[LineBufferSize];
  for (int i = 0; i < reads; ++i) {
    ReadLine(&reader, buffer);
    lines.emplace_back(buffer); // the text up to the first NUL
  }
  CloseGraphReader(&reader);
  return lines;
}

std::string Bytes(size_t count, char byte) {
  return std::string(count, byte);
}

struct LineCase {
  const char* name;
  std::string bytes;
  std::vector<std::string> lines; // what that many reads deliver, in order
};

const std::string A255 = Bytes(255, 'a');

const LineCase lineCases[] = {
    {"line feeds", "a\nb\n", {"a", "b", ""}},
    {"CR LF reads as LF", "a\r\nb\r\n", {"a", "b", ""}},
    {"a lone CR stays in the line", "a\rb\n", {"a\rb", ""}},
    {"CR CR LF keeps one CR", "name\r\r\nnext\n", {"name\r", "next"}},
    {"a CR as the last byte stays", "a\nb\r", {"a", "b\r", ""}},
    {"a blank line is empty", "\n\nx\n", {"", "", "x"}},
    {"no final line feed", "a\nlast", {"a", "last", ""}},
    {"an empty file", "", {"", ""}},
    {"0x1A ends the input",
     "a\nb\x1A"
     "c\nd\n",
     {"a", "b", "", ""}},
    {"0x1A after a lone CR", "a\r\x1A\nb\n", {"a\r", ""}},
    {"0x1A at the start",
     "\x1A"
     "3\na\n",
     {"", ""}},
    {"a NUL ends the line's text", std::string("a\0b\nc\n", 6), {"a", "c"}},
    {"255 bytes then an empty line", A255 + "\nz\n", {A255, "", "z"}},
    {"300 bytes split 255 + 45", Bytes(300, 'b') + "\nz\n", {Bytes(255, 'b'), Bytes(45, 'b'), "z"}},
    {"510 bytes: two reads and an empty one",
     Bytes(510, 'c') + "\n",
     {Bytes(255, 'c'), Bytes(255, 'c'), ""}},
    {"CR LF right after 255 bytes", A255 + "\r\nz\n", {A255, "", "z"}},
    {"bytes above 127 stay", "\xE9t\xE9\n\xFF\n", {"\xE9t\xE9", "\xFF"}},
};

class LineRules : public testing::TestWithParam<LineCase> {};

TEST_P(LineRules, DeliversTheLines) {
  const LineCase& c = GetParam();
  std::vector<std::string> lines = ReadLines(c.bytes, static_cast<int>(c.lines.size()));
  for (size_t i = 0; i < c.lines.size(); ++i)
    EXPECT_EQ(lines[i], c.lines[i]) << c.name << ": read " << i + 1;
}

INSTANTIATE_TEST_SUITE_P(Cases, LineRules, testing::ValuesIn(lineCases),
                         [](const auto& info) { return CaseName(info.param.name); });

TEST(LineRules, CrLfAcrossTheReadBufferStillReadsAsLf) {
  // 65535 bytes fill the reader's buffer up to the CR; its LF comes with the next read.
  std::string bytes = Bytes(65535, 'x') + "\r\ny\n";
  std::vector<std::string> lines = ReadLines(bytes, 257 + 2);
  EXPECT_EQ(lines[256], Bytes(255, 'x'));
  EXPECT_EQ(lines[257], "") << "the line feed after the last full read";
  EXPECT_EQ(lines[258], "y");
}

TEST(LineRules, ExhaustedReaderGivesEmptyLinesForever) {
  ScratchFolder folder;
  std::string path = folder.Write("graph.txt", "only");
  GraphReader reader;
  OpenGraphReader(&reader, path.c_str());
  char buffer[LineBufferSize];
  ReadLine(&reader, buffer);
  EXPECT_STREQ(buffer, "only");
  EXPECT_TRUE(reader.exhausted);
  for (int i = 0; i < 3; ++i) {
    ReadLine(&reader, buffer);
    EXPECT_STREQ(buffer, "");
  }
  CloseGraphReader(&reader);
}

TEST(GraphFileOpen, MissingFileIsCreatedEmptyWithPermission600) {
  ScratchFolder folder;
  std::string path = folder.Path("referer_final_b.txt");
  mode_t savedMask = umask(022);
  GraphReader reader;
  OpenGraphReader(&reader, path.c_str());
  umask(savedMask);
  char buffer[LineBufferSize];
  ReadLine(&reader, buffer);
  EXPECT_STREQ(buffer, "");
  CloseGraphReader(&reader);

  struct stat status;
  ASSERT_EQ(stat(path.c_str(), &status), 0) << "the file was not created";
  EXPECT_TRUE(S_ISREG(status.st_mode));
  EXPECT_EQ(status.st_mode & 0777, 0600u);
  EXPECT_EQ(status.st_size, 0);
}

TEST(GraphFileOpen, ADirectoryOfThatNameReadsAsEmpty) {
  ScratchFolder folder;
  std::string path = folder.Path("referer_final_b.txt");
  ASSERT_EQ(mkdir(path.c_str(), 0700), 0);
  GraphReader reader;
  OpenGraphReader(&reader, path.c_str());
  EXPECT_TRUE(reader.exhausted);
  char buffer[LineBufferSize];
  ReadLine(&reader, buffer);
  EXPECT_STREQ(buffer, "");
  CloseGraphReader(&reader);
}

TEST(GraphFileOpen, AnExistingFileIsLeftUnchanged) {
  ScratchFolder folder;
  std::string path = folder.Write("referer_final_b.txt", "1\r\nx\r\n0\r\n");
  chmod(path.c_str(), 0644);
  GraphReader reader;
  OpenGraphReader(&reader, path.c_str());
  char buffer[LineBufferSize];
  ReadLine(&reader, buffer);
  CloseGraphReader(&reader);
  EXPECT_EQ(ReadFile(path), "1\r\nx\r\n0\r\n");
  struct stat status;
  ASSERT_EQ(stat(path.c_str(), &status), 0);
  EXPECT_EQ(status.st_mode & 0777, 0644u);
}

} // namespace
