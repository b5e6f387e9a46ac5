// A fresh folder for one test, removed with everything in it when the test ends.
#pragma once

#include <string>

struct ScratchFolder {
  ScratchFolder();
  ~ScratchFolder();
  ScratchFolder(const ScratchFolder&) = delete;
  ScratchFolder& operator=(const ScratchFolder&) = delete;

  // The path of `name` inside the folder.
  std::string Path(const std::string& name) const { return path + "/" + name; }
  // Writes `bytes` to `name` inside the folder and returns its path.
  std::string Write(const std::string& name, const std::string& bytes) const;

  std::string path;
};

// Runs the rest of the test with the working directory in `folder`, and goes back after.
struct WorkingDirectory {
  explicit WorkingDirectory(const std::string& folder);
  ~WorkingDirectory();
  std::string saved;
};

// The whole contents of a file, or an empty string when it cannot be read.
std::string ReadFile(const std::string& path);
