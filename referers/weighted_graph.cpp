#include "referers/weighted_graph.h"

#include "referers/page_names.h"
#include "referers/run_at_once.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <unordered_set>

namespace referers {

namespace {

// Another site's node is named by scheme and host alone ("https://www.example.com", or
// "//evil.example" for a referer without a scheme); a page is a path, or a host and a path,
// and has its first "/" before any "://".
bool IsOtherSite(const std::string& name) {
  if (name.compare(0, 2, "//") == 0)
    return name.find('/', 2) == std::string::npos;
  size_t scheme = name.find("://");
  return scheme != std::string::npos && scheme < name.find('/');
}

// `edges` ordered by source, then destination: by counting the edges of each source, which
// places each where its source's run begins, then sorting each run, short as a node's edges
// are. A graph of hundreds of thousands of edges spent most of its layout in a sort of all.
void SortBySource(PlacedEdges* edges, size_t nodes) {
  std::vector<size_t> start(nodes + 1, 0);
  for (const auto& edge : *edges)
    ++start[edge.first + 1];
  for (size_t node = 0; node < nodes; ++node)
    start[node + 1] += start[node];
  std::vector<int> destinations(edges->size());
  std::vector<size_t> next(start.begin(), start.end() - 1);
  for (const auto& edge : *edges)
    destinations[next[edge.first]++] = edge.second;
  for (size_t node = 0; node < nodes; ++node) {
    std::sort(destinations.begin() + static_cast<ptrdiff_t>(start[node]),
              destinations.begin() + static_cast<ptrdiff_t>(start[node + 1]));
    for (size_t at = start[node]; at < start[node + 1]; ++at)
      (*edges)[at] = {static_cast<int>(node), destinations[at]};
  }
}

// Puts runs of destinations (places among `kept` nodes) in order, each destination once at
// its run's front, with its requests summed when they are weighed: by a mark for each kept
// node where a run is long beside them, which then costs one pass over the marks, and
// otherwise by sorting the run. A graph of millions of edges among a few thousand nodes has
// runs of hundreds, which the marks order several times faster than a sort.
class RunOrder {
public:
  RunOrder(size_t kept, bool weighed) : kept_(kept), weighed_(weighed) {}

  // Orders the `length` destinations at `run` (and their `requests`, when weighed); returns
  // how many distinct ones the run now begins with.
  size_t Distinct(int* run, int64_t* requests, size_t length) {
    return length * 16 >= kept_ ? ByMarks(run, requests, length) : BySorting(run, requests, length);
  }

private:
  // Distinct for a long run: each destination marked (its requests summed), then the marks
  // read in order back into the run.
  size_t ByMarks(int* run, int64_t* requests, size_t length) {
    if (marks_.empty()) {
      marks_.assign((kept_ + 63) / 64, 0);
      if (weighed_)
        sums_.assign(kept_, 0);
    }
    for (size_t at = 0; at < length; ++at) {
      size_t destination = size_t(run[at]);
      marks_[destination >> 6] |= uint64_t(1) << (destination & 63);
      if (weighed_)
        sums_[destination] += requests[at];
    }
    // The run is all in the marks now, so that it can be written over from its front.
    size_t distinct = 0;
    for (size_t word = 0; word < marks_.size(); ++word) {
      for (uint64_t bits = marks_[word]; bits != 0; bits &= bits - 1) {
        size_t destination = word * 64 + size_t(__builtin_ctzll(bits));
        run[distinct] = static_cast<int>(destination);
        if (weighed_) {
          requests[distinct] = sums_[destination];
          sums_[destination] = 0;
        }
        ++distinct;
      }
      marks_[word] = 0;
    }
    return distinct;
  }

  // Distinct for a short run: the run sorted, and each destination's repeats summed into it.
  size_t BySorting(int* run, int64_t* requests, size_t length) {
    if (!weighed_) {
      std::sort(run, run + length);
      return static_cast<size_t>(std::unique(run, run + length) - run);
    }
    sorted_.clear();
    for (size_t at = 0; at < length; ++at)
      sorted_.push_back({run[at], requests[at]});
    std::sort(sorted_.begin(), sorted_.end(),
              [](const auto& a, const auto& b) { return a.first < b.first; });
    size_t distinct = 0;
    for (size_t at = 0; at < length; ++at) {
      if (distinct > 0 && run[distinct - 1] == sorted_[at].first) {
        requests[distinct - 1] += sorted_[at].second;
        continue;
      }
      run[distinct] = sorted_[at].first;
      requests[distinct] = sorted_[at].second;
      ++distinct;
    }
    return distinct;
  }

