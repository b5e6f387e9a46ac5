// The two command-line programs' libraries in one binary: each keeps its names (its Options,
// its Usage, its reading of the command line) in a namespace of its own, so that linking both
// breaks no definition of the other; and the same mistake on either command line is refused in
// the same words.
#include "command_words.h"
#include "graph/graph_file.h"
#include "referers/options.h"
#include "scratch_folder.h"
#include "snapshot/options.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

struct RefusalCase {
  std::vector<std::string> arguments;
  std::string error;
};

TEST(CommandLines, TheSameMistakeIsRefusedInTheSameWords) {
  const RefusalCase cases[] = {
      {{"-Zh"}, "unknown option -Z"},
      {{"-Z"}, "unknown option -Z"},
      {{"--nonsense"}, "unknown option --nonsense"},
      {{"--help=x"}, "option --help takes no value"},
      {{"-o"}, "option -o needs a value"},
      {{"--output"}, "option --output needs a value"},
  };
  ScratchFolder folder;
  folder.Write(GraphFileName, "0\n0\n");
  WorkingDirectory inFolder(folder.path);
  for (const RefusalCase& c : cases) {
    CommandWords converterWords("graphview-referers", c.arguments);
    referers::CommandLine converter =
        referers::ParseCommandLine(converterWords.argc(), converterWords.argv());
    CommandWords snapshotWords("graphview-snapshot", c.arguments);
    snapshot::CommandLine snapshot =
        snapshot::ParseCommandLine(snapshotWords.argc(), snapshotWords.argv());
    std::string row = c.arguments[0];
    EXPECT_EQ(converter.request, referers::CommandLine::UsageError) << row << ": converter";
    EXPECT_EQ(converter.error, c.error) << row << ": converter";
    EXPECT_EQ(snapshot.request, snapshot::CommandLine::UsageError) << row << ": snapshot";
    EXPECT_EQ(snapshot.error, c.error) << row << ": snapshot";
  }
}

TEST(CommandLines, EachProgramKeepsItsOwnOptionsAndHelp) {
  referers::Options converter;
  snapshot::Options snapshot;
  EXPECT_EQ(converter.output, GraphFileName);
  EXPECT_EQ(snapshot.folder, ".");
  EXPECT_NE(std::string(referers::Usage), std::string(snapshot::Usage));
  EXPECT_NE(std::string(referers::Usage).find("graphview-referers"), std::string::npos);
  EXPECT_NE(std::string(snapshot::Usage).find("graphview-snapshot"), std::string::npos);
}

} // namespace
