#include "referers/parallel_reading.h"

#include "referers/counts_file.h"
#include "referers/progress.h"
#include "referers/run_at_once.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <mutex>
#include <sched.h>
#include <thread>

namespace referers {

int64_t PartSize() {
  const char* size = std::getenv("GRAPHVIEW_REFERERS_PART_BYTES");
  if (size != nullptr) {
    char* end = nullptr;
    long long bytes = std::strtoll(size, &end, 10);
    if (*size != '\0' && *end == '\0' && bytes > 0)
      return bytes;
  }
  return PartBytes;
}

int ProcessorsToRunOn() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof(set), &set) != 0)
    return 1;
  return std::max(1, CPU_COUNT(&set));
}

namespace {

// One log as it is read: whole, or in parts.
struct LogWork {
  std::string path;
  bool inParts = false;
  int64_t size = 0;
  Compression compression = Compression::None;
  FileFormat format;
  std::vector<LogPart> parts;
  std::vector<ReadingState> starts; // each part's, as guessed, then as its reading started
  std::vector<PartReading> readings;
  LogFileTally whole;
  // A counts file: its rows are merged after the logs, in the order the files were named,
  // as a reading one after the other merges them.
  bool countsFile = false;
  // A compressed log read whole while another thread checks it: decoding it twice, the check
  // and then the lines, on one thread made a bzip2 log the last to end by far. Its rows are
  // kept once the check finds it whole (`check` 1); when it does not (-1), it is read again,
  // checked first, as a reading one after the other reads it. 0 while it is checked.
  bool checkedApart = false;
  int check = 0;
  std::string error; // why it could not be read
  // The parts merged so far, in order; once a part's input broke off, the reading of the
  // file ends there, as it would from its start.
  size_t merged = 0;
  bool ended = false;
};

// One task: a whole log (part Whole), the check of a whole log read apart from it, or one
// part of one.
constexpr int Whole = -1, CheckOfWhole = -2;
struct Task {
  size_t log;
  int part;
};

// About what reading a byte of a file compressed so costs, in bytes of a plain log read:
// its decoding, and the reading of the several bytes it gives. Measured on logs of every
// format, each compressed as logrotate does; only the order of the figures matters.
int64_t CostOfAByte(Compression compression) {
  switch (compression) {
  case Compression::None:
    return 1;
  case Compression::Zstd:
    return 16;
  case Compression::Gzip:
    return 20;
  case Compression::Xz:
    return 30;
  case Compression::Bzip2:
    return 110;
  }
  return 1;
}

// The tasks in the order they are started: the costliest first, so that the last to end is
// not a slow log started when the others were nearly done (a bzip2 log takes a core many
// times as long as a plain log of its size). A log's parts cost the same, their first part's,
// and keep their order: a part waits for those before it, so they must start first. So does
// the check of a log read whole with it, which comes just before it: its reading waits for it.
std::vector<size_t> CostliestFirst(const std::vector<LogWork>& logs,
                                   const std::vector<Task>& tasks) {
  std::vector<int64_t> cost(tasks.size());
  for (size_t i = 0; i < tasks.size(); ++i) {
    const LogWork& log = logs[tasks[i].log];
    cost[i] = tasks[i].part < 0 ? log.size * CostOfAByte(log.compression)
                                : log.parts[0].end - log.parts[0].begin;
  }
  std::vector<size_t> order(tasks.size());
  for (size_t i = 0; i < order.size(); ++i)
    order[i] = i;
  std::stable_sort(order.begin(), order.end(),
                   [&cost](size_t a, size_t b) { return cost[a] > cost[b]; });
  return order;
}

// The sum of what the inputs being read told, for the progress line.
class ProgressSum {
public:
  explicit ProgressSum(size_t tasks) : told_(tasks) {}