  size_t kept_;
  bool weighed_;
  std::vector<uint64_t> marks_;                 // a bit a kept node, all clear between runs
  std::vector<int64_t> sums_;                   // by kept node, all 0 between runs
  std::vector<std::pair<int, int64_t>> sorted_; // a weighed run being sorted
};

// The bytes of the lines of `edges`, each name's bytes in `lengths`, counted on `jobs` threads.
uint64_t EdgeLineBytes(const std::vector<size_t>& lengths, const PlacedEdges& edges, size_t jobs) {
  const size_t pieces = jobs * 4, perPiece = edges.size() / pieces + 1;
  std::vector<uint64_t> bytes(pieces, 0);
  RunAtOnce(pieces, static_cast<int>(jobs), [&](size_t piece) {
    size_t from = std::min(piece * perPiece, edges.size());
    size_t to = std::min(from + perPiece, edges.size());
    for (size_t at = from; at < to; ++at)
      bytes[piece] += lengths[size_t(edges[at].first)] + lengths[size_t(edges[at].second)] + 2;
  });
  uint64_t all = 0;
  for (uint64_t piece : bytes)
    all += piece;
  return all;
}

// Has the file system set aside the `bytes` that are about to be written to `out` from where
// it stands, without changing its size: a file of a hundred megabytes written into room set
// aside took two thirds of the time it took when each page's room was found as it came. Only
// a hint, which a pipe or a terminal, or a file system without it, refuses.
void ReserveRoom(std::FILE* out, uint64_t bytes) {
  if (bytes == 0 || std::fflush(out) != 0)
    return;
  int descriptor = fileno(out);
  off_t at = lseek(descriptor, 0, SEEK_CUR);
  if (at >= 0)
    fallocate(descriptor, FALLOC_FL_KEEP_SIZE, at, static_cast<off_t>(bytes));
}

// The edges' lines are put together in runs of this many edges, a buffer of some 400 KB.
constexpr size_t EdgesPerRun = 1u << 13;
// The pages written are handed to the disk 2 MB at a time: what is left for the sync at the end
// is then a few megabytes at most.
constexpr int64_t SyncBytes = 2 << 20;

using LineBuffer = std::vector<char, UnzeroedAllocator<char>>;

// The lines of the edges from `from` to `to` (each edge's source name, then its destination
// name, a line each) into `text`, sized to them first: copied name by name into room of the
// right size, where a string grown by appends spent most of its time checking and moving.
// `lengths` holds each name's bytes.
void PutEdgeLines(const std::vector<std::string>& names, const std::vector<size_t>& lengths,
                  const PlacedEdges& edges, size_t from, size_t to, LineBuffer* text) {
  size_t bytes = 0;
  for (size_t at = from; at < to; ++at)
    bytes += lengths[size_t(edges[at].first)] + lengths[size_t(edges[at].second)] + 2;
  // Grown with room to spare, and without copying what it held: it is all written over.
  if (bytes > text->capacity()) {
    text->clear();
    text->reserve(bytes + bytes / 4);
  }
  text->resize(bytes);
  char* into = text->data();
  for (size_t at = from; at < to; ++at)
    for (int node : {edges[at].first, edges[at].second}) {
      std::memcpy(into, names[size_t(node)].data(), lengths[size_t(node)]);
      into += lengths[size_t(node)];
      *into++ = '\n';
    }
}

// Hands the pages of a file written as it goes on to the disk, a few megabytes at a time from
// where the writing began: the file is synced before it replaces the one there, and the sync
// then finds little left. With `ownThread`, on a thread of its own, so that the thread that
// writes only writes (handing pages on cost it about a fifth of its time). Only a hint, given
// only for a regular file.
class PagesHandedOn {
public:
  PagesHandedOn(std::FILE* out, bool ownThread) {
    struct stat status;
    descriptor_ = fileno(out);
    if (descriptor_ < 0 || std::fflush(out) != 0 || fstat(descriptor_, &status) != 0 ||
        !S_ISREG(status.st_mode) || (start_ = lseek(descriptor_, 0, SEEK_CUR)) < 0) {
      descriptor_ = -1;
      return;
    }
    if (!ownThread)
      return;
    thread_ = std::thread([this] {
      std::unique_lock<std::mutex> lock(mutex_);
      for (;;) {
        changed_.wait(lock, [&] { return done_ || Behind() - handed_ >= SyncBytes; });
        if (done_)
          return;
        int64_t from = handed_, to = Behind();
        handed_ = to;
        lock.unlock();
        sync_file_range(descriptor_, start_ + from, to - from, SYNC_FILE_RANGE_WRITE);
        lock.lock();
      }
    });
  }
  PagesHandedOn(const PagesHandedOn&) = delete;
  PagesHandedOn& operator=(const PagesHandedOn&) = delete;
  // Stops handing pages on; what is left is the sync's.
  ~PagesHandedOn() {
    if (!thread_.joinable())
      return;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      done_ = true;
    }
    changed_.notify_one();
    thread_.join();
  }

