#include "referers/output_file.h"

#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The temporary file being written, for the interrupt handler to remove.
char g_temporaryPath[PATH_MAX + 16];

void RemoveTemporaryAndStop(int signal) {
  if (g_temporaryPath[0] != '\0')
    unlink(g_temporaryPath);
  std::signal(signal, SIG_DFL);
  raise(signal);
}

std::string Folder(const std::string& path) {
  size_t slash = path.rfind('/');
  if (slash == std::string::npos)
    return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

bool SameFile(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// True when writing `output` (as `target` describes it) would overwrite one of the inputs.
bool IsAnInput(const struct stat& target, const std::vector<std::string>& inputs,
               std::string* input) {
  for (const std::string& name : inputs) {
    struct stat status;
    int got = name == "-" ? fstat(0, &status) : stat(name.c_str(), &status);
    if (got == 0 && S_ISREG(status.st_mode) && SameFile(status, target)) {
      *input = name == "-" ? "standard input" : name;
      return true;
    }
  }
  return false;
}

// Flushes `out`, which `write` filled (`written`: whether it says it could). Returns the
// error that kept any of it from going out, or 0.
int FlushFailure(std::FILE* out, bool written) {
  if (!written || std::fflush(out) != 0 || std::ferror(out))
    return errno != 0 ? errno : EIO;
  return 0;
}

// Flushes and closes `out`, and says what failed.
bool Finish(std::FILE* out, bool written, bool sync, const std::string& name, std::string* error) {
  int failure = FlushFailure(out, written);
  if (failure == 0 && sync && fsync(fileno(out)) != 0)
    failure = errno;
  if (std::fclose(out) != 0 && failure == 0)
    failure = errno;
  if (failure != 0)
    *error = "cannot write " + name + ": " + std::strerror(failure);
  return failure == 0;
}

} // namespace

bool PlanOutput(const std::string& output, const std::vector<std::string>& inputs, OutputPlan* plan,
                std::string* error) {
  *plan = OutputPlan();
  plan->name = output == "-" ? "standard output" : output;
  struct stat target;
  bool exists = output == "-" ? fstat(1, &target) == 0 : stat(output.c_str(), &target) == 0;
  std::string input;
  if (exists && IsAnInput(target, inputs, &input)) {
    *error = "will not write the graph over " + input + ", which is one of the logs read";
    return false;
  }
  if (output == "-")
    return true;
  struct stat link;
  if (exists ? !S_ISREG(target.st_mode)
             : lstat(output.c_str(), &link) == 0 && S_ISLNK(link.st_mode)) {
    // A device, FIFO or terminal, or a link to a file that is yet to be made.
    plan->kind = OutputPlan::Direct;
    plan->path = output;
    return true;
  }
  plan->kind = OutputPlan::Replace;
  plan->path = output;
  plan->exists = exists;
  if (exists) {
    char resolved[PATH_MAX];
    if (realpath(output.c_str(), resolved) != nullptr)
      plan->path = resolved;
    plan->mode = target.st_mode & 07777;
    plan->owner = target.st_uid;
    plan->group = target.st_gid;
  }
  return true;
}

namespace {

bool WriteDirect(const OutputPlan& plan, const std::function<bool(std::FILE*)>& write,
                 std::string* error) {
  int descriptor = open(plan.path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOCTTY, 0666);
  std::FILE* out = descriptor < 0 ? nullptr : fdopen(descriptor, "wb");
  if (out == nullptr) {
    *error = "cannot write " + plan.name + ": " + std::strerror(errno);
    if (descriptor >= 0)
      close(descriptor);
    return false;
  }
  errno = 0;
  return Finish(out, write(out), false, plan.name, error);
}

// Makes the temporary file beside the one it will replace: a short name of fixed length, so
// that it fits wherever the file's own name does.
std::FILE* MakeTemporary(const OutputPlan& plan, std::string* error) {
  std::string temporary = Folder(plan.path) + "/.graph-XXXXXX";
  if (temporary.size() >= sizeof g_temporaryPath) {
    *error = "cannot write " + plan.name + ": " + std::strerror(ENAMETOOLONG);
    return nullptr;
  }
  std::memcpy(g_temporaryPath, temporary.c_str(), temporary.size() + 1);
  std::signal(SIGINT, RemoveTemporaryAndStop);
  std::signal(SIGTERM, RemoveTemporaryAndStop);
  int descriptor = mkstemp(g_temporaryPath);
  if (descriptor < 0) {
    *error = "cannot make a temporary file in " + Folder(plan.path) + ": " + std::strerror(errno);
    g_temporaryPath[0] = '\0';
    return nullptr;
  }
  // The new file keeps the old one's mode and owner; a new one gets what any new file would.
  if (plan.exists) {
    if (fchown(descriptor, plan.owner, plan.group) != 0) {
      // Only the owner's own files can be given away; the file is then the writer's.
    }
    fchmod(descriptor, plan.mode);
  } else {
    mode_t mask = umask(0);
    umask(mask);
    fchmod(descriptor, 0666 & ~mask);
  }
  std::FILE* out = fdopen(descriptor, "wb");
  if (out == nullptr) {
    *error = "cannot write " + plan.name + ": " + std::strerror(errno);
    close(descriptor);
  }
  return out;
}

bool WriteReplacing(const OutputPlan& plan, const std::function<bool(std::FILE*)>& write,
                    std::string* error) {
  std::FILE* out = MakeTemporary(plan, error);
  bool written = out != nullptr;
  if (written) {
    errno = 0;
    written = Finish(out, write(out), true, plan.name, error);
  }
  if (written && std::rename(g_temporaryPath, plan.path.c_str()) != 0) {
    *error = "cannot replace " + plan.name + ": " + std::strerror(errno);
    written = false;
  }
  if (!written && g_temporaryPath[0] != '\0')
    unlink(g_temporaryPath);
  g_temporaryPath[0] = '\0';
  std::signal(SIGINT, SIG_DFL);
  std::signal(SIGTERM, SIG_DFL);
  return written;
}

} // namespace

bool WriteOutput(const OutputPlan& plan, const std::function<bool(std::FILE*)>& write,
                 std::string* error) {
  if (plan.kind == OutputPlan::Direct)
    return WriteDirect(plan, write, error);
  if (plan.kind == OutputPlan::Replace)
    return WriteReplacing(plan, write, error);
  errno = 0;
  int failure = FlushFailure(stdout, write(stdout));
  if (failure != 0)
    *error = std::string("cannot write standard output: ") + std::strerror(failure);
  return failure == 0;
}
