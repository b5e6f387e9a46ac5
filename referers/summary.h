// What graphview-referers says on standard error: each file read, the site, what was counted
// and what was written, and warnings.
#pragma once

#include "cli/program_messages.h"
#include "referers/log_reading.h"
#include "referers/request_counts.h"
#include "referers/site_choice.h"
#include "referers/weighted_graph.h"
#include "text/terminal_text.h"

#include <string>
#include <string_view>
#include <vector>

// A line for each file read, and a warning for each damaged one.
void SayFiles(const std::vector<LogFileTally>& files);

// The site, the requests counted and dropped, and what was written, with the warnings that
// belong to them.
void SaySummary(const std::vector<LogFileTally>& files, const SiteChoice& site,
                const RequestTally& tally, const std::vector<std::string>& namedHosts,
                const WrittenGraph& written, const std::string& output);

// The largest graph the viewer turns smoothly: the smallest measured in docs/performance.md,
// where a frame already takes some 0.4 seconds.
constexpr int64_t SmoothNodes = 1000;
constexpr int64_t SmoothEdges = 5000;
