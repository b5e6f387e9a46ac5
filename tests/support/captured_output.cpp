/*
 * Points descriptor 1 at a temporary file while a callback runs, then restores it and reads the
 * file back from its start.
 */
#include "captured_output.h"

#include <cstdio>
#include <unistd.h>

std::string CaptureStandardOutput(const std::function<void()>& work) {
  // Text already buffered goes to the real output first, or it could land in the capture.
  std::fflush(stdout);
  FILE* capture = std::tmpfile();
  int saved = dup(1);
  dup2(fileno(capture), 1);
  work();
  dup2(saved, 1);
  close(saved);
  std::string bytes = ReadWholeStream(capture);
  std::fclose(capture);
  return bytes;
}

std::string ReadWholeStream(std::FILE* file) {
  std::string bytes;
  std::rewind(file);
  char chunk[4096];
  size_t got;
  while ((got = std::fread(chunk, 1, sizeof chunk, file)) > 0)
    bytes.append(chunk, got);
  return bytes;
}

std::vector<std::string> SplitLines(const std::string& text) {
  std::vector<std::string> lines;
  size_t start = 0;
  for (size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1)
    lines.push_back(text.substr(start, end - start));
  // "a\nb" leaves start at 2, so "b" is added here; "a\n" leaves it at the size and adds nothing.
  if (start < text.size())
    lines.push_back(text.substr(start));
  return lines;
}