  // Where the pages handed on end: short of the last ones written by a margin (in whole pages
  // of 2 MB, as large as the page cache may keep a file's), which the writing may still be
  // filling, and which would wait for the disk once handed on.
  int64_t Behind() const {
    constexpr int64_t Margin = 2 << 20, Page = 2 << 20;
    return written_ < Margin ? 0 : (start_ + written_ - Margin) / Page * Page - start_;
  }

  // Says that `bytes` more were written.
  void Written(size_t bytes) {
    if (descriptor_ < 0)
      return;
    if (!thread_.joinable()) {
      written_ += int64_t(bytes);
      if (written_ - handed_ >= SyncBytes) {
        sync_file_range(descriptor_, start_ + handed_, written_ - handed_, SYNC_FILE_RANGE_WRITE);
        handed_ = written_;
      }
      return;
    }
    {
      std::lock_guard<std::mutex> lock(mutex_);
      written_ += int64_t(bytes);
    }
    changed_.notify_one();
  }

private:
  int descriptor_ = -1;
  off_t start_ = 0;
  std::mutex mutex_;
  std::condition_variable changed_;
  int64_t written_ = 0, handed_ = 0; // bytes from start_
  bool done_ = false;
  std::thread thread_;
};

// Writes the lines of `edges` (by their places among `names`, each name's bytes in `lengths`)
// to `out`, in order: in runs of
// EdgesPerRun edges put together on `jobs - 1` threads, each run into a buffer of a ring of
// twice as many, and written by this thread as soon as it is ready, so that the writing, which
// bounds the step, starts once the first run is put together rather than a round of them, and
// the buffers, a few megabytes, are filled again rather than made anew for each round. A graph
// of millions of edges is a hundred megabytes of lines. Returns false when a write failed;
// nothing more is put together or written after it.
bool WriteEdgeLines(std::FILE* out, const std::vector<std::string>& names,
                    const std::vector<size_t>& lengths, const PlacedEdges& edges, size_t jobs,
                    const std::function<void()>& underWay) {
  const size_t runs = (edges.size() + EdgesPerRun - 1) / EdgesPerRun;
  auto runEdges = [&](size_t run, size_t* from, size_t* to) {
    *from = run * EdgesPerRun;
    *to = std::min(*from + EdgesPerRun, edges.size());
  };
  if (runs == 0) {
    if (underWay)
      underWay();
    return true;
  }
  const size_t putters = std::min(jobs, runs) > 1 ? std::min(jobs, runs) - 1 : 0;
  PagesHandedOn handedOn(out, putters > 0);
  auto send = [&](const LineBuffer& text) {
    if (std::fwrite(text.data(), 1, text.size(), out) != text.size())
      return false;
    handedOn.Written(text.size());
    return true;
  };
  if (putters == 0) {
    if (underWay)
      underWay();
    LineBuffer text;
    for (size_t run = 0, from, to; run < runs; ++run) {
      runEdges(run, &from, &to);
      PutEdgeLines(names, lengths, edges, from, to, &text);
      if (!send(text))
        return false;
    }
    return true;
  }
  // A run goes into slot `run % slots` once the run before it there is written. Each slot has a
  // lock of its own, which only its putter and this thread wait on: with one lock for all, every
  // run written woke every putter waiting for room, and the writing waited on them.
  struct Slot {
    std::mutex mutex;
    std::condition_variable changed;
    size_t filled = SIZE_MAX; // the run the buffer holds, put together
    size_t sent = SIZE_MAX;   // the run last written from it
    LineBuffer text;
  };
  const size_t slots = std::min(runs, 2 * putters);
  std::vector<Slot> ring(slots);
  std::atomic<bool> failed{false};
  std::atomic<size_t> next{0};
  auto put = [&] {
    for (size_t run, from, to; (run = next++) < runs;) {
      Slot& slot = ring[run % slots];
      {
        std::unique_lock<std::mutex> lock(slot.mutex);
        slot.changed.wait(lock, [&] {
          return failed || run < slots || (slot.sent != SIZE_MAX && slot.sent + slots >= run);
        });
        if (failed)
          return;
      }
      runEdges(run, &from, &to);
      PutEdgeLines(names, lengths, edges, from, to, &slot.text);
      {
        std::lock_guard<std::mutex> lock(slot.mutex);
        slot.filled = run;
      }
      slot.changed.notify_all();
    }
  };
  std::vector<std::thread> threads;
  for (size_t t = 0; t < putters; ++t)
    threads.emplace_back(put);
  if (underWay)
    underWay();
  bool ok = true;
  for (size_t run = 0; run < runs && ok; ++run) {
    Slot& slot = ring[run % slots];
    {
      std::unique_lock<std::mutex> lock(slot.mutex);
      slot.changed.wait(lock, [&] { return slot.filled == run; });
    }
    ok = send(slot.text);
    {
      std::lock_guard<std::mutex> lock(slot.mutex);
      slot.sent = run;
    }
    slot.changed.notify_all();
  }
  if (!ok) {
    failed = true;
    for (Slot& slot : ring) {
      { std::lock_guard<std::mutex> lock(slot.mutex); }
      slot.changed.notify_all();
    }
  }
  for (std::thread& thread : threads)
    thread.join();
  return ok;
}

} // namespace

