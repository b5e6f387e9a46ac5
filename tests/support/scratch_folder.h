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
  // Makes `name` inside the folder a device that refuses every write for want of space, as
  // the system's full device does, so that no test writes to a device of the system's.
  // Returns its path, or an empty string when this user may not make device nodes.
  std::string MakeFullDevice(const std::string& name) const;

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
