#include "output/output_file.h"

#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <iterator>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

// The temporary files not yet renamed into place, for a signal handler to remove: plain
// memory, each path written before its file exists. An empty path is a free slot.
constexpr int MaxTemporaries = 8;
char g_temporaryPaths[MaxTemporaries][PATH_MAX + 16];
volatile sig_atomic_t g_temporaryCount = 0;

// Holds every signal while the record changes, so that a handler never sees half of it.
struct SignalsHeld {
  SignalsHeld() {
    sigset_t all;
    sigfillset(&all);
    sigprocmask(SIG_BLOCK, &all, &saved);
  }
  ~SignalsHeld() { sigprocmask(SIG_SETMASK, &saved, nullptr); }
  sigset_t saved;
};

void RemoveTemporaryAndStop(int signal) {
  RemovePendingTemporaries();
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

// True when a file of group `group` made by this process could be given that group back.
bool MayGiveGroup(gid_t group) {
  if (geteuid() == 0 || getegid() == group)
    return true;
  std::vector<gid_t> groups(static_cast<size_t>(NGROUPS_MAX) + 1);
  int count = getgroups(static_cast<int>(groups.size()), groups.data());
  for (int i = 0; i < count; ++i)
    if (groups[static_cast<size_t>(i)] == group)
      return true;
  return false;
}

// Plans the file `output`, which `target` describes when it `exists`. Returns false, with
// `error`, for an existing file that this user may not write.
bool PlanFile(const std::string& output, bool exists, const struct stat& target, OutputPlan* plan,
              std::string* error) {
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
    // Replaced only when its user could write it, as cp and a shell redirection would: the
    // system says so when asked to open it for writing, with its modes, ACLs, a read-only
    // mount or an immutable file, and root may write any file, as its own shell does. The
    // rename alone would replace a read-only file, or another user's in a shared folder.
    int probe = open(output.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC);
    if (probe < 0) {
      *error = "cannot write " + plan->name + ": " + std::strerror(errno);
      return false;
    }
    close(probe);
    char resolved[PATH_MAX];
    if (realpath(output.c_str(), resolved) != nullptr)
      plan->path = resolved;
    plan->mode = target.st_mode & 07777;
    plan->owner = target.st_uid;
    plan->group = target.st_gid;
    // Another user's file that this one may write is written in place, as cp writes it: a
    // file made to replace it would be this user's, and could not be given back. So is a file
    // in a folder where no file can be made beside it.
    if ((geteuid() != 0 && target.st_uid != geteuid()) || !MayGiveGroup(target.st_gid) ||
        faccessat(AT_FDCWD, Folder(plan->path).c_str(), W_OK | X_OK, AT_EACCESS) != 0) {
      plan->kind = OutputPlan::Direct;
      plan->exists = false;
    }
  }
  return true;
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
  return output == "-" || PlanFile(output, exists, target, plan, error);
}

