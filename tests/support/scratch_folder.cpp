/*
 * Gives a test its own folder under the system's temporary directory and switches the working
 * directory; constructors make each change and destructors undo it, so scope decides how long it
 * lasts.
 */
#include "scratch_folder.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

ScratchFolder::ScratchFolder() {
  std::string pattern = (std::filesystem::temp_directory_path() / "graphview-test-XXXXXX").string();
  // mkdtemp replaces the X's in place, so the pattern then holds the real path; on failure the
  // path is empty.
  path = mkdtemp(pattern.data()) ? pattern : std::string();
}

ScratchFolder::~ScratchFolder() {
  std::error_code ignored;
  // A folder whose owner rights a test took away could not be emptied; errors go to `ignored`, as
  // a destructor must not throw.
  std::filesystem::permissions(path, std::filesystem::perms::owner_all,
                               std::filesystem::perm_options::add, ignored);
  std::filesystem::remove_all(path, ignored);
}

std::string ScratchFolder::Write(const std::string& name, const std::string& bytes) const {
  std::string file = Path(name);
  std::ofstream(file, std::ios::binary) << bytes;
  return file;
}

std::string ScratchFolder::MakeFullDevice(const std::string& name) const {
  std::string device = Path(name);
  // Linux's full device is character device 1, 7.
  if (mknod(device.c_str(), S_IFCHR | 0600, makedev(1, 7)) != 0)
    return std::string();
  return device;
}

WorkingDirectory::WorkingDirectory(const std::string& folder) {
  saved = std::filesystem::current_path().string();
  std::filesystem::current_path(folder);
}

WorkingDirectory::~WorkingDirectory() {
  std::filesystem::current_path(saved);
}

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}
