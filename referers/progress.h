// The progress line graphview-referers shows on a terminal while it reads more than about
// 100 MB of logs: one line on standard error, rewritten in place, and wiped before anything
// else is printed there. Nothing of it is written when standard error is not a terminal.
#pragma once

#include "referers/log_input.h"

#include <cstdint>
#include <string>
#include <vector>

namespace referers {

// Starts watching the reading of `logs` ("-": standard input). The line shows when standard
// error is a terminal and the logs hold more than about 100 MB, or once that much was read.
void StartProgress(const std::vector<std::string>& logs);

// The reading goes on to the log numbered `index` in those given to StartProgress.
void ProgressToFile(size_t index);

// Where the reading of the current log is, as the log input tells it: the input's progress
// callback.
void ShowProgress(const InputProgress& at);

// Where the reading of all the logs read at once is: `all` sums what their inputs told (its
// size: -1, as the logs' known bytes are counted once by StartProgress), the line naming the
// log numbered `index`, the latest to tell.
void ShowProgressOfAll(size_t index, const InputProgress& all);

// Wipes the line when it is shown, and shows it no more.
void EndProgress();

// More than this to read shows the line.
constexpr int64_t ProgressBytes = 100000000;

} // namespace referers
