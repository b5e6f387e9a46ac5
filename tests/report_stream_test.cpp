// The report stream: one flush per line, and the failed state after a write fails.
#include "report/report_stream.h"
#include "scratch_folder.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// A stream on `descriptor`, in a process that ignores the output signals as the viewer does
// where it starts.
ReportStream StreamOn(int descriptor) {
  IgnoreOutputSignals();
  ReportStream stream = {};
  stream.descriptor = descriptor;
  return stream;
}

void WriteLine(ReportStream* stream, const std::string& text) {
  WriteReportLine(stream, text.data(), text.size());
}

std::string Drain(int descriptor) {
  std::string bytes;
  char chunk[1024];
  fcntl(descriptor, F_SETFL, O_NONBLOCK);
  ssize_t got;
  while ((got = read(descriptor, chunk, sizeof chunk)) > 0)
    bytes.append(chunk, static_cast<size_t>(got));
  return bytes;
}

TEST(ReportStream, EachLineIsFlushedWithItsNewline) {
  int ends[2];
  ASSERT_EQ(pipe(ends), 0);
  ReportStream stream = StreamOn(ends[1]);
  WriteLine(&stream, "a; x = 3; y = -2; z = 7");
  EXPECT_EQ(Drain(ends[0]), "a; x = 3; y = -2; z = 7\n") << "the first line, at once";
  WriteLine(&stream, "");
  EXPECT_EQ(Drain(ends[0]), "\n") << "an empty line is its newline";
  EXPECT_FALSE(stream.failed);
  EXPECT_EQ(stream.pendingLength, 0u);
  close(ends[0]);
  close(ends[1]);
}

TEST(ReportStream, AFullDeviceFailsTheStreamAndKeepsTheLinePending) {
  ScratchFolder folder;
  std::string device = folder.MakeFullDevice("full");
  if (device.empty())
    GTEST_SKIP() << "making a device node needs root";
  int full = open(device.c_str(), O_WRONLY);
  ASSERT_GE(full, 0);
  ReportStream stream = StreamOn(full);
  WriteLine(&stream, "first");
  EXPECT_TRUE(stream.failed);
  EXPECT_EQ(std::string(stream.pending, stream.pendingLength), "first\n");
  WriteLine(&stream, "second");
  EXPECT_EQ(std::string(stream.pending, stream.pendingLength), "first\n")
      << "no later line is added once the stream has failed";
  close(full);
}

TEST(ReportStream, PendingBytesAreOfferedAgainButNoLaterLine) {
  int unread[2]; // a pipe whose reader has gone: its writes fail
  int ends[2];
  ASSERT_EQ(pipe(unread), 0);
  ASSERT_EQ(pipe(ends), 0);
  close(unread[0]);
  ReportStream stream = StreamOn(unread[1]);
  WriteLine(&stream, "first");
  ASSERT_TRUE(stream.failed);
  // The descriptor takes bytes again: the failed line's bytes go out at the next line's
  // flush, and that next line does not.
  stream.descriptor = ends[1];
  WriteLine(&stream, "second");
  EXPECT_EQ(Drain(ends[0]), "first\n");
  EXPECT_TRUE(stream.failed) << "the failed state is never left";
  WriteLine(&stream, "third");
  EXPECT_EQ(Drain(ends[0]), "");
  close(unread[1]);
  close(ends[0]);
  close(ends[1]);
}

TEST(ReportStream, APipeWithoutReaderFailsTheWriteAndNotTheProcess) {
  int ends[2];
  ASSERT_EQ(pipe(ends), 0);
  close(ends[0]);
  ReportStream stream = StreamOn(ends[1]);
  WriteLine(&stream, "nobody reads this"); // SIGPIPE would end the test here
  EXPECT_TRUE(stream.failed);
  close(ends[1]);
}

// Whether SIGPIPE and SIGXFSZ have their defaults in this process.
bool SignalsAtTheirDefaults() {
  struct sigaction pipe, size;
  sigaction(SIGPIPE, nullptr, &pipe);
  sigaction(SIGXFSZ, nullptr, &size);
  return pipe.sa_handler == SIG_DFL && size.sa_handler == SIG_DFL;
}

// Started again by the test below, this program answers once everything before main has run
// and before any test: exit status 0 when the signals are at their defaults.
constexpr const char* ProbeVariable = "GRAPHVIEW_PROBE_SIGNALS";
class SignalProbe : public testing::Environment {
  void SetUp() override {
    if (std::getenv(ProbeVariable) != nullptr)
      std::_Exit(SignalsAtTheirDefaults() ? 0 : 1);
  }
};
testing::Environment* const signalProbe = testing::AddGlobalTestEnvironment(new SignalProbe);

// Linking the report changes no signal of a program that does not ask (and so of the
// processes it starts): only IgnoreOutputSignals does.
TEST(ReportStream, LinkingItLeavesTheSignalsAlone) {
  pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    std::signal(SIGPIPE, SIG_DFL);
    std::signal(SIGXFSZ, SIG_DFL);
    setenv(ProbeVariable, "1", 1);
    execl("/proc/self/exe", "unit_tests", static_cast<char*>(nullptr));
    _exit(127);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
      << "SIGPIPE or SIGXFSZ ignored before main (status " << status << ")";
}

TEST(ReportStream, AClosedDescriptorFailsTheStream) {
  int descriptor = open("/dev/null", O_WRONLY);
  close(descriptor);
  ReportStream stream = StreamOn(descriptor);
  WriteLine(&stream, "lost");
  EXPECT_TRUE(stream.failed);
}

// Run in a child process: a file size limit of 4 bytes cuts the first write short after
// "abcd". Exits with 0 when the stream behaved.
void WriteCutShort() {
  std::signal(SIGXFSZ, SIG_IGN);
  FILE* file = std::tmpfile();
  rlimit limit = {4, 4};
  setrlimit(RLIMIT_FSIZE, &limit);
  ReportStream stream = StreamOn(fileno(file));
  WriteLine(&stream, "abcdefgh");
  bool kept = stream.failed && std::string(stream.pending, stream.pendingLength) == "efgh\n";
  WriteLine(&stream, "next");
  bool unchanged = std::string(stream.pending, stream.pendingLength) == "efgh\n";
  std::_Exit(kept && unchanged ? 0 : 1);
}

TEST(ReportStream, AWriteCutShortFailsTheStreamAndKeepsTheRest) {
  EXPECT_EXIT(WriteCutShort(), testing::ExitedWithCode(0), "");
}

} // namespace
