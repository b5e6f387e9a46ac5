#include "snapshot/graph_check.h"

#include "graph/graph_file.h"
#include "layout/grid_sharing.h"
#include "text/terminal_text.h"

#include <sys/stat.h>

namespace snapshot {

namespace {

// More nodes than this are not laid out again to count the ones that share a point: the
// viewer itself would take minutes over such a graph, and the count would not change what
// the warning says.
constexpr int64_t MostNodesCounted = 10000000;

// Whether `line` is a count as a person writes one: blanks, an optional sign, at least one
// digit, and nothing after but blanks. The viewer reads any line as a count (`pages` is 0,
// `127.0.0.1 - -` is 127); only such a line says the file was meant as a graph.
bool IsCountLine(const char* line) {
  const char* at = line;
  while (*at == ' ' || *at == '\t')
    ++at;
  if (*at == '+' || *at == '-')
    ++at;
  const char* digits = at;
  while (*at >= '0' && *at <= '9')
    ++at;
  if (at == digits)
    return false;
  while (*at == ' ' || *at == '\t')
    ++at;
  return *at == '\0';
}

// The start of a line to show in a message: a log line or a page's markup can be long.
std::string Shortened(const std::string& line) {
  constexpr size_t Shown = 40;
  return line.size() <= Shown ? line : line.substr(0, Shown) + "...";
}

} // namespace

bool LookAtGraphFile(const std::string& path, GraphFileShape* look) {
  *look = GraphFileShape();
  // Only a regular file is read twice as it is. And the viewer's opener makes a missing file,
  // which this look must not.
  struct stat status;
  if (stat(path.c_str(), &status) != 0)
    return true;
  if (!S_ISREG(status.st_mode))
    return false;
  GraphReader reader;
  OpenGraphReader(&reader, path.c_str());
  if (PeekTextByte(&reader) < 0) {
    CloseGraphReader(&reader);
    return true;
  }
  look->empty = false;
  char line[LineBufferSize];
  ReadLine(&reader, line);
  look->firstLine = line;
  look->nodes = ParseCount(line);
  look->nodesTaken = true;
  while (look->linesForNodes < look->nodes && PeekTextByte(&reader) >= 0) {
    ReadLine(&reader, line);
    ++look->linesForNodes;
  }
  ReadLine(&reader, line);
  look->edges = ParseCount(line);
  CloseGraphReader(&reader);
  return true;
}

std::vector<std::string> GraphFileWarnings(const GraphFileShape& look, const std::string& shownPath,
                                           uint32_t second) {
  std::vector<std::string> warnings;
  if (look.empty)
    return warnings;
  std::string file = TerminalText(shownPath);
  std::string nodes = std::to_string(look.nodes);
  if (!IsCountLine(look.firstLine.c_str()))
    warnings.push_back("warning: " + file + " does not look like a graph: its first line, \"" +
                       TerminalText(Shortened(look.firstLine)) +
                       "\", is not a number of nodes; graphview reads it as " + nodes +
                       (look.nodes == 1 ? " node" : " nodes") + " and draws that");
  else if (look.nodesTaken && look.linesForNodes < look.nodes)
    warnings.push_back("warning: " + file + " does not look like a graph: it says " + nodes +
                       " nodes, but has " + std::to_string(look.linesForNodes) +
                       " lines after the first; graphview draws the others with empty names");
  if (look.nodes > 1 && look.nodes <= MostNodesCounted) {
    int64_t sharing = SharingNodes(second, look.nodes);
    if (sharing > 0)
      warnings.push_back(std::to_string(sharing) + " of the " + nodes +
                         " nodes share a grid point with another node at this second, inside "
                         "its sphere");
  }
  return warnings;
}

} // namespace snapshot