int WeightedGraph::Node(const std::string& name) {
  size_t known = names_.size();
  int id = static_cast<int>(ids_.Intern(name, &names_));
  if (names_.size() == known)
    return id;
  requests_.push_back(0);
  referrals_.push_back(0);
  isPage_.push_back(false);
  return id;
}

int WeightedGraph::FindNode(const std::string& name) const {
  uint32_t id = ids_.Find(name, names_);
  return id == UINT32_MAX ? -1 : static_cast<int>(id);
}

void WeightedGraph::Add(const std::string& page, const std::string& referer, int64_t requests) {
  int destination = Node(page);
  AddRequests(destination, referer.empty() ? -1 : Node(referer), requests);
}

void WeightedGraph::AddRequests(int page, int referer, int64_t requests) {
  requests_[page] += requests;
  isPage_[page] = true;
  if (referer < 0)
    return;
  referrals_[referer] += requests;
  uint64_t key = uint64_t(uint32_t(referer)) << 32 | uint32_t(page);
  edges_[key] += requests;
}

void WeightedGraph::AddToNode(int node, int64_t requests, int64_t referrals, bool page) {
  requests_[node] += requests;
  referrals_[node] += referrals;
  if (page)
    isPage_[node] = true;
}

void WeightedGraph::TakeEdgeLists(std::vector<EdgeList> lists) {
  threads_ = std::max(threads_, lists.size());
  for (EdgeList& list : lists)
    lists_.push_back(std::move(list));
}

// Calls `visit(key, requests)` for each edge of `piece` of the graph's edges: its table of
// the edges added one by one, then each of its lists.
template <typename Visit> void WeightedGraph::VisitEdgesOf(size_t piece, const Visit& visit) const {
  if (piece == 0) {
    for (const auto& [key, requests] : edges_)
      visit(key, requests);
    return;
  }
  for (const auto& [key, requests] : lists_[piece - 1])
    visit(key, requests);
}