  // The callback of task `task`, reading log `log`.
  ProgressCallback For(size_t task, size_t log) {
    return [this, task, log](const InputProgress& at) {
      InputProgress& told = told_[task]; // each task's own: one thread at a time tells it
      bytes_ += at.bytes - told.bytes;
      decoded_ += std::max(at.decoded, told.decoded) - told.decoded;
      lines_ += at.lines - told.lines;
      told.bytes = at.bytes;
      told.decoded = std::max(at.decoded, told.decoded);
      told.lines = at.lines;
      std::unique_lock<std::mutex> lock(drawing_, std::try_to_lock);
      if (lock.owns_lock())
        ShowProgressOfAll(log, {at.checking, bytes_, -1, decoded_, lines_});
    };
  }

private:
  std::vector<InputProgress> told_;
  std::atomic<int64_t> bytes_{0}, decoded_{0}, lines_{0};
  std::mutex drawing_;
};

// The readings of every task, each part's requests held until the parts before it say that
// it started where they ended, then its rows merged into the shards of all the rows (a row's
// shard by its text), and its tallies into the counts of the thread that found that.
class Reading {
public:
  Reading(const Options& options, int jobs, std::vector<LogWork>* logs, std::vector<Task> tasks)
      : options_(options), jobs_(jobs), logs_(*logs), tasks_(std::move(tasks)),
        order_(CostliestFirst(logs_, tasks_)), counts_(tasks_.size()), errors_(tasks_.size()),
        guessErrors_(tasks_.size()), progress_(tasks_.size()), shardLocks_(size_t(jobs)) {
    for (const Task& task : tasks_)
      partsLeft_ += task.part >= 0 ? 1 : 0;
  }

  // Why task `task` could not be read; empty when it was.
  const std::string& Error(size_t task) const { return errors_[task]; }
  // Why the start of part `task` could not be guessed; empty when it was, or no part.
  const std::string& GuessError(size_t task) const { return guessErrors_[task]; }

  // Reads every task on `jobs` threads and gives the counts of them all.
  void Run(RequestCounts* counts) {
    // The rows in shards, which share no row, kept apart to the end: the site's choice and
    // the naming go shard by shard on threads, where one table of every row would be filled
    // on one. The parts' rows go into them as each part is known right; the rows of the logs
    // read whole, into each thread's table, once it has no task left.
    const size_t shards = size_t(jobs_);
    for (size_t shard = 0; shard < shards; ++shard) {
      shards_.push_back(NewCounts());
      shards_.back()->SpillPast(ShareOfBuffer());
    }
    std::vector<std::unique_ptr<RequestCounts>> threadCounts(shards);
    RunAtOnce(shards, jobs_, [&](size_t thread) {
      threadCounts[thread] = NewCounts();
      Work(threadCounts[thread].get(), thread);
    });
    RunAtOnce(rooms_.size(), jobs_, [&](size_t r) { rooms_[r].reset(); });
    std::unique_ptr<RequestCounts> all = NewCounts();
    std::vector<RequestCounts*> tables;
    for (const std::unique_ptr<RequestCounts>& table : threadCounts)
      tables.push_back(table.get());
    all->MergeTalliesOfAll(tables, shards);
    // Each thread forgot its table's rows as it ended (and MergeTalliesOfAll took its --host
    // graph): what is left is freed here at once, where threads started for it took longer.
    threadCounts.clear();
    all->KeepShards(std::move(shards_));
    *counts = std::move(*all);
  }

private:
  std::unique_ptr<RequestCounts> NewCounts() const {
    auto counts =
        std::make_unique<RequestCounts>(options_.rules, options_.statuses, options_.visits);
    if (options_.counts)
      counts->KeepRows();
    return counts;
  }

  // What of -S each shard, and each thread's table of the logs it reads whole, may keep.
  int64_t ShareOfBuffer() const { return std::max<int64_t>(1, options_.bufferBytes / jobs_); }

  // Puts the rows of `table` into the shards, each shard's under its lock, beginning with
  // shard `first` and taking first the shards no other thread is filling.
  void PutIntoShards(RequestCounts* table, size_t first) {
    const size_t shards = shards_.size();
    table->PrepareShards(shards);
    std::vector<size_t> left;
    for (size_t k = 0; k < shards; ++k)
      left.push_back((first + k) % shards);
    while (!left.empty()) {
      std::vector<size_t> busy;
      for (size_t shard : left) {
        std::unique_lock<std::mutex> lock(shardLocks_[shard], std::try_to_lock);
        if (lock.owns_lock())
          shards_[shard]->MergeShard(*table, shard, shards);
        else
          busy.push_back(shard);
      }
      // Every shard left is being filled by another thread: this one waits for the first.
      if (busy.size() == left.size()) {
        std::lock_guard<std::mutex> lock(shardLocks_[busy[0]]);
        shards_[busy[0]]->MergeShard(*table, busy[0], shards);
        busy.erase(busy.begin());
      }
      left.swap(busy);
    }
  }

