// Writing a program's output file without ever leaving half of it or replacing what is not a
// file of its own: graphview-referers' graph, and graphview-snapshot's picture, glTF file and
// report.
#pragma once

#include <cstdio>
#include <functional>
#include <string>
#include <string_view>
#include <sys/types.h>
#include <vector>

struct OutputPlan {
  enum Kind {
    StandardOutput, // "-"
    Direct,         // a device, FIFO, terminal or socket (or a link to one): written as it is
    Replace         // a regular file, new or existing: written beside it, then renamed over it
  };
  Kind kind = StandardOutput;
  std::string name;    // as given, for messages
  std::string path;    // for Replace, the file itself, its links followed
  bool exists = false; // for Replace, whether there is a file to replace
  mode_t mode = 0;     // for an existing file, its mode and owner, which the new one keeps
  uid_t owner = 0;
  gid_t group = 0;
};

// Decides how `output` is written. Refuses (false, with `error`) an output that is one of the
// `inputs` ("-": standard input), which writing would destroy, and an existing file that this
// user may not write. Another user's file that this one may write is written in place.
bool PlanOutput(const std::string& output, const std::vector<std::string>& inputs, OutputPlan* plan,
                std::string* error);

// Writes the output with `write` as the plan says. A replaced file is written whole to a
// temporary file in its folder and renamed over it, so that a viewer started meanwhile reads
// the old file or the new one; an interrupt, a kill or a closed terminal (SIGINT, SIGTERM,
// SIGHUP) meanwhile removes the temporary file. Returns false, with `error` naming what failed,
// when anything could not be written.
bool WriteOutput(const OutputPlan& plan, const std::function<bool(std::FILE*)>& write,
                 std::string* error);

// ---- An output kept only once the whole run has succeeded -------------------------------------

// A file opened now, written by anyone (a library by its path, a child process on the
// descriptor), and put in place by CommitPendingOutput. "-" is a file of that name here.
struct PendingOutput {
  std::string path;      // as given
  std::string writePath; // where it is written until then: the temporary file, or the file
                         // itself when it is written directly
  int descriptor = -1;   // open for writing on writePath, closed on exec
  OutputPlan plan;
};

// Opens `output` as PlanOutput would plan it (links followed, a device or FIFO written
// directly, a file's mode and owner kept), its temporary file recorded for
// RemovePendingTemporaries. Returns false, with `error`, when it cannot.
bool OpenPendingOutput(const std::string& output, PendingOutput* pending, std::string* error);

// Closes the pending file and renames it into place; one never opened is left alone. Returns
// false, with `error`, when that failed; its temporary file is then still recorded.
bool CommitPendingOutput(PendingOutput* pending, std::string* error);

// Removes every temporary file recorded and not yet committed. Safe in a signal handler, for a
// program that handles the signals itself.
void RemovePendingTemporaries();

// ---- Bytes to a descriptor ------------------------------------------------------------------

// Writes all of `bytes` to `descriptor`, again after an interrupted or short write. Returns
// false, with errno set (EIO for a descriptor that takes nothing), when it cannot: what was
// written before stays written.
bool WriteAll(int descriptor, std::string_view bytes);