size_t WeightedGraph::Edges() const {
  size_t edges = edges_.size();
  bool listed = false;
  for (const EdgeList& list : lists_)
    listed = listed || !list.empty();
  if (!listed)
    return edges;
  // An edge of the lists may be in several of them, or in the table as well.
  std::vector<int> rank(names_.size());
  for (size_t node = 0; node < rank.size(); ++node)
    rank[node] = static_cast<int>(node);
  return RankedEdges(rank, rank.size(), nullptr).size();
}

void WeightedGraph::Merge(const WeightedGraph& other) {
  std::vector<int> ids(other.names_.size());
  for (size_t i = 0; i < other.names_.size(); ++i) {
    int node = ids[i] = Node(other.names_[i]);
    requests_[node] += other.requests_[i];
    referrals_[node] += other.referrals_[i];
    if (other.isPage_[i])
      isPage_[node] = true;
  }
  for (size_t piece = 0; piece < other.EdgePieces(); ++piece)
    other.VisitEdgesOf(piece, [&](uint64_t key, int64_t requests) {
      uint64_t source = uint32_t(ids[key >> 32]), destination = uint32_t(ids[key & 0xFFFFFFFFu]);
      uint64_t edge = source << 32 | destination;
      edges_[edge] += requests;
    });
}

void WeightedGraph::MergeAll(const std::vector<WeightedGraph*>& graphs, size_t threads) {
  // The nodes first, by name, on this thread: a graph has far fewer nodes than edges.
  const size_t count = graphs.size();
  std::vector<std::vector<uint32_t>> ids(count);
  for (size_t g = 0; g < count; ++g) {
    const WeightedGraph& other = *graphs[g];
    for (size_t i = 0; i < other.names_.size(); ++i) {
      int node = Node(other.names_[i]);
      ids[g].push_back(uint32_t(node));
      AddToNode(node, other.requests_[i], other.referrals_[i], other.isPage_[i]);
    }
  }
  // Then each graph's edges, by this graph's nodes, made into a list of its own on a thread
  // a graph (which gives back its memory as it goes): an edge of several graphs is summed
  // when the graph is laid out, and this graph's own table stays as it is.
  std::vector<EdgeList> lists(count);
  RunAtOnce(count, static_cast<int>(threads), [&](size_t g) {
    WeightedGraph& other = *graphs[g];
    size_t entries = other.edges_.size();
    for (const EdgeList& list : other.lists_)
      entries += list.size();
    lists[g].reserve(entries);
    for (size_t piece = 0; piece < other.EdgePieces(); ++piece)
      other.VisitEdgesOf(piece, [&](uint64_t key, int64_t requests) {
        lists[g].push_back(
            {uint64_t(ids[g][key >> 32]) << 32 | ids[g][key & 0xFFFFFFFFu], requests});
      });
    other = WeightedGraph();
  });
  TakeEdgeLists(std::move(lists));
  threads_ = std::max<size_t>(threads, 1);
}

std::vector<int> WeightedGraph::NodeOrder() const {
  std::vector<int64_t> weight(names_.size());
  for (size_t i = 0; i < names_.size(); ++i)
    weight[i] = isPage_[i] ? requests_[i] : referrals_[i];
  std::vector<int> order(names_.size());
  for (size_t i = 0; i < order.size(); ++i)
    order[i] = static_cast<int>(i);
  std::sort(order.begin(), order.end(), [&](int a, int b) {
    if (weight[a] != weight[b])
      return weight[a] > weight[b];
    return names_[a] < names_[b];
  });
  return order;
}

// Names as the viewer will read them. Two different names could in principle come out the
// same (a shortened name against one that happens to look like it): the later one then gets
// a number, so that every node keeps a name of its own.
std::vector<std::string> WeightedGraph::WrittenNames(const std::vector<int>& order) const {
  std::vector<std::string> written;
  std::unordered_set<std::string> taken;
  for (int node : order) {
    std::string name = SafeNodeName(names_[node]);
    for (int n = 2; !taken.insert(name).second; ++n)
      name = SafeNodeName(names_[node] + " (" + std::to_string(n) + ")");
    written.push_back(name);
  }
  return written;
}