  // One thread's work: a part's requests known to be right put into the shards and its
  // tallies merged into `mine`, or else the next task, until every task is read and merged;
  // then the rows of the logs it read whole into `mine` put into the shards, here rather
  // than on threads started again for it. The merges go to whichever thread is free, so that
  // no one thread merges the parts of a log whose first part it read last. `thread` is this
  // thread's number among them.
  void Work(RequestCounts* mine, size_t thread) {
    bool mineEmpty = true;    // no request read into it, nor part merged
    bool mineHasRows = false; // a log read whole into it, whose rows are there still
    for (;;) {
      size_t task;
      // The memory of a part's table of rows that was put into the shards, for the next part
      // this thread reads: any thread's, since a thread may put several parts into the shards
      // while another reads several.
      std::unique_ptr<RequestCounts> room;
      {
        // A part whose predecessors are still read waits with its requests; no more than one
        // a thread wait, so that memory stays a few tables a thread.
        std::unique_lock<std::mutex> lock(mutex_);
        changed_.wait(lock, [&] {
          return !ready_.empty() || (next_ < tasks_.size() && waiting_ <= size_t(jobs_)) ||
                 (next_ >= tasks_.size() && (reading_ == 0 || ShardsToFill() != nullptr));
        });
        if (!ready_.empty()) {
          std::unique_ptr<RequestCounts> part = std::move(ready_.back());
          ready_.pop_back();
          lock.unlock();
          part->PrepareShards(shards_.size());
          lock.lock();
          auto merge = std::make_unique<PartMerge>();
          merge->table = std::move(part);
          for (size_t k = 0; k < shards_.size(); ++k)
            merge->left.push_back((thread + k) % shards_.size());
          merging_.push_back(std::move(merge));
          changed_.notify_all();
          FillShards(merging_.back().get(), &lock, mine, &mineEmpty);
          continue;
        }
        if (next_ >= tasks_.size()) {
          // With no task left to start, a free thread fills the shards of the parts other
          // threads are putting there, so that the last parts do not each take one thread
          // through every shard while the others wait.
          if (PartMerge* merge = ShardsToFill()) {
            FillShards(merge, &lock, mine, &mineEmpty);
            continue;
          }
          break;
        }
        task = order_[next_++];
        ++reading_;
        if (tasks_[task].part >= 0) {
          --partsLeft_;
          if (!rooms_.empty()) {
            room = std::move(rooms_.back());
            rooms_.pop_back();
          }
        }
      }
      const Task& t = tasks_[task];
      LogWork& log = logs_[t.log];
      if (t.part == CheckOfWhole) {
        std::string error; // the reading says it, when it cannot open the log either
        bool whole = LogInput::CheckedWhole(log.path, log.size, &error);
        {
          std::lock_guard<std::mutex> lock(mutex_);
          log.check = whole ? 1 : -1;
        }
        TaskEnded();
        continue;
      }
      if (t.part == Whole && log.checkedApart) {
        std::unique_ptr<RequestCounts> read = ReadCheckedApart(task, thread);
        if (read != nullptr) {
          PutIntoShards(read.get(), thread);
          read->ForgetRows();
          TakeTallies(std::move(read), mine, &mineEmpty);
          TaskEnded();
          continue;
        }
      }
      if (t.part < 0) {
        mineEmpty = false;
        mineHasRows = true;
        // A log read whole may hold more rows than a thread's share: they go into the shards
        // as it fills, rather than wait for the log's end.
        mine->WhenPast(ShareOfBuffer(), [this, thread](RequestCounts* full) {
          PutIntoShards(full, thread);
          full->ForgetRows();
        });
        std::string error;
        if (!ReadWhole(task, mine, &log.whole, &error))
          errors_[task] = error;
        TaskEnded();
        continue;
      }
      // Guessed here rather than for every part before any is read: the threads start
      // reading at once, and a part's guess is there by the time the parts before it say
      // whether it was right.
      ReadingState& start = log.starts[size_t(t.part)];
      GuessPartStart(log.path, log.parts[size_t(t.part)].begin, log.format, &start,
                     &guessErrors_[task]);
      std::unique_ptr<RequestCounts> counts = ReadPart(task, start, room.get());
      room.reset();
      {
        std::unique_lock<std::mutex> lock(mutex_);
        counts_[task] = std::move(counts);
        ++waiting_;
        Advance(t.log, task - size_t(t.part), &lock);
        --reading_;
      }
      changed_.notify_all();
    }
    if (mineHasRows) {
      PutIntoShards(mine, thread);
      mine->ForgetRows();
    }
  }

