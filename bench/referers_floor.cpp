// graphview-referers-floor LOG: the least a reader of combined logs can do for the graph, as a
// floor to measure the converter against: it splits each line's fields (three words, the
// bracketed time, the quoted request, the status, the bytes, the quoted referer; no escapes
// undone, nothing checked), and counts each distinct referer -> target pair in a flat table,
// by a 64-bit hash of the two. Prints the lines and the distinct pairs, which match what
// `mawk -F'"' '{ split($2, r, " "); n[$4 " " r[2]]++ }'` counts on the same log.
#include "referers/flat_counts.h"

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <string_view>
#include <unistd.h>
#include <vector>

using namespace referers;

namespace {

struct PairTraits {
  static size_t Hash(uint64_t key) { return static_cast<size_t>(key); }
  static uint64_t Empty() { return 0; } // a hash of 0 is counted as 1
};

// A hash of `bytes` eight at a time: the floor should cost what the bytes cost, no more.
uint64_t HashBytes(std::string_view bytes, uint64_t seed) {
  uint64_t hash = seed ^ bytes.size();
  size_t at = 0;
  for (; at + 8 <= bytes.size(); at += 8) {
    uint64_t word;
    std::memcpy(&word, bytes.data() + at, 8);
    hash = MixBits(hash ^ word);
  }
  uint64_t rest = 0;
  std::memcpy(&rest, bytes.data() + at, bytes.size() - at);
  return MixBits(hash ^ rest);
}

// The bytes of `line` from `at` up to the next `byte`, `at` moved past it; false when there
// is none.
bool Until(std::string_view line, size_t* at, char byte, std::string_view* field) {
  if (*at > line.size())
    return false;
  const void* found = std::memchr(line.data() + *at, byte, line.size() - *at);
  if (found == nullptr)
    return false;
  size_t end = static_cast<size_t>(static_cast<const char*>(found) - line.data());
  *field = line.substr(*at, end - *at);
  *at = end + 1;
  return true;
}

// Counts the pair of one combined line; false when its fields are not there.
bool CountLine(std::string_view line, FlatCounts<uint64_t, PairTraits>* pairs) {
  size_t at = 0;
  std::string_view field, request, referer;
  if (!Until(line, &at, '[', &field) || !Until(line, &at, ']', &field) ||
      !Until(line, &at, '"', &field) || !Until(line, &at, '"', &request) ||
      !Until(line, &at, '"', &field) || !Until(line, &at, '"', &referer))
    return false;
  size_t targetAt = 0;
  std::string_view method, target;
  if (!Until(request, &targetAt, ' ', &method))
    return false;
  if (!Until(request, &targetAt, ' ', &target))
    target = request.substr(targetAt);
  uint64_t key = HashBytes(referer, HashBytes(target, 0x9E3779B97F4A7C15ull));
  ++(*pairs)[key == 0 ? 1 : key];
  return true;
}

} // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: graphview-referers-floor LOG\n");
    return 2;
  }
  int file = open(argv[1], O_RDONLY);
  if (file < 0) {
    std::perror(argv[1]);
    return 2;
  }
  FlatCounts<uint64_t, PairTraits> pairs;
  std::vector<char> buffer(4u << 20);
  size_t held = 0;
  int64_t lines = 0, counted = 0;
  for (;;) {
    ssize_t got = read(file, buffer.data() + held, buffer.size() - held);
    if (got < 0) {
      std::perror(argv[1]);
      return 2;
    }
    held += static_cast<size_t>(got);
    std::string_view text(buffer.data(), held);
    size_t start = 0;
    for (;;) {
      const void* end = std::memchr(text.data() + start, '\n', text.size() - start);
      if (end == nullptr)
        break;
      size_t stop = static_cast<size_t>(static_cast<const char*>(end) - text.data());
      ++lines;
      counted += CountLine(text.substr(start, stop - start), &pairs);
      start = stop + 1;
    }
    if (got == 0) {
      if (start < held) {
        ++lines;
        counted += CountLine(text.substr(start), &pairs);
      }
      break;
    }
    std::memmove(buffer.data(), buffer.data() + start, held - start);
    held -= start;
    if (held == buffer.size())
      buffer.resize(buffer.size() * 2); // a line longer than the buffer
  }
  close(file);
  std::printf("%lld lines, %lld counted, %zu distinct pairs\n", static_cast<long long>(lines),
              static_cast<long long>(counted), pairs.size());
  return 0;
}