// The distinct edges between kept nodes (rank >= 0, `kept` of them) as pairs of ranks, ordered
// by source, then destination, with their requests summed into `weights` when it is given:
// each table's or list's edges counted by source on a thread, placed where their source's run
// begins (after those of the pieces before it), and each run then ordered and each edge told
// once (RunOrder), the runs shared out among the threads by their sizes. An edge is in one
// table only, but may be in many lists, and many times in one. A graph of millions of edges
// spent most of its last step here.
PlacedEdges WeightedGraph::RankedEdges(const std::vector<int>& rank, size_t kept,
                                       std::vector<int64_t>* weights) const {
  const size_t count = EdgePieces();
  const int jobs = static_cast<int>(threads_);
  std::vector<std::vector<size_t>> bySource(count);
  RunAtOnce(count, jobs, [&](size_t piece) {
    std::vector<size_t>& sources = bySource[piece];
    sources.assign(kept, 0);
    VisitEdgesOf(piece, [&](uint64_t key, int64_t) {
      int source = rank[key >> 32], destination = rank[key & 0xFFFFFFFFu];
      if (source >= 0 && destination >= 0)
        ++sources[size_t(source)];
    });
  });
  // Where each source's run starts, and within it each piece's share.
  std::vector<size_t> start(kept + 1, 0);
  for (size_t source = 0; source < kept; ++source) {
    size_t at = start[source];
    for (size_t piece = 0; piece < count; ++piece) {
      size_t edges = bySource[piece][source];
      bySource[piece][source] = at;
      at += edges;
    }
    start[source + 1] = at;
  }
  std::unique_ptr<int[]> destinations(new int[start[kept]]);
  std::unique_ptr<int64_t[]> requestsAt(new int64_t[weights != nullptr ? start[kept] : 0]);
  RunAtOnce(count, jobs, [&](size_t piece) {
    std::vector<size_t>& next = bySource[piece];
    VisitEdgesOf(piece, [&](uint64_t key, int64_t requests) {
      int source = rank[key >> 32], destination = rank[key & 0xFFFFFFFFu];
      if (source < 0 || destination < 0)
        return;
      size_t at = next[size_t(source)]++;
      destinations[at] = destination;
      if (weights != nullptr)
        requestsAt[at] = requests;
    });
    std::vector<size_t>().swap(next);
  });
  // The sources in `threads * 4` pieces of about as many edges each, each source's run
  // ordered on a thread, its distinct edges at its front; then each run's distinct edges
  // copied to their places.
  const size_t pieces = std::max<size_t>(threads_, 1) * 4;
  const size_t perPiece = start[kept] / pieces + 1;
  std::vector<size_t> firstSource(pieces + 1, kept); // a piece's run: to the next one's first
  for (size_t source = 0, piece = 0; source < kept; ++source)
    while (piece < pieces && start[source] >= piece * perPiece)
      firstSource[piece++] = source;
  std::vector<size_t> placed(kept + 1, 0); // each source's distinct edges, then their place
  RunAtOnce(pieces, jobs, [&](size_t piece) {
    RunOrder order(kept, weights != nullptr);
    for (size_t node = firstSource[piece]; node < firstSource[piece + 1]; ++node)
      placed[node] = order.Distinct(destinations.get() + start[node],
                                    weights != nullptr ? requestsAt.get() + start[node] : nullptr,
                                    start[node + 1] - start[node]);
  });
  for (size_t node = 0, at = 0; node <= kept; ++node) {
    size_t distinct = node < kept ? placed[node] : 0;
    placed[node] = at;
    at += distinct;
  }
  PlacedEdges edges(placed[kept]);
  if (weights != nullptr)
    weights->assign(edges.size(), 0);
  RunAtOnce(pieces, jobs, [&](size_t piece) {
    for (size_t node = firstSource[piece]; node < firstSource[piece + 1]; ++node)
      for (size_t at = placed[node], from = start[node]; at < placed[node + 1]; ++at, ++from) {
        edges[at] = {static_cast<int>(node), destinations[from]};
        if (weights != nullptr)
          (*weights)[at] = requestsAt[from];
      }
  });
  return edges;
}

