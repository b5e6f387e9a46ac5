// Opening the graph file when its name is a symbolic link: an existing file is read through
// the link, but a missing one is only ever created as a new file of that name, never at the
// place a link points to. Run as root in a folder where someone left a link to
// /etc/nologin, the viewer must not create that file.
#include "case_name.h"
#include "graph/graph_file.h"
#include "scratch_folder.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <memory>
#include <string>

namespace {

struct LinkCase {
  const char* name;
  const char* target;          // what the link points to, inside the scratch folder
  const char* targetBytes;     // written to the target first; nullptr: the target is missing
  const char* firstLine;       // the first line the reader delivers
  bool targetExistsAfterwards; // false: the open created nothing
};

const LinkCase linkCases[] = {
    {"a link to an existing file is read through", "elsewhere/graph.txt", "2\na\nb\n", "2", true},
    {"a link to a relative existing file", "graph.txt", "7\n", "7", true},
    {"a dangling link creates nothing", "elsewhere/nologin", nullptr, "", false},
    {"a dangling link into a missing folder", "missing/nologin", nullptr, "", false},
    {"a link to a dangling link creates nothing", "second-link", nullptr, "", false},
};

class GraphFileLink : public testing::TestWithParam<LinkCase> {};

TEST_P(GraphFileLink, OpensThroughLinksButCreatesOnlyTheNamedFile) {
  const LinkCase& c = GetParam();
  ScratchFolder folder;
  ASSERT_EQ(mkdir(folder.Path("elsewhere").c_str(), 0700), 0);
  if (c.targetBytes != nullptr)
    folder.Write(c.target, c.targetBytes);
  if (std::string(c.target) == "second-link") {
    ASSERT_EQ(symlink("elsewhere/nologin", folder.Path("second-link").c_str()), 0);
  }
  std::string name = folder.Path("referer_final_b.txt");
  ASSERT_EQ(symlink(c.target, name.c_str()), 0);

  // On the heap: the reader holds its 64 KiB read buffer.
  auto reader = std::make_unique<GraphReader>();
  OpenGraphReader(reader.get(), name.c_str());
  char line[LineBufferSize];
  ReadLine(reader.get(), line);
  CloseGraphReader(reader.get());

  EXPECT_STREQ(line, c.firstLine) << c.name;
  struct stat status;
  EXPECT_EQ(lstat(name.c_str(), &status), 0) << c.name << ": the link is gone";
  EXPECT_TRUE(S_ISLNK(status.st_mode)) << c.name << ": the link was replaced";
  EXPECT_EQ(stat(folder.Path("elsewhere/nologin").c_str(), &status) == 0, false)
      << c.name << ": the link's target was created";
  EXPECT_EQ(stat(name.c_str(), &status) == 0, c.targetExistsAfterwards) << c.name;
  if (c.targetBytes != nullptr) {
    EXPECT_EQ(ReadFile(folder.Path(c.target)), c.targetBytes) << c.name << ": target changed";
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, GraphFileLink, testing::ValuesIn(linkCases),
                         [](const auto& info) { return CaseName(info.param.name); });

} // namespace