namespace {

// Opens a file that is written as it is, or -1 with `error` set.
int OpenDirect(const OutputPlan& plan, std::string* error) {
  int descriptor =
      open(plan.path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOCTTY | O_CLOEXEC, 0666);
  if (descriptor < 0)
    *error = "cannot write " + plan.name + ": " + std::strerror(errno);
  return descriptor;
}

bool WriteDirect(const OutputPlan& plan, const std::function<bool(std::FILE*)>& write,
                 std::string* error) {
  int descriptor = OpenDirect(plan, error);
  if (descriptor < 0)
    return false;
  std::FILE* out = fdopen(descriptor, "wb");
  if (out == nullptr) {
    *error = "cannot write " + plan.name + ": " + std::strerror(errno);
    close(descriptor);
    return false;
  }
  errno = 0;
  return Finish(out, write(out), false, plan.name, error);
}

// Makes the temporary file beside the one it will replace, records it in `*temporary` and
// returns its descriptor, or -1 with `error` set. Its name is short and of fixed length, so
// that it fits wherever the file's own name does.
int MakeTemporary(const OutputPlan& plan, std::string* temporary, std::string* error) {
  std::string pattern = Folder(plan.path) + "/.graph-XXXXXX";
  if (pattern.size() >= sizeof g_temporaryPaths[0]) {
    *error = "cannot write " + plan.name + ": " + std::strerror(ENAMETOOLONG);
    return -1;
  }
  int descriptor = -1;
  {
    SignalsHeld held;
    int slot = 0;
    while (slot < g_temporaryCount && g_temporaryPaths[slot][0] != '\0')
      ++slot;
    if (slot == MaxTemporaries) {
      *error = "cannot write " + plan.name + ": too many files at once";
      return -1;
    }
    std::memcpy(g_temporaryPaths[slot], pattern.c_str(), pattern.size() + 1);
    if (slot == g_temporaryCount)
      g_temporaryCount = slot + 1;
    descriptor = mkostemp(g_temporaryPaths[slot], O_CLOEXEC);
    if (descriptor < 0)
      g_temporaryPaths[slot][0] = '\0';
    else
      *temporary = g_temporaryPaths[slot];
  }
  if (descriptor < 0) {
    *error = "cannot make a temporary file in " + Folder(plan.path) + ": " + std::strerror(errno);
    return -1;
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
  return descriptor;
}

// Takes `temporary` off the record: it has been renamed into place or removed.
void ForgetTemporary(const std::string& temporary) {
  SignalsHeld held;
  for (int slot = 0; slot < g_temporaryCount; ++slot)
    if (temporary == g_temporaryPaths[slot])
      g_temporaryPaths[slot][0] = '\0';
}

// The signals that end a run from outside: an interrupt, a kill, and a terminal closed. Each
// removes the temporary file first, unless the run was started with it ignored (nohup, a
// background job), which stays so.
const int EndingSignals[] = {SIGINT, SIGTERM, SIGHUP};

struct SignalsCaught {
  SignalsCaught() {
    for (size_t i = 0; i < std::size(EndingSignals); ++i) {
      struct sigaction removing {};
      removing.sa_handler = RemoveTemporaryAndStop;
      sigemptyset(&removing.sa_mask);
      sigaction(EndingSignals[i], nullptr, &saved[i]);
      if (saved[i].sa_handler != SIG_IGN)
        sigaction(EndingSignals[i], &removing, nullptr);
    }
  }
  ~SignalsCaught() {
    for (size_t i = 0; i < std::size(EndingSignals); ++i)
      sigaction(EndingSignals[i], &saved[i], nullptr);
  }
  struct sigaction saved[std::size(EndingSignals)];
};

// Has the file that `plan` replaces let go of its cached pages, on a thread of its own while
// the new one is written; join the thread before the rename. The old file's last link goes
// with the rename, which otherwise drops its pages itself: for a graph of a hundred megabytes
// that was most of the rename's time, spent after the file was written. Only a hint: the old
// file's bytes stay as they are, and a reader of it reads them again from the disk.
std::thread LetOldFileGo(const OutputPlan& plan) {
  if (!plan.exists)
    return std::thread();
  int old = open(plan.path.c_str(), O_RDONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (old < 0)
    return std::thread();
  return std::thread([old] {
    posix_fadvise(old, 0, 0, POSIX_FADV_DONTNEED);
    close(old);
  });
}

bool WriteReplacing(const OutputPlan& plan, const std::function<bool(std::FILE*)>& write,
                    std::string* error) {
  SignalsCaught caught;
  std::thread lettingGo = LetOldFileGo(plan);
  std::string temporary;
  int descriptor = MakeTemporary(plan, &temporary, error);
  std::FILE* out = descriptor < 0 ? nullptr : fdopen(descriptor, "wb");
  if (out == nullptr && descriptor >= 0) {
    *error = "cannot write " + plan.name + ": " + std::strerror(errno);
    close(descriptor);
  }
  bool written = out != nullptr;
  if (written) {
    errno = 0;
    written = Finish(out, write(out), true, plan.name, error);
  }
  if (lettingGo.joinable())
    lettingGo.join();
  if (written && std::rename(temporary.c_str(), plan.path.c_str()) != 0) {
    *error = "cannot replace " + plan.name + ": " + std::strerror(errno);
    written = false;
  }
  if (!written && !temporary.empty())
    unlink(temporary.c_str());
  ForgetTemporary(temporary);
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

bool OpenPendingOutput(const std::string& output, PendingOutput* pending, std::string* error) {
  *pending = PendingOutput();
  pending->path = output;
  pending->plan.name = output;
  struct stat target;
  if (!PlanFile(output, stat(output.c_str(), &target) == 0, target, &pending->plan, error))
    return false;
  if (pending->plan.kind == OutputPlan::Direct) {
    pending->writePath = pending->plan.path;
    pending->descriptor = OpenDirect(pending->plan, error);
  } else {
    pending->descriptor = MakeTemporary(pending->plan, &pending->writePath, error);
  }
  return pending->descriptor >= 0;
}

bool CommitPendingOutput(PendingOutput* pending, std::string* error) {
  if (pending->descriptor < 0)
    return true;
  bool replace = pending->plan.kind == OutputPlan::Replace;
  int failure = replace && fsync(pending->descriptor) != 0 ? errno : 0;
  if (close(pending->descriptor) != 0 && failure == 0)
    failure = errno;
  pending->descriptor = -1;
  if (failure != 0) {
    *error = "cannot write " + pending->plan.name + ": " + std::strerror(failure);
    return false;
  }
  if (!replace)
    return true;
  if (std::rename(pending->writePath.c_str(), pending->plan.path.c_str()) != 0) {
    *error = "cannot replace " + pending->plan.name + ": " + std::strerror(errno);
    return false;
  }
  ForgetTemporary(pending->writePath);
  return true;
}

void RemovePendingTemporaries() {
  for (int slot = 0; slot < g_temporaryCount; ++slot)
    if (g_temporaryPaths[slot][0] != '\0')
      unlink(g_temporaryPaths[slot]);
}

bool WriteAll(int descriptor, std::string_view bytes) {
  size_t done = 0;
  while (done < bytes.size()) {
    ssize_t written = write(descriptor, bytes.data() + done, bytes.size() - done);
    if (written < 0 && errno == EINTR)
      continue;
    if (written <= 0) {
      if (written == 0)
        errno = EIO;
      return false;
    }
    done += static_cast<size_t>(written);
  }
  return true;
}
