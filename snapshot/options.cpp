/*
 * Turns the program's arguments into a CommandLine that holds either options ready for a run or
 * the reason there is none. ParseCommandLine has cli::ReadOptions pass option values to
 * TakeOption, which fills the Options in place, then settles the folder and the default picture,
 * and last lets CheckPaths compare the result with the disk. The helpers report a problem as a
 * string, empty when there is none. The disk is only looked at with stat, so a refused command
 * line leaves no file behind.
 */
#include "snapshot/options.h"

#include "cli/command_line.h"
#include "graph/graph_file.h"
#include "text/terminal_text.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <sys/stat.h>
#include <vector>

namespace snapshot {

// The extern declaration in the header gives this constant external linkage; a const pointer
// defined without it would be local to this file.
const char* const SnapshotVersion = GRAPHVIEW_VERSION;

// The defaults named here are plain text: graphview.png is set in ParseCommandLine and 60 in
// Options, so a change there has to be repeated here.
const char* const Usage =
    "Usage: graphview-snapshot [OPTION]... [FOLDER]\n"
    "Runs graphview on the graph in FOLDER (the current folder by default), saves its\n"
    "first frame as a PNG, passes its report through to standard output and closes its\n"
    "window. Without a display, or when the display refuses, it runs graphview on a\n"
    "virtual X server (Xvfb) of its own.\n"
    "\n"
    "  -o, --output=FILE      save the first frame as FILE (default graphview.png; with\n"
    "                         --gltf or --html and no -o, no picture is made)\n"
    "  -g, --gltf=FILE        write the scene as a glTF 2.0 file: binary glTF when FILE\n"
    "                         ends in .glb, else glTF text with its data inline\n"
    "      --html=FILE        write the scene as one HTML page that a browser opens\n"
    "                         from the file alone, with no server and no network\n"
    "  -s, --second=WHEN      lay the graph out as a start at WHEN would: seconds since\n"
    "                         1970 (UTC), or a UTC date such as 2025-12-22 or\n"
    "                         2025-12-22T06:30:00 (default: the current second)\n"
    "  -r, --report=FILE      write the report to FILE instead of standard output\n"
    "  -t, --timeout=SECONDS  end graphview if it shows no frame within SECONDS\n"
    "                         (default 60)\n"
    "  -h, --help             show this help and exit\n"
    "      --version          show the version and exit\n"
    "\n"
    "The second used is said on standard error and kept in the PNG (keyword\n"
    "graphview-second). Files are written whole, only when the run succeeds, and\n"
    "each is said last on standard error (\"wrote site.png\").\n"
    "Exit status: graphview's own status; 2 for a bad option, or a folder that is not\n"
    "there or holds no referer_final_b.txt; 124 when no frame was shown in time; 1 when\n"
    "the snapshot could not be made otherwise.\n";

namespace {

// The code of --html, which has no letter.
constexpr int HtmlOption = cli::FirstLongOnlyOption;

// Starts from a fresh CommandLine, so options taken before the error do not reach the caller.
CommandLine Refused(const std::string& error) {
  CommandLine line;
  line.request = CommandLine::UsageError;
  line.error = error;
  return line;
}

// Refuses a folder that is not there or holds no graph, and an output that cannot be written
// where it is named. Returns the reason, or an empty string.
std::string CheckPaths(const Options& options) {
  struct stat status;
  std::string folder = TerminalText(options.folder);
  if (stat(options.folder.c_str(), &status) != 0)
    return "no folder " + folder + ": " + std::strerror(errno);
  if (!S_ISDIR(status.st_mode))
    return folder + " is not a folder";
  // The viewer would create an empty graph file and show nothing; this tool is not the
  // viewer, and a picture of nothing is a mistake to be told, not a file to make.
  std::string graph = options.folder + "/" + GraphFileName;
  // stat follows symbolic links, so a link to a graph file passes and a dangling one is refused.
  if (stat(graph.c_str(), &status) != 0 || S_ISDIR(status.st_mode))
    return "no graph in " + folder + ": no file " + GraphFileName + " there";
  std::vector<std::string> outputs = {options.png, options.gltf, options.html, options.report};
  for (size_t i = 0; i < outputs.size(); ++i) {
    // An empty name means that output was not asked for.
    if (outputs[i].empty())
      continue;
    std::string output = TerminalText(outputs[i]);
    for (size_t j = i + 1; j < outputs.size(); ++j)
      if (outputs[i] == outputs[j])
        return "two outputs into one file, " + output;
    // A failing stat is no error here, since an output need not exist yet.
    if (stat(outputs[i].c_str(), &status) == 0 && S_ISDIR(status.st_mode))
      return output + " is a folder";
    size_t slash = outputs[i].rfind('/');
    // The slash stays in the parent so that the root works: "/a.png" gives "/", "out/a.png" gives
    // "out/", and "a.png" gives ".".
    std::string parent = slash == std::string::npos ? "." : outputs[i].substr(0, slash + 1);
    if (stat(parent.c_str(), &status) != 0 || !S_ISDIR(status.st_mode))
      return "no folder for " + output;
  }
  return {};
}

} // namespace

bool ParseTimeout(const char* text, double* seconds) {
  char* end = nullptr;
  // strtod sets errno on overflow but never clears it, so an older error would otherwise refuse a
  // good number.
  errno = 0;
  double value = std::strtod(text, &end);
  // Refuses text without a number, trailing characters ("60s") and values out of range; written as
  // !(value > 0), the test also catches NaN. 86400 itself is accepted.
  if (end == text || *end != '\0' || errno != 0 || !(value > 0) || value > 86400)
    return false;
  *seconds = value;
  return true;
}

namespace {

// Takes the second of --second into `options`; returns what is wrong with it, or an empty
// string.
std::string TakeSecond(const char* value, Options* options) {
  if (!ParseSecond(value, &options->second))
    return cli::NotA("a second or a date", value, SecondForms);
  // Set only after a successful parse; it tells a given second 0 from the default 0.
  options->secondGiven = true;
  return {};
}

// Takes `option` and its `value` into `options`; returns what is wrong with the value, or an
// empty string.
std::string TakeOption(int option, const char* value, Options* options) {
  switch (option) {
  case 'o':
    return cli::TakeFileName(value, "--output", &options->png);
  case 'g':
    return cli::TakeFileName(value, "--gltf", &options->gltf);
  case HtmlOption:
    return cli::TakeFileName(value, "--html", &options->html);
  case 'r':
    return cli::TakeFileName(value, "--report", &options->report);
  case 's':
    return TakeSecond(value, options);
  case 't':
    // A refused value leaves the earlier timeout in place, as ParseTimeout writes only on success.
    return ParseTimeout(value, &options->timeout) ? ""
                                                  : cli::NotA("a time limit in seconds", value);
  }
  return {};
}

} // namespace

CommandLine ParseCommandLine(int argc, char** argv) {
  // The last field is the code TakeOption switches on, so a new option needs a row here and a case
  // there, plus its letter in the short option string if it has one. The row of zeros ends the
  // table.
  static const option longOptions[] = {{"output", required_argument, nullptr, 'o'},
                                       {"gltf", required_argument, nullptr, 'g'},
                                       {"html", required_argument, nullptr, HtmlOption},
                                       {"second", required_argument, nullptr, 's'},
                                       {"report", required_argument, nullptr, 'r'},
                                       {"timeout", required_argument, nullptr, 't'},
                                       {nullptr, 0, nullptr, 0}};
  CommandLine line;
  Options& options = line.options;
  std::vector<std::string> operands;
  auto take = [&options](int option, const char* value) {
    return TakeOption(option, value, &options);
  };
  cli::Asked& asked = line;
  // Assigning through the base reference replaces only the cli::Asked part of the line and keeps
  // the options that the lambda has just filled in.
  asked = cli::ReadOptions(argc, argv, "o:g:s:r:t:", longOptions, take, &operands);
  // Leaves before the disk is checked, so --help works in a folder without a graph.
  if (line.request != CommandLine::Run)
    return line;
  if (operands.size() > 1)
    return Refused("one folder at most, not '" + TerminalText(operands[1]) + "' too");
  if (operands.size() == 1)
    options.folder = operands[0];
  // Comes before CheckPaths so that the default name is checked too: --report=graphview.png alone
  // is refused as two outputs into one file.
  if (options.png.empty() && options.gltf.empty() && options.html.empty())
    options.png = "graphview.png";
  std::string refused = CheckPaths(options);
  if (!refused.empty())
    return Refused(refused);
  return line;
}

} // namespace snapshot
