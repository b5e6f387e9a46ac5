// Writing the graph where --output says, without ever leaving half a graph or replacing what
// is not a graph file.
#pragma once

#include <cstdio>
#include <functional>
#include <string>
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
// `inputs` ("-": standard input), which writing would destroy.
bool PlanOutput(const std::string& output, const std::vector<std::string>& inputs, OutputPlan* plan,
                std::string* error);

// Writes the graph with `write` as the plan says. A replaced file is written whole to a
// temporary file in its folder and renamed over it, so that a viewer started meanwhile reads
// the old graph or the new one; an interrupt (SIGINT, SIGTERM) meanwhile removes the temporary
// file. Returns false, with `error` naming what failed, when anything could not be written.
bool WriteOutput(const OutputPlan& plan, const std::function<bool(std::FILE*)>& write,
                 std::string* error);
