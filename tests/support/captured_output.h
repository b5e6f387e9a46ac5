// Catching what the code under test writes to file descriptor 1, and taking it apart.
#pragma once

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

// Runs `work` with descriptor 1 on a temporary file and returns every byte written to it.
std::string CaptureStandardOutput(const std::function<void()>& work);

// Everything from the start of `file` to its end; the file is left at its end.
std::string ReadWholeStream(std::FILE* file);

// The lines of `text`, each without its newline; text after the last newline is a line too.
std::vector<std::string> SplitLines(const std::string& text);