  // A part that is known right, on its way into the shards: each shard is filled from it by
  // the thread that took the part, or by a free one (see Work), each shard by one of them.
  struct PartMerge {
    std::unique_ptr<RequestCounts> table; // made ready for MergeShard by PrepareShards
    std::vector<size_t> left;             // the shards no thread has taken yet, in order
    size_t filling = 0;                   // the shards being filled from it now
  };

  // A part whose shards are not all taken yet, or null; under mutex_.
  PartMerge* ShardsToFill() const {
    for (const std::unique_ptr<PartMerge>& merge : merging_)
      if (!merge->left.empty())
        return merge.get();
    return nullptr;
  }

  // Fills shards from `merge` until none is left to take (`lock`, on mutex_, held on entry
  // and left unlocked): a free shard first, else the next, waiting for its lock. The thread
  // that fills its last shard ends it, as a part put into the shards ends: its table's memory
  // kept for a part left to read, its tallies taken into `mine`.
  void FillShards(PartMerge* merge, std::unique_lock<std::mutex>* lock, RequestCounts* mine,
                  bool* mineEmpty) {
    const size_t shards = shards_.size();
    while (!merge->left.empty()) {
      size_t taken = 0;
      bool locked = false;
      // Never waits for a shard while mutex_ is held: a thread filling one takes mutex_ next.
      for (size_t i = 0; i < merge->left.size() && !locked; ++i)
        if (shardLocks_[merge->left[i]].try_lock()) {
          taken = i;
          locked = true;
        }
      const size_t shard = merge->left[taken];
      merge->left.erase(merge->left.begin() + std::ptrdiff_t(taken));
      ++merge->filling;
      lock->unlock();
      {
        std::unique_lock<std::mutex> filled =
            locked ? std::unique_lock<std::mutex>(shardLocks_[shard], std::adopt_lock)
                   : std::unique_lock<std::mutex>(shardLocks_[shard]);
        shards_[shard]->MergeShard(*merge->table, shard, shards);
      }
      lock->lock();
      --merge->filling;
    }
    if (merge->filling > 0) {
      lock->unlock();
      return; // the thread filling the last shard ends it
    }
    std::unique_ptr<RequestCounts> part = std::move(merge->table);
    merging_.erase(std::find_if(
        merging_.begin(), merging_.end(),
        [merge](const std::unique_ptr<PartMerge>& other) { return other.get() == merge; }));
    lock->unlock();
    std::unique_ptr<RequestCounts> left = NewCounts();
    left->TakeRoomOf(part.get());
    part->ForgetRows();
    TakeTallies(std::move(part), mine, mineEmpty);
    lock->lock();
    if (rooms_.size() < partsLeft_)
      rooms_.push_back(std::move(left));
    --waiting_;
    lock->unlock();
    left.reset(); // freed here when no part left to read needs it
    changed_.notify_all();
  }

