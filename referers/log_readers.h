// The reader of each format, one file for each kind of format (the common log family shares
// one); log_formats.cpp puts them in its table.
#pragma once

#include "referers/log_formats.h"

#include <memory>

namespace referers {

std::unique_ptr<LogReader> MakeCombinedReader();
std::unique_ptr<LogReader> MakeVhostCombinedReader();
std::unique_ptr<LogReader> MakeCommonReader();
std::unique_ptr<LogReader> MakeW3cReader();
std::unique_ptr<LogReader> MakeCaddyJsonReader();

} // namespace referers