// The edges among the kept nodes (rank >= 0, `kept` of them), as pairs of ranks: with `most`
// above 0 only the `most` heaviest (ties by place of source, then destination), ordered by
// source, then destination. The weights are summed only for -e: they would be the largest
// thing the write holds.
PlacedEdges WeightedGraph::KeptEdges(const std::vector<int>& rank, size_t kept,
                                     int64_t most) const {
  if (most <= 0)
    return RankedEdges(rank, kept, nullptr);
  std::vector<int64_t> weights;
  PlacedEdges edges = RankedEdges(rank, kept, &weights);
  if (static_cast<size_t>(most) >= edges.size())
    return edges;
  std::vector<std::pair<int64_t, std::pair<int, int>>> weighted(edges.size());
  for (size_t at = 0; at < edges.size(); ++at)
    weighted[at] = {-weights[at], {edges[at].first, edges[at].second}};
  std::vector<int64_t>().swap(weights);
  std::nth_element(weighted.begin(), weighted.begin() + most, weighted.end());
  weighted.resize(static_cast<size_t>(most));
  edges.clear();
  for (const auto& edge : weighted)
    edges.push_back({edge.second.first, edge.second.second});
  std::vector<std::pair<int64_t, std::pair<int, int>>>().swap(weighted);
  SortBySource(&edges, kept);
  return edges;
}

GraphFileLayout WeightedGraph::Layout(const GraphLimits& limits) const {
  std::vector<int> order = NodeOrder();
  if (limits.nodes > 0 && static_cast<size_t>(limits.nodes) < order.size())
    order.resize(static_cast<size_t>(limits.nodes));
  GraphFileLayout layout;
  std::vector<int> rank(names_.size(), -1);
  for (size_t r = 0; r < order.size(); ++r) {
    rank[order[r]] = static_cast<int>(r);
    ++(IsOtherSite(names_[order[r]]) ? layout.counts.otherSites : layout.counts.pages);
  }
  layout.names = WrittenNames(order);
  layout.edges = KeptEdges(rank, order.size(), limits.edges);
  layout.counts.nodes = static_cast<int64_t>(layout.names.size());
  layout.counts.edges = static_cast<int64_t>(layout.edges.size());
  layout.threads = threads_;
  return layout;
}

bool WeightedGraph::Write(std::FILE* out, const GraphLimits& limits, WrittenGraph* written) const {
  GraphFileLayout layout = Layout(limits);
  *written = layout.counts;
  return WriteLayout(out, layout);
}

bool WeightedGraph::WriteLayout(std::FILE* out, const GraphFileLayout& layout,
                                const std::function<void()>& underWay) {
  const std::vector<std::string>& names = layout.names;
  // The lines are gathered into chunks and each chunk written in one call: a graph of
  // hundreds of thousands of edges is a million short lines, and a call per line took most
  // of the write's time.
  constexpr size_t ChunkBytes = 1u << 20;
  std::string chunk;
  chunk.reserve(ChunkBytes + 4096);
  bool ok = true;
  auto flush = [&] {
    ok = ok && std::fwrite(chunk.data(), 1, chunk.size(), out) == chunk.size();
    chunk.clear();
  };
  auto line = [&](const std::string& text) {
    chunk += text;
    chunk += '\n';
    if (chunk.size() >= ChunkBytes)
      flush();
  };
  line(std::to_string(names.size()));
  for (const std::string& name : names)
    line(name);
  line(std::to_string(layout.edges.size()));
  flush();
  std::vector<size_t> lengths(names.size());
  for (size_t name = 0; name < names.size(); ++name)
    lengths[name] = names[name].size();
  ReserveRoom(out, EdgeLineBytes(lengths, layout.edges, layout.threads));
  if (!ok) {
    if (underWay)
      underWay();
    return false;
  }
  ok = WriteEdgeLines(out, names, lengths, layout.edges, layout.threads, underWay);
  return ok && std::ferror(out) == 0;
}

} // namespace referers