  // Says that a task has ended, to the threads waiting for one to.
  void TaskEnded() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      --reading_;
    }
    changed_.notify_all();
  }

  // Reads the log of task `task` whole into `into`, and its tally into `tally`, as ReadLogFile
  // does with `checkedApart`; a counts file is only marked, to be merged after the logs.
  bool ReadWhole(size_t task, RequestCounts* into, LogFileTally* tally, std::string* error,
                 int64_t checkedApart = -1) {
    LogWork& log = logs_[tasks_[task].log];
    RequestVisitor visit = [into](const LogRequest& request) { into->Add(request); };
    const LogFormat* format = options_.formatNamed ? &options_.format : nullptr;
    CountsReader later = [&log](const std::string&, LogInput*, std::string*) {
      log.countsFile = true;
      return true;
    };
    return ReadLogFile(log.path, format, visit, progress_.For(task, tasks_[task].log), tally, error,
                       later, checkedApart);
  }

  // Takes the tallies and --host graph of `table`, whose rows are in the shards, into this
  // thread's `mine`. The first table a thread takes is its own: merging into an empty one
  // would only copy them.
  static void TakeTallies(std::unique_ptr<RequestCounts> table, RequestCounts* mine,
                          bool* mineEmpty) {
    if (*mineEmpty)
      *mine = std::move(*table);
    else
      mine->MergeTallies(*table);
    *mineEmpty = false;
  }

  // Whether the check of `log` found it whole, once it has ended.
  bool FoundWhole(const LogWork& log) {
    std::unique_lock<std::mutex> lock(mutex_);
    changed_.wait(lock, [&log] { return log.check != 0; });
    return log.check > 0;
  }

  // Reads the compressed log of task `task` whole, unchecked, while another thread checks it
  // (its check's task comes before it): its table, its rows put into the shards as it fills
  // only once the check has found the log whole, its tally in the log's. Null when the check
  // did not: nothing of it is in the shards, and the log is to be read as any other.
  std::unique_ptr<RequestCounts> ReadCheckedApart(size_t task, size_t thread) {
    LogWork& log = logs_[tasks_[task].log];
    std::unique_ptr<RequestCounts> table = NewCounts();
    RequestCounts* into = table.get();
    int whole = 0; // 1 or -1 once the check is known
    into->WhenPast(ShareOfBuffer(), [&](RequestCounts* full) {
      if (whole == 0)
        whole = FoundWhole(log) ? 1 : -1;
      if (whole > 0)
        PutIntoShards(full, thread);
      full->ForgetRows();
    });
    LogFileTally tally;
    std::string error;
    bool read = ReadWhole(task, into, &tally, &error, log.size);
    if (whole == 0)
      whole = FoundWhole(log) ? 1 : -1;
    into->WhenPast(0, nullptr);
    if (!read || whole < 0)
      return nullptr;
    log.whole = tally;
    return table;
  }

  // Reads part `tasks_[task]` from `start`; its requests, or none when it cannot be read.
  // Its table of rows takes the memory of `room`'s, when given.
  std::unique_ptr<RequestCounts> ReadPart(size_t task, const ReadingState& start,
                                          RequestCounts* room = nullptr) {
    const Task& t = tasks_[task];
    LogWork& log = logs_[t.log];
    std::unique_ptr<RequestCounts> counts = NewCounts();
    if (room != nullptr)
      counts->TakeRoomOf(room);
    RequestCounts* into = counts.get();
    RequestVisitor visit = [into](const LogRequest& request) { into->Add(request); };
    std::string error;
    if (!ReadLogPart(log.path, log.parts[size_t(t.part)], log.format, start, visit,
                     progress_.For(task, t.log), &log.readings[size_t(t.part)], &error))
      errors_[task] = error;
    return counts;
  }

  // Takes the parts of log `index` (whose first part is task `first`) that are read and
  // started where the part before ended, in order, into ready_. A part that started
  // elsewhere (a guess the lines before it misled) is read again from where it should have.
  void Advance(size_t index, size_t first, std::unique_lock<std::mutex>* lock) {
    LogWork& log = logs_[index];
    bool alone = options_.parts > 0; // --part: the parts before it are not read
    while (log.merged < log.parts.size()) {
      size_t part = log.merged, task = first + part;
      if (counts_[task] == nullptr)
        return; // still read, or read again by another thread
      if (!alone && part > 0 && !log.ended && log.starts[part] != log.readings[part - 1].end) {
        log.starts[part] = log.readings[part - 1].end;
        std::unique_ptr<RequestCounts> wrong = std::move(counts_[task]);
        lock->unlock();
        wrong.reset();
        std::unique_ptr<RequestCounts> again = ReadPart(task, log.starts[part]);
        lock->lock();
        counts_[task] = std::move(again);
        continue;
      }
      ++log.merged;
      if (log.ended) {
        counts_[task].reset();
        --waiting_;
      } else {
        ready_.push_back(std::move(counts_[task]));
      }
      log.ended = log.ended || !log.readings[part].tally.damage.empty();
    }
  }

  const Options& options_;
  const int jobs_;
  std::vector<LogWork>& logs_;
  const std::vector<Task> tasks_;
  const std::vector<size_t> order_; // of tasks_, as they are started
  std::mutex mutex_;
  std::condition_variable changed_;
  size_t next_ = 0;                                   // the next of order_ to read
  size_t waiting_ = 0;                                // parts read and not yet merged
  size_t reading_ = 0;                                // tasks being read
  std::vector<std::unique_ptr<RequestCounts>> ready_; // parts known right, to merge
  std::vector<std::unique_ptr<PartMerge>> merging_;   // parts being put into the shards
  // Tables of parts put into the shards, each holding no rows but the memory of its table
  // and its strings (see TakeRoomOf), for the next parts read: no more than there are parts
  // left to read.
  std::vector<std::unique_ptr<RequestCounts>> rooms_;
  size_t partsLeft_ = 0;                               // of tasks_, not yet started
  std::vector<std::unique_ptr<RequestCounts>> counts_; // by task, while it waits
  std::vector<std::string> errors_;                    // by task, each set by its reader
  std::vector<std::string> guessErrors_;               // by task, each set by its reader
  ProgressSum progress_;
  std::vector<std::unique_ptr<RequestCounts>> shards_; // all the rows, by RowShard
  std::vector<std::mutex> shardLocks_;                 // one a shard, held while it is filled
};

// Whether the plain file `path` starts as a counts file does.
bool StartsCountsFile(const std::string& path) {
  std::FILE* file = std::fopen(path.c_str(), "rb");
  if (file == nullptr)
    return false;
  char start[256];
  size_t got = std::fread(start, 1, sizeof(start), file);
  std::fclose(file);
  std::string_view line(start, got);
  return IsCountsFileStart(line.substr(0, line.find('\n')));
}

// Where a log of `size` bytes read in `count` parts on `jobs` threads is cut: a part of the
// last round (its last `jobs` parts) half the size of one before it, when there are rounds
// before it. The threads do not start their last parts together (a thread that put a part's
// rows into the shards starts later), so equal last parts ended far apart, and the threads
// that ended first waited; cut finer throughout, the parts cost more to put into the shards.
std::vector<int64_t> PartCuts(int64_t size, int count, int jobs) {
  const int64_t halves = count > jobs ? 2 * int64_t(count) - jobs : count;
  std::vector<int64_t> cuts;
  int64_t upTo = 0; // in halves
  for (int k = 1; k < count; ++k) {
    upTo += count > jobs && k <= count - jobs ? 2 : 1;
    cuts.push_back(int64_t(static_cast<__int128>(size) * upTo / halves));
  }
  return cuts;
}

// Plans the reading of `log`: whole, or (a plain file larger than a part, or with --part) in
// parts. False, with its error, when it cannot be opened.
bool PlanLog(const Options& options, int jobs, LogWork* log) {
  std::string error;
  bool plain = IsPlainFile(log->path, &log->size, &error, &log->compression);
  if (!error.empty()) {
    log->error = error;
    return false;
  }
  int count = 1;
  if (plain && StartsCountsFile(log->path)) {
    if (options.parts > 0) {
      log->error = "--part reads a log in parts, and this is a counts file, which is read whole";
      return false;
    }
    return true;
  }
  if (options.parts > 0) {
    if (!plain) {
      log->error = "--part reads a plain file in parts, and this is " +
                   std::string(log->path == "-" ? "standard input" : "compressed or no file") +
                   ": name it without --part, or decompress it";
      return false;
    }
    count = static_cast<int>(options.parts);
  } else if (plain && jobs > 1 && log->size > PartSize()) {
    // A multiple of the threads, so that they end together: as many rounds of parts as keep
    // each part within PartSize once the last round is cut in halves (see PartCuts).
    const int64_t round = PartSize() * jobs;
    int64_t rounds = 1;
    if (log->size > round)
      rounds = std::max<int64_t>(2, (2 * log->size + round + 2 * round - 1) / (2 * round));
    count = static_cast<int>(std::min<int64_t>(rounds * jobs, 1 << 16));
  } else {
    return true;
  }
  log->inParts = true;
  bool split = options.parts > 0
                   ? SplitPlainFile(log->path, log->size, count, &log->parts, &error)
                   : SplitPlainFileAt(log->path, log->size, PartCuts(log->size, count, jobs),
                                      &log->parts, &error);
  if (!split) {
    log->error = error;
    return false;
  }
  log->starts.resize(log->parts.size());
  log->readings.resize(log->parts.size());
  return true;
}

// Reads the planned `logs`, as ReadLogsAtOnce does.
bool ReadPlanned(const Options& options, int jobs, std::vector<LogWork>& logs,
                 RequestCounts* counts, std::vector<LogFileTally>* files, LogFailure* failure) {
  // The format of each log read in parts, from its first lines; where each part starts is
  // guessed by the thread that reads it, just before.
  std::vector<size_t> inParts;
  std::vector<Task> tasks;
  for (size_t i = 0; i < logs.size(); ++i) {
    if (!logs[i].inParts) {
      // A compressed file read whole is checked on another thread at the same time.
      logs[i].checkedApart = jobs > 1 && logs[i].compression != Compression::None;
      if (logs[i].checkedApart)
        tasks.push_back({i, CheckOfWhole});
      tasks.push_back({i, Whole});
      continue;
    }
    inParts.push_back(i);
    for (size_t k = 0; k < logs[i].parts.size(); ++k)
      if (options.parts == 0 || int64_t(k) + 1 == options.part)
        tasks.push_back({i, int(k)});
  }
  const LogFormat* named = options.formatNamed ? &options.format : nullptr;
  RunAtOnce(inParts.size(), jobs, [&](size_t i) {
    LogWork& log = logs[inParts[i]];
    DetectFileFormat(log.path, named, &log.format, &log.error);
  });
  // With --part, a log's task is its one part; its reading starts at the part before it.
  if (options.parts > 0)
    for (LogWork& log : logs) {
      size_t k = size_t(options.part - 1);
      std::swap(log.parts[0], log.parts[k]);
      std::swap(log.starts[0], log.starts[k]);
      log.parts.resize(1);
      log.starts.resize(1);
      log.readings.resize(1);
    }
  for (Task& task : tasks)
    if (task.part >= 0 && options.parts > 0)
      task.part = 0;

  Reading reading(options, jobs, &logs, tasks);
  reading.Run(counts);
  for (size_t i = 0; i < tasks.size(); ++i)
    if (logs[tasks[i].log].error.empty())
      logs[tasks[i].log].error = reading.GuessError(i);
  for (size_t i = 0; i < tasks.size(); ++i)
    if (logs[tasks[i].log].error.empty())
      logs[tasks[i].log].error = reading.Error(i);
  files->clear();
  const std::vector<std::string> shaping = ShapingOptions(options);
  RequestVisitor visit = [counts](const LogRequest& request) { counts->Add(request); };
  CountsReader readCounts = [&](const std::string& start, LogInput* input, std::string* error) {
    return ReadCountsFile(start, input, shaping, counts, files, error);
  };
  for (LogWork& log : logs) {
    if (!log.error.empty()) {
      *failure = {log.path, log.error};
      return false;
    }
    if (log.countsFile) {
      LogFileTally told;
      if (!ReadLogFile(log.path, nullptr, visit, nullptr, &told, &log.error, readCounts)) {
        *failure = {log.path, log.error};
        return false;
      }
      continue;
    }
    files->push_back(log.inParts ? JoinParts(log.path, log.format, log.parts, log.readings,
                                             log.size, options.parts == 0)
                                 : log.whole);
  }
  return true;
}

} // namespace

bool ReadLogsAtOnce(const Options& options, int jobs, RequestCounts* counts,
                    std::vector<LogFileTally>* files, LogFailure* failure) {
  std::vector<LogWork> logs(options.logs.size());
  for (size_t i = 0; i < logs.size(); ++i) {
    logs[i].path = options.logs[i];
    if (!PlanLog(options, jobs, &logs[i])) {
      *failure = {logs[i].path, logs[i].error};
      return false;
    }
  }
  return ReadPlanned(options, jobs, logs, counts, files, failure);
}

bool ReadLogCutAt(const Options& options, const std::string& path, const std::vector<int64_t>& cuts,
                  int jobs, RequestCounts* counts, LogFileTally* file, LogFailure* failure) {
  std::vector<LogWork> logs(1);
  LogWork& log = logs[0];
  log.path = path;
  log.inParts = true;
  std::string error;
  if (!IsPlainFile(path, &log.size, &error) ||
      !SplitPlainFileAt(path, log.size, cuts, &log.parts, &error)) {
    *failure = {path, error.empty() ? "no plain file" : error};
    return false;
  }
  log.starts.resize(log.parts.size());
  log.readings.resize(log.parts.size());
  Options one = options;
  one.logs = {path};
  one.part = one.parts = 0;
  std::vector<LogFileTally> files;
  if (!ReadPlanned(one, jobs, logs, counts, &files, failure))
    return false;
  *file = files[0];
  return true;
}

} // namespace referers
